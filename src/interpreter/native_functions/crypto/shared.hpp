#pragma once
// Pieces the digest, cipher, key and password natives share: the byte view
// of their arguments, digest text, OpenSSL's error text, the UTF-8 fault
// detail and the error object their failures travel in.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"
#include "files/private_publish.hpp"

namespace zorv {

using CryptoArgs = std::span<const Value>;

// The bytes of a Str, a Secret or a Bytes value; nothing for other kinds.
std::optional<std::span<const uint8_t>> value_byte_view(const Value& value);

// The bytes of a Str or a Bytes value (md5's narrower view).
std::optional<std::span<const uint8_t>> str_or_bytes_view(const Value& value);

// Lower-case hexadecimal, two digits per byte.
std::string digest_text(std::span<const uint8_t> bytes);

// The calling thread's queued OpenSSL errors joined with ", " (the queue is
// emptied), or `when_empty` when nothing was queued.
std::string openssl_error_text(std::string_view when_empty = "OpenSSL error");

// Why the bytes are not UTF-8, worded by the first fault; nothing when they
// are valid.
std::optional<std::string> utf8_fault_detail(std::span<const uint8_t> bytes);

// An ErrorObject carrying only its message.
Value crypto_error_object(std::string message);

// Whether every argument is a Str (not a Secret).
bool all_text(CryptoArgs args);

inline std::span<const uint8_t> text_span(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
inline std::string_view span_text(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace zorv
