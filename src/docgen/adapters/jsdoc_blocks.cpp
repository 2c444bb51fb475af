#include "docgen/adapters/jsdoc_blocks.hpp"

#include "builtins/numbers.hpp"
#include "docgen/adapters/comment_text.hpp"
#include "docgen/adapters/line_adapter.hpp"
#include "support/source_lines.hpp"

namespace zorv {

namespace {

// A line's text without its markers: only leading ones go, so a closer after
// text stays part of the text.
std::string_view clean_jsdoc_line(std::string_view trimmed) {
    std::string_view rest = strip_repeated(strip_repeated(trimmed, "/**"), "*/");
    return trim_unicode_space(strip_leading_char(rest, '*'));
}

// Reads the block opened on line index `i`; returns the index of the line
// the scan resumes at.
size_t read_jsdoc_block(const std::vector<SourceLine>& lines, size_t i, DocCommentBlock& block) {
    block.start_line = i + 1;
    for (size_t k = i; k < lines.size(); ++k) {
        std::string_view t = trim_unicode_space(lines[k].text);
        std::string_view cleaned = clean_jsdoc_line(t);
        if (!cleaned.empty()) block.lines.emplace_back(cleaned);
        if (t.find("*/") != std::string_view::npos) {
            block.end_line = k + 1;
            return k + 1;
        }
    }
    block.end_line = block.start_line;
    return lines.size();
}

}  // namespace

std::vector<DocCommentBlock> jsdoc_blocks(std::string_view source) {
    std::vector<SourceLine> lines = split_source_lines(source);
    std::vector<DocCommentBlock> blocks;
    size_t i = 0;
    while (i < lines.size()) {
        if (!trim_unicode_space(lines[i].text).starts_with("/**")) {
            ++i;
            continue;
        }
        DocCommentBlock block;
        i = read_jsdoc_block(lines, i, block);
        block.following_line = next_nonblank_line(lines, block.end_line);
        blocks.push_back(std::move(block));
    }
    return blocks;
}

}  // namespace zorv
