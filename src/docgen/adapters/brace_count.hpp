#pragma once
// The running brace count the class-tracking adapters keep, and the scan
// that tells from it which class body a line stands in.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "docgen/adapters/line_adapter.hpp"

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

// A class whose body is open: its name and the depth inside the body.
struct OpenClass {
    std::string name;
    int32_t depth = 0;
};

struct ClassBraceState {
    int32_t brace_depth = 0;
    std::vector<OpenClass> class_stack;

    // The class opened on this line's "{": its body starts one level down.
    void open_class(std::string name) { class_stack.push_back(OpenClass{std::move(name), brace_depth + 1}); }
};

// One pass: a class closes at the start of the first line whose count fell
// below its body's depth, and a line's braces count after it is read, so a
// declaration's own "{" opens the body of the lines below it.
// `symbol_of(raw_line, state, line_number)` reads each line.
template <typename SymbolOf>
std::vector<DocSymbol> scan_class_braces(std::string_view source, SymbolOf&& symbol_of) {
    ClassBraceState state;
    return scan_line_symbols(source, [&](std::string_view raw, uint64_t n) {
        while (!state.class_stack.empty() && state.brace_depth < state.class_stack.back().depth) {
            state.class_stack.pop_back();
        }
        std::optional<DocSymbol> symbol = symbol_of(raw, state, n);
        state.brace_depth += brace_delta(raw);
        return symbol;
    });
}

}  // namespace zorv
