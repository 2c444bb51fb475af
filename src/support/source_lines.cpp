/*
 * Cuts a text into lines in one forward pass, as views that need the source's storage to outlive
 * them.
 */
#include "support/source_lines.hpp"

namespace zorv {

std::vector<SourceLine> split_source_lines(std::string_view source) {
    std::vector<SourceLine> lines;
    size_t start = 0;
    while (start < source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back({source.substr(start), {}});
            break;
        }
        // For "a\r\n", end is 2 and text_end 1.
        size_t text_end = end > start && source[end - 1] == '\r' ? end - 1 : end;
        lines.push_back({source.substr(start, text_end - start), source.substr(text_end, end + 1 - text_end)});
        start = end + 1;
    }
    return lines;
}

}  // namespace zorv
