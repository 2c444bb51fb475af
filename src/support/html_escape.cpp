#include "support/html_escape.hpp"

namespace zorv {

namespace {

std::string_view entity_for(char c) {
    switch (c) {
        case '"': return "&quot;";
        case '&': return "&amp;";
        case '\'': return "&#39;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        default: return {};
    }
}

}  // namespace

// Runs without special characters are copied whole; each special byte is
// replaced once, so "&" never gets escaped twice.
void append_escaped_html(std::string& out, std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t special = text.find_first_of("\"&'<>", start);
        if (special == std::string_view::npos) special = text.size();
        out.append(text.substr(start, special - start));
        if (special == text.size()) break;
        out.append(entity_for(text[special]));
        start = special + 1;
    }
}

std::string escape_html_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped_html(out, text);
    return out;
}

}  // namespace zorv
