#pragma once
// Putting a finished document at a script-chosen path: written whole to a
// private temporary file beside it, synced, then given its name in one step
// that never replaces an existing entry. Also the one SHA-256 text digest.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const uint8_t> bytes);
std::string sha256_hex(std::string_view text);

// Publishes `pdf` at the absolute `destination` with mode 0600; on failure
// nothing is left behind and the error is one of the fixed short phrases.
Status<std::string> publish_private_pdf(std::string_view destination, std::span<const uint8_t> pdf);

}  // namespace zorv
