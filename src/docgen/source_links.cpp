// Links from a symbol to its definition in a source browser: the user's
// template with "{path}" and "{line}" filled in, for clean relative paths only.
#include "docgen/source_links.hpp"

#include "builtins/numbers.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// The bytes a path keeps as they are in a link.
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == '_' || c == '~';
}

// Every other byte as "%XX", so a path can never spell a placeholder.
std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (is_unreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

// The path's normal components joined by "/"; nothing for an absolute path,
// one that climbs with "..", or one with no name at all.
std::optional<std::string> clean_relative_path(std::string_view path) {
    if (path.starts_with('/')) return std::nullopt;
    std::string joined;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") return std::nullopt;
        if (!joined.empty()) joined.push_back('/');
        joined += lossy_utf8_text(component);
    }
    if (joined.empty()) return std::nullopt;
    return joined;
}

// Every occurrence, left to right, never inside what was put in.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    size_t at = 0;
    while ((at = text.find(placeholder, at)) != std::string::npos) {
        text.replace(at, placeholder.size(), value);
        at += value.size();
    }
}

}  // namespace

// Either option alone makes no links; there is no built-in template.
std::optional<std::string> active_source_link_template(bool source_links,
                                                       const std::optional<std::string>& template_text) {
    if (!source_links || !template_text) return std::nullopt;
    std::string_view trimmed = trim_unicode_space(*template_text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Path first, then line, so a placeholder can only come from the template.
std::optional<std::string> expand_source_link(const DocSymbol& symbol, const std::optional<std::string>& link_template) {
    if (!link_template) return std::nullopt;
    std::optional<std::string> path = clean_relative_path(symbol.source_path);
    if (!path) return std::nullopt;
    std::string link = *link_template;
    replace_all(link, "{path}", percent_encode(*path));
    replace_all(link, "{line}", std::to_string(symbol.line));
    return link;
}

}  // namespace zorv
