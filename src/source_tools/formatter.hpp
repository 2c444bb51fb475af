#pragma once
// The source formatter: re-indents by braces and normalises spacing, line by
// line, on the text alone. Any text, even one that does not parse, gives a
// formatted text; string literals and comments are never touched.
#include <cstddef>
#include <string>
#include <string_view>

namespace zorv {

// The widest indentation callers may ask for: each level repeats it, so an
// unbounded width lets one request allocate without limit.
inline constexpr size_t kMaxIndentWidth = 256;

struct FormatOptions {
    size_t indent_width = 4;
    size_t line_length = 100;  // carried and reported; lines are never wrapped
    bool sort_imports = true;
};

// Formats a whole source text; never fails.
std::string format_source(std::string_view source, const FormatOptions& options);

}  // namespace zorv
