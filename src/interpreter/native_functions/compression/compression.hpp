#pragma once
// The compression family: gzip members and single-file zip archives held in
// memory. Nothing touches the file system.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// Claims gzip_compress, gzip_decompress and zip_single_file_read.
NativeOutcome call_compression_native(NativeContext& context, std::string_view name, std::span<const Value> args);

// The output cap a reader native was given as (bytes, cap), or the message
// refusing the arguments; shared with the zip reader in the archives library.
Result<size_t, std::string> reader_cap(std::string_view native, std::span<const Value> args);
// The message for output past that cap.
std::string over_cap(std::string_view native, size_t cap);

}  // namespace zorv
