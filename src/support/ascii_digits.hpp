#pragma once
// Digits of ASCII texts, read the one way every parser here reads them.
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorv {

// Value of a hexadecimal digit of either case, or -1.
inline int hex_digit_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decimal digits with one optional leading '+', at most `max`; none for an
// empty text, any other byte, or a value past `max`.
inline std::optional<uint64_t> parse_unsigned_decimal(std::string_view text, uint64_t max = UINT64_MAX) noexcept {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace zorv
