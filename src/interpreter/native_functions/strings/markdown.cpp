#include "interpreter/native_functions/strings/markdown.hpp"

#include <re2/re2.h>

#include <vector>

#include "builtins/regex.hpp"
#include "builtins/strings.hpp"

namespace zorv {

namespace {

// The span patterns, compiled once per process on first use; RE2 objects
// are safe to share read-only between threads.
struct SpanPatterns {
    CompiledRegex image = compile_regex(R"(!\[([^\]]*)\]\(([^\)]+)\))");
    CompiledRegex link = compile_regex(R"(\[([^\]]+)\]\(([^\)]+)\))");
    CompiledRegex bold = compile_regex(R"(\*\*([^\*]+)\*\*)");
    CompiledRegex italic = compile_regex(R"(\*([^\*]+)\*)");
    CompiledRegex code = compile_regex(R"(`([^`]+)`)");
};

const SpanPatterns& span_patterns() {
    static const SpanPatterns patterns;
    return patterns;
}

std::string_view view_of(const re2::StringPiece& piece) { return std::string_view(piece.data(), piece.size()); }

// Every match of a two-group pattern replaced by what `write` appends for
// its groups; one pass over the text, since no pattern matches empty.
template <typename Write>
std::string replace_matches(const re2::RE2& regex, const std::string& text, Write write) {
    std::string out;
    re2::StringPiece whole(text.data(), text.size());
    re2::StringPiece groups[3];
    size_t from = 0;
    while (from < text.size() && regex.Match(whole, from, text.size(), re2::RE2::UNANCHORED, groups, 3)) {
        size_t start = static_cast<size_t>(groups[0].data() - text.data());
        out.append(text, from, start - from);
        write(out, view_of(groups[1]), view_of(groups[2]));
        from = start + groups[0].size();
    }
    if (from == 0) return text;
    out.append(text, from, std::string::npos);
    return out;
}

// The one-group spans: the content wrapped in a tag.
std::string wrap_matches(const re2::RE2& regex, const std::string& text, std::string_view tag) {
    return replace_matches(regex, text, [tag](std::string& out, std::string_view content, std::string_view) {
        out.append("<").append(tag).append(">").append(content).append("</").append(tag).append(">");
    });
}

// A row without its surrounding white space and outer pipes.
std::string_view row_inside(std::string_view line) {
    line = string_trim(line);
    while (!line.empty() && line.front() == '|') line.remove_prefix(1);
    while (!line.empty() && line.back() == '|') line.remove_suffix(1);
    return line;
}

// A separator row: cells of at least three dashes, each maybe with colons.
bool is_separator_row(std::string_view line) {
    for (std::string_view cell : string_split(row_inside(line), "|")) {
        cell = string_trim(cell);
        while (!cell.empty() && cell.front() == ':') cell.remove_prefix(1);
        while (!cell.empty() && cell.back() == ':') cell.remove_suffix(1);
        if (cell.size() < 3 || cell.find_first_not_of('-') != std::string_view::npos) return false;
    }
    return true;
}

// The cells of a table row, each keeping its own surrounding spaces.
std::vector<std::string_view> split_table_row(std::string_view line) { return string_split(row_inside(line), "|"); }

// The block pieces, written straight into the result with a line feed
// between neighbours.
class BlockWriter {
public:
    void piece(std::string_view text) {
        if (written_) html_.push_back('\n');
        html_.append(text);
        written_ = true;
    }
    // A piece of open tag, the inline HTML of `content`, close tag.
    void block(std::string_view open, std::string_view content, std::string_view close) {
        if (written_) html_.push_back('\n');
        html_.append(open).append(markdown_inline_to_html(content)).append(close);
        written_ = true;
    }
    std::string take() { return std::move(html_); }

private:
    std::string html_;
    bool written_ = false;
};

void emit_row(BlockWriter& out, std::string_view line, bool header) {
    for (std::string_view cell : split_table_row(line)) {
        out.block(header ? "<th>" : "<td>", cell, header ? "</th>" : "</td>");
    }
}

// Emits the table whose header is lines[at]; gives the index of the first
// line after it.
size_t emit_table(BlockWriter& out, const std::vector<std::string_view>& lines, size_t at) {
    for (std::string_view tag : {"<table>", "<thead>", "<tr>"}) out.piece(tag);
    emit_row(out, lines[at], true);
    for (std::string_view tag : {"</tr>", "</thead>", "<tbody>"}) out.piece(tag);
    size_t next = at + 2;
    while (next < lines.size() && !lines[next].empty() && lines[next].find('|') != std::string_view::npos) {
        out.piece("<tr>");
        emit_row(out, lines[next], false);
        out.piece("</tr>");
        ++next;
    }
    out.piece("</tbody>");
    out.piece("</table>");
    return next;
}

// A line that is neither a table nor a list item; nothing for an empty one.
void emit_line(BlockWriter& out, std::string_view line) {
    if (line.empty()) return;
    if (line.starts_with("### ")) {
        out.block("<h3>", string_trim(line.substr(4)), "</h3>");
    } else if (line.starts_with("## ")) {
        out.block("<h2>", string_trim(line.substr(3)), "</h2>");
    } else if (line.starts_with("# ")) {
        out.block("<h1>", string_trim(line.substr(2)), "</h1>");
    } else if (line.starts_with("> ")) {
        out.block("<blockquote><p>", string_trim(line.substr(2)), "</p></blockquote>");
    } else {
        out.block("<p>", line, "</p>");
    }
}

}  // namespace

std::string markdown_to_html(std::string_view text) {
    std::vector<std::string_view> lines = string_split(text, "\n");
    for (std::string_view& line : lines) line = string_trim(line);
    BlockWriter out;
    bool in_list = false;
    auto close_list = [&] {
        if (!in_list) return;
        out.piece("</ul>");
        in_list = false;
    };
    size_t i = 0;
    while (i < lines.size()) {
        std::string_view line = lines[i];
        if (line.find('|') != std::string_view::npos && i + 1 < lines.size() && is_separator_row(lines[i + 1])) {
            close_list();
            i = emit_table(out, lines, i);
            continue;
        }
        if (line.starts_with("- ") || line.starts_with("* ")) {
            if (!in_list) out.piece("<ul>");
            in_list = true;
            out.block("<li>", string_trim(line.substr(2)), "</li>");
        } else {
            close_list();
            emit_line(out, line);
        }
        ++i;
    }
    close_list();
    return out.take();
}

std::string markdown_inline_to_html(std::string_view text) {
    const SpanPatterns& patterns = span_patterns();
    std::string html = escape_html(text);
    if (html.find("![") != std::string::npos) {
        html = replace_matches(*patterns.image, html, [](std::string& out, std::string_view alt, std::string_view target) {
            out.append("<img src=\"").append(safe_markdown_url(target)).append("\" alt=\"").append(alt).append("\">");
        });
    }
    if (html.find('[') != std::string::npos) {
        html = replace_matches(*patterns.link, html, [](std::string& out, std::string_view label, std::string_view target) {
            out.append("<a href=\"").append(safe_markdown_url(target)).append("\">").append(label).append("</a>");
        });
    }
    if (html.find("**") != std::string::npos) html = wrap_matches(*patterns.bold, html, "strong");
    if (html.find('*') != std::string::npos) html = wrap_matches(*patterns.italic, html, "em");
    if (html.find('`') != std::string::npos) html = wrap_matches(*patterns.code, html, "code");
    return html;
}

std::string safe_markdown_url(std::string_view url) {
    url = string_trim(url);
    if (url.empty()) return "#";
    std::string lowered(url);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    static constexpr std::string_view kAllowed[] = {"http://", "https://", "mailto:", "#", "/", "./", "../"};
    for (std::string_view prefix : kAllowed) {
        if (lowered.starts_with(prefix)) return std::string(url);
    }
    if (lowered.find(':') == std::string::npos) return std::string(url);
    return "#";
}

NativeOutcome native_render_markdown(std::string_view, std::span<const Value> args) {
    if (args.empty() || !args[0].is(ValueTag::Str)) return native_failure("render_markdown() requires a string argument");
    return value_string_from_owned(markdown_to_html(args[0].text()));
}

}  // namespace zorv
