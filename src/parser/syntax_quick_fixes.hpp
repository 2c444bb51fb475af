#pragma once
// Mechanical repairs of the simplest delimiter faults, derived from the
// document's diagnostics: drop an unmatched closing brace, or close an
// opening brace, parenthesis or bracket at the end of its line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.hpp"

namespace zorv {

struct QuickFix {
    std::string title;
    std::string kind;
    std::string replacement;
    std::string description;
    uint64_t line = 0;    // 1-based
    uint64_t column = 0;  // 1-based, in characters
    uint64_t length = 0;  // characters replaced; 0 for an insertion
};

std::vector<QuickFix> syntax_quick_fixes(std::string_view source);
// The fixes for diagnostics already collected from `source`.
std::vector<QuickFix> quick_fixes_for(std::string_view source, const std::vector<Diagnostic>& diagnostics);

}  // namespace zorv
