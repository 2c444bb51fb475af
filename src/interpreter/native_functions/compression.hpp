#pragma once
// The compression family: gzip members and single-file zip archives held in
// memory. Nothing touches the file system.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// Claims gzip_compress, gzip_decompress and zip_single_file_read.
NativeOutcome call_compression_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
