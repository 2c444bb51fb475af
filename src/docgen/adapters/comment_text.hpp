#pragma once
// Text helpers the language adapters share when they read comment lines.
#include <string_view>

namespace zorv {

// Drops every leading repetition of `marker`, so "////" and "/**/**" read
// like one marker.
inline std::string_view strip_repeated(std::string_view text, std::string_view marker) {
    if (marker.empty()) return text;
    while (text.substr(0, marker.size()) == marker) text.remove_prefix(marker.size());
    return text;
}

// Drops every trailing repetition of `marker`.
inline std::string_view strip_repeated_suffix(std::string_view text, std::string_view marker) {
    if (marker.empty()) return text;
    while (text.size() >= marker.size() && text.substr(text.size() - marker.size()) == marker) {
        text.remove_suffix(marker.size());
    }
    return text;
}

// Drops every leading `c`.
inline std::string_view strip_leading_char(std::string_view text, char c) {
    while (!text.empty() && text.front() == c) text.remove_prefix(1);
    return text;
}

}  // namespace zorv
