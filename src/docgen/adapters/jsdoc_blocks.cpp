#include "docgen/adapters/jsdoc_blocks.hpp"

#include "docgen/adapters/comment_text.hpp"
#include "docgen/adapters/line_adapter.hpp"

namespace zorv {

namespace {

// A line's text without its markers: only leading ones go, so a closer after
// text stays part of the text.
std::string_view clean_jsdoc_line(std::string_view trimmed) {
    std::string_view rest = strip_repeated(strip_repeated(trimmed, "/**"), "*/");
    return trim_unicode_space(strip_leading_char(rest, '*'));
}

}  // namespace

std::vector<DocCommentBlock> jsdoc_blocks(std::string_view source) {
    return scan_comment_blocks(source, [](const std::vector<SourceLine>& lines, size_t i, std::string_view t,
                                          DocCommentBlock& block) -> std::optional<size_t> {
        if (!t.starts_with("/**")) return std::nullopt;
        return read_closed_block(lines, i, "*/", block, clean_jsdoc_line);
    });
}

}  // namespace zorv
