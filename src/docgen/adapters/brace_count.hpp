#pragma once
// The running brace count the class-tracking adapters keep.
#include <cstdint>
#include <string_view>

namespace zorv {

// The braces of a line, in strings and comments too: the count is textual.
inline int32_t brace_delta(std::string_view line) {
    int32_t delta = 0;
    for (char c : line) {
        if (c == '{') ++delta;
        else if (c == '}') --delta;
    }
    return delta;
}

}  // namespace zorv
