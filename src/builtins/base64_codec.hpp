#pragma once
// The one Base64 codec: the standard alphabet of RFC 4648 with "=" padding.
// Decoding is strict: padding is required, nothing outside the alphabet is
// skipped (white space and line breaks included) and the unused bits of the
// last symbol must be zero.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace zorv {

// Characters that `size` input bytes encode to, padding included.
constexpr size_t base64_encoded_size(size_t size) { return (size + 2) / 3 * 4; }

// Writes the encoding of `data` at `out`, which must hold
// base64_encoded_size(data.size()) bytes; answers the bytes written.
size_t base64_encode_to(char* out, std::span<const uint8_t> data);

std::string base64_encode(std::span<const uint8_t> data);
std::string base64_encode(std::string_view data);

// The bytes of `text`, or the first fault in the decoder's words: "Invalid
// symbol {byte}, offset {index}.", "Invalid last symbol {byte}, offset
// {index}.", "Invalid input length: {length}" or "Invalid padding".
Result<std::vector<uint8_t>, std::string> base64_decode(std::string_view text);

// The same as a script sees it: the fault reads "Base64 decode error: ...".
Result<std::vector<uint8_t>, std::string> decode_base64_value(std::string_view text);

// Decodes one complete quartet (canonical padding, zero unused bits) into
// `out`; answers the 1 to 3 bytes made, or nothing for a bad quartet.
std::optional<size_t> base64_decode_quartet(const char quartet[4], uint8_t out[3]);

}  // namespace zorv
