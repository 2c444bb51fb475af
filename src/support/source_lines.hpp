#pragma once
// A source text as lines, the way the source tools read it: lines end at
// "\n", a "\r" just before it belongs to the break, a last line without a
// terminator still counts, and a final terminator starts no further line.
#include <string_view>
#include <vector>

namespace zorv {

struct SourceLine {
    std::string_view text;        // without its terminator
    std::string_view terminator;  // "\n", "\r\n" or "" (last line only)
};

std::vector<SourceLine> split_source_lines(std::string_view source);

}  // namespace zorv
