#pragma once
// Case folding of the AI natives' protocol words: header names, modes,
// zone and month names compare without regard to ASCII case only.
#include <string>
#include <string_view>

namespace zorv {

inline std::string ai_ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace zorv
