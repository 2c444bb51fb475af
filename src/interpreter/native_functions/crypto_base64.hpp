#pragma once
// Base64 as the crypto natives speak it: the standard alphabet with strict
// padding for ciphertexts and signatures, the URL-safe alphabet without
// padding for tokens, and bcrypt's alphabet for salts and hashes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace zorv {

enum class Base64Alphabet : uint8_t { Standard, UrlSafe, Bcrypt };

// Padded for the standard alphabet, unpadded for the other two.
std::string base64_encode(Base64Alphabet alphabet, std::span<const uint8_t> bytes);

// Strict decoding: no white space, zero unused bits in the last symbol;
// padding required for the standard alphabet and refused for the others.
// The failure describes the first fault ("Invalid symbol 10, offset 4.").
Result<std::vector<uint8_t>, std::string> base64_decode(Base64Alphabet alphabet, std::string_view text);

}  // namespace zorv
