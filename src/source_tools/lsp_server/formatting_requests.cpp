// "textDocument/formatting" and "textDocument/rangeFormatting".
#include "source_tools/lsp_server/formatting_requests.hpp"

namespace zorv {

namespace {

// Both formatters answer through this one shape, a list holding a single replacement; an unchanged
// text gets an empty list instead.
LspJson single_edit(std::string text, LspJson range) {
    return LspJson::array({LspJson{{"newText", std::move(text)}, {"range", std::move(range)}}});
}

}  // namespace

LspJson format_document_edits(std::string_view text, const FormatOptions& options) {
    std::string formatted = format_source(text, options);
    if (formatted == text) return LspJson::array();
    uint64_t feeds = 0;
    size_t last_feed = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') ++feeds, last_feed = i;
    }
    std::string_view tail = last_feed == std::string_view::npos ? text : text.substr(last_feed + 1);
    return single_edit(std::move(formatted), lsp_range_json(0, 0, feeds, utf16_length(tail)));
}

LspJson format_range_edits(std::string_view covered, const LspRange& range, const FormatOptions& options) {
    std::string formatted = format_source(covered, options);
    if (formatted == covered) return LspJson::array();
    return single_edit(std::move(formatted),
                       lsp_range_json(range.start_line, range.start_character, range.end_line, range.end_character));
}

}  // namespace zorv
