// Single byte ranges: enough for media seeking and resumed downloads.
#include "http_server/serve_http/byte_range.hpp"

#include <algorithm>
#include <cstdint>

#include "support/ascii_digits.hpp"
#include "http_server/serve_http/header_text.hpp"

namespace zorv {

namespace {

// Unsigned decimal with an optional "+"; none on overflow or any other byte.
std::optional<uint64_t> parse_range_number(std::string_view text) {
    return parse_unsigned_decimal(text);
}

}  // namespace

// Gives inclusive offsets, both below size. With size 1000, "bytes=900-5000" gives 900 to 999, and
// "bytes=900-" gives the same.
std::optional<ByteRange> parse_byte_range(std::string_view value, uint64_t size) {
    std::string_view text = trim_header_blanks(value);
    constexpr std::string_view kUnit = "bytes=";
    if (!text.starts_with(kUnit)) return std::nullopt;
    std::string_view spec = text.substr(kUnit.size());
    // Refusing size 0 here keeps size - 1 below from wrapping around.
    if (spec.find(',') != std::string_view::npos || size == 0) return std::nullopt;
    size_t dash = spec.find('-');
    // Exactly one dash is allowed, so "1-2-3" gives no range.
    if (dash == std::string_view::npos || spec.find('-', dash + 1) != std::string_view::npos) return std::nullopt;
    std::string_view first_text = spec.substr(0, dash);
    std::string_view last_text = spec.substr(dash + 1);
    if (!first_text.empty()) {
        auto first = parse_range_number(first_text);
        // A start at or past the end gives no range, while an end past it is only cut back.
        if (!first || *first >= size) return std::nullopt;
        if (last_text.empty()) return ByteRange{*first, size - 1};
        auto last = parse_range_number(last_text);
        if (!last || *last < *first) return std::nullopt;
        return ByteRange{*first, std::min(*last, size - 1)};
    }
    if (last_text.empty()) return std::nullopt;
    auto suffix = parse_range_number(last_text);
    if (!suffix || *suffix == 0) return std::nullopt;
    // A suffix counts from the end: with size 1000, "bytes=-200" gives 800 to 999, and
    // "bytes=-5000" the whole content from 0.
    return ByteRange{size > *suffix ? size - *suffix : 0, size - 1};
}

}  // namespace zorv
