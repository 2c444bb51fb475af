#pragma once
// The steps the plain-path file natives share, synchronous and async alike:
// the bounded whole-file read, the payload and existence checks of the
// writers, and the directory listing. Each failure is the native's whole
// message.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace zorv {

// Reads the whole file, refusing more than the plain-file limit even when
// its status understated the size. Status and limit failures read "Cannot
// read file '{path}': ..."; open and read failures "{read_label} '{path}': ...".
Result<std::string, std::string> read_plain_bytes(std::string_view path, std::string_view read_label);

// The same, and the bytes must be UTF-8.
Result<std::string, std::string> read_plain_text(std::string_view path);

// "{label} '{path}': payload exceeds maximum write size (...)" for a payload
// over the limit.
Status<std::string> check_payload_size(std::string_view label, std::string_view path, size_t length);

// Refuses a path whose status (following links) can be read.
Status<std::string> check_absent_for_write(std::string_view path);

// The writers' whole sequence after their argument checks: payload check,
// existence check unless overwriting, then a plain create-or-truncate write.
Status<std::string> write_plain_checked(std::string_view label, std::string_view path,
                                        std::span<const uint8_t> bytes, bool overwrite);

// The names of a directory's entries that are valid UTF-8, in the order the
// system gives them. A failing entry read ends the listing with what was
// collected.
Result<std::vector<std::string>, std::string> list_plain_directory(std::string_view path);

}  // namespace zorv
