// The checked HTML tree: token sink, normalization and serialization.
#include "interpreter/native_functions/pdf/html.hpp"

#include <algorithm>
#include <array>

#include "support/ascii_case.hpp"

namespace zorv {

namespace {

// Turns untrusted HTML into a checked tree and writes that tree back as normalized text. The
// tokenizer feeds the sink one token at a time; start tags go onto a stack of open elements, and a
// finished element moves into its parent or into the roots. The first error is kept and later
// tokens are ignored, so a tree is returned only for a document that passed as a whole.
// Serializing then escapes text and expands tables that repeat their header.
constexpr std::array<std::string_view, 38> kAllowedTags = {
    "html", "head", "title", "body", "div", "section", "header", "footer", "main", "article",
    "h1", "h2", "h3", "h4", "h5", "h6", "p", "span", "strong", "b", "em", "i", "u", "small",
    "ul", "ol", "li", "table", "thead", "tbody", "tfoot", "tr", "th", "td", "hr", "br", "img", "a"};

// Only these tags reach the layout; anything else is refused, not dropped.
bool is_allowed_tag(std::string_view name) {
    // The match is exact, so callers lower the case first. The array's declared size must equal
    // its number of entries: a larger one would leave empty names at the end, and an empty tag
    // name would then match.
    return std::find(kAllowedTags.begin(), kAllowedTags.end(), name) != kAllowedTags.end();
}

// Void elements have no children and never an end tag.
bool is_pdf_void_element(std::string_view name) { return name == "img" || name == "br" || name == "hr"; }

// Attributes read as a size or a span in 1..4096.
bool is_size_attribute(std::string_view name) {
    return name == "width" || name == "height" || name == "colspan" || name == "rowspan";
}

// Whether one attribute may stay on the tag, by the attribute table.
bool is_allowed_attribute(const PdfHtmlSink& sink, std::string_view tag, std::string_view name,
                          std::string_view value) {
    // The limit of 256 counts bytes, not characters.
    if (name == "id" || name == "alt" || name == "class") return value.size() <= kPdfHtmlAttributeTextLimit;
    if (name == "style") return is_allowed_pdf_style(value);
    // The source has to name one of the supplied image assets, so a path or a web address passes
    // only if an asset bears that very name.
    if (name == "src") return tag == "img" && sink.image_names.contains(std::string(value));
    if (name == "href") {
        // Links may only point inside the document: "#top" passes, while an empty value or
        // "page.html" does not.
        return tag == "a" && !value.empty() && value[0] == '#' && value.size() <= kPdfHtmlAttributeTextLimit;
    }
    if (is_size_attribute(name)) {
        // "5000" parses but fails the range, while "70000" already fails in the parser because it
        // exceeds 65535.
        auto number = parse_pdf_html_count(value, UINT16_MAX);
        return number && *number >= 1 && *number <= 4096;
    }
    if (name == "data-repeat-header-every") {
        auto number = parse_pdf_html_count(value, UINT64_MAX);
        return tag == "table" && number && *number >= 1 && *number <= 100;
    }
    return false;
}

// The tag's attributes checked and sorted, or nothing after recording why.
std::optional<std::vector<std::pair<std::string, std::string>>> checked_attributes(PdfHtmlSink& sink,
                                                                                  const std::string& tag,
                                                                                  const HtmlToken& token) {
    std::vector<std::pair<std::string, std::string>> kept;
    for (const HtmlAttribute& attribute : token.attributes) {
        std::string name = ascii_lower_text(attribute.name);
        // The allow-list would refuse these names too; testing them first gives the clearer
        // message.
        if (name.size() >= 2 && name.starts_with("on")) {
            record_pdf_html_error(sink, "event handler attributes are not supported in pdf HTML");
            return std::nullopt;
        }
        if (!is_allowed_attribute(sink, tag, name, attribute.value)) {
            record_pdf_html_error(sink, "unsupported or unsafe pdf HTML attribute '" + name + "' on '" + tag + "'");
            return std::nullopt;
        }
        kept.emplace_back(std::move(name), attribute.value);
    }
    // Sorting by name makes the normalized text independent of the order in the source.
    std::sort(kept.begin(), kept.end());
    return kept;
}

// An end tag closes exactly the innermost open element: nothing is closed
// on the document's behalf.
void close_element(PdfHtmlSink& sink, const std::string& name) {
    if (is_pdf_void_element(name)) {
        record_pdf_html_error(sink, "pdf HTML void elements must not have closing tags");
        return;
    }
    if (sink.open.empty()) {
        record_pdf_html_error(sink, "pdf HTML has an unmatched closing tag");
        return;
    }
    PdfHtmlNode element = std::move(sink.open.back());
    sink.open.pop_back();
    // The element is already off the stack at this point. That does no harm, since the recorded
    // error stops all further work on the tree.
    if (element.name != name) {
        record_pdf_html_error(sink, "pdf HTML tags must be explicitly and correctly nested");
        return;
    }
    if (sink.depth > 0) --sink.depth;
    // Runs after the pop, so the element lands in its parent. In `<p>a<b>c</b></p>`, closing b
    // appends it to p after the text a, and closing p makes it a root.
    push_pdf_render_item(sink, std::move(element));
}

// A start tag completes a void or self-closed element at once; any other
// stays open until its own end tag.
void open_element(PdfHtmlSink& sink, PdfHtmlNode element, bool self_closing) {
    if (self_closing || is_pdf_void_element(element.name)) {
        // Void and self-closed elements never enter the stack and do not count towards the depth.
        // A self-closed div is later written as `<div></div>`.
        push_pdf_render_item(sink, std::move(element));
        return;
    }
    ++sink.depth;
    // 128 open elements are allowed and the next one is refused. The limit also bounds the
    // recursion of the serializers.
    if (sink.depth > kPdfHtmlNestingLimit) {
        record_pdf_html_error(sink, "pdf HTML nesting limit exceeded");
        return;
    }
    sink.open.push_back(std::move(element));
}

// One start or end tag: its name, then its attributes, then the tree.
void process_tag(PdfHtmlSink& sink, const HtmlToken& token) {
    std::string name = ascii_lower_text(token.name);
    if (!is_allowed_tag(name)) {
        record_pdf_html_error(sink, "unsupported pdf HTML tag '" + name + "'");
        return;
    }
    // End tags go through the same attribute check, though their attributes are then dropped.
    auto attributes = checked_attributes(sink, name, token);
    if (!attributes) return;
    if (token.kind == HtmlToken::Kind::EndTag) {
        close_element(sink, name);
        return;
    }
    PdfHtmlNode element;
    element.is_text = false;
    element.name = std::move(name);
    element.attributes = std::move(*attributes);
    open_element(sink, std::move(element), token.self_closing);
}

// The tree of one document: tokenized in one piece, every element closed.
Result<std::vector<PdfHtmlNode>, std::string> checked_tree(std::string_view html,
                                                          const std::set<std::string>& image_names,
                                                          uint64_t token_limit) {
    PdfHtmlSink sink(image_names, token_limit);
    tokenize_html(html, sink);
    // Tested before the open elements: after an error, tokens are ignored and elements often
    // remain open, which would hide the real cause.
    if (sink.error) return fail(std::move(*sink.error));
    if (!sink.open.empty()) return fail(std::string("pdf HTML tags must be explicitly closed"));
    return std::move(sink.roots);
}

}  // namespace

HtmlTokenSink::Answer PdfHtmlSink::take(const HtmlToken& token) {
    process_pdf_html_token(*this, token);
    // The tokenizer is never told to stop; after an error the remaining tokens are passed in and
    // ignored.
    return Answer::Continue;
}

void process_pdf_html_token(PdfHtmlSink& sink, const HtmlToken& token) {
    if (sink.error) return;
    // Every kind of token counts, including comments and others that leave nothing in the tree.
    // With a limit of 5000, the 5001st token is the error.
    ++sink.token_count;
    if (sink.token_count > sink.token_limit) {
        record_pdf_html_error(sink, "pdf HTML token limit exceeded");
        return;
    }
    switch (token.kind) {
        case HtmlToken::Kind::Doctype:
        case HtmlToken::Kind::Comment:
        // Not kept in the tree, so the normalized text has neither a doctype nor comments.
        case HtmlToken::Kind::EndOfFile: return;
        case HtmlToken::Kind::Characters: {
            PdfHtmlNode text;
            text.text = token.text;
            push_pdf_render_item(sink, std::move(text));
            return;
        }
        case HtmlToken::Kind::NullCharacter: record_pdf_html_error(sink, "pdf HTML contains a null character"); return;
        case HtmlToken::Kind::ParseError: record_pdf_html_error(sink, "pdf HTML is malformed"); return;
        case HtmlToken::Kind::StartTag:
        case HtmlToken::Kind::EndTag: process_tag(sink, token); return;
    }
}

void record_pdf_html_error(PdfHtmlSink& sink, std::string message) {
    // The first error wins; later ones are mostly consequences of it.
    if (!sink.error) sink.error = std::move(message);
}

void push_pdf_render_item(PdfHtmlSink& sink, PdfHtmlNode node) {
    // With nothing open the node is top-level; otherwise it becomes the last child of the
    // innermost open element, which keeps document order.
    if (sink.open.empty()) {
        sink.roots.push_back(std::move(node));
    } else {
        sink.open.back().children.push_back(std::move(node));
    }
}

std::optional<uint64_t> parse_pdf_html_count(std::string_view text, uint64_t maximum) {
    // One plus sign is dropped, so "+5" is 5, but "+" alone and "++5" are refused.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so the value cannot overflow. With a maximum of 65535 and 6553
        // read so far, a 5 gives (65535 - 5) / 10 = 6553 and is accepted; a 6 gives 6552 and is
        // refused. The maximum has to be at least 9, or the subtraction could wrap.
        if (value > (maximum - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string escape_pdf_html_text(std::string_view text, bool in_attribute) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"':
                // A quote would end an attribute value early but is harmless in text: `"a" < b`
                // becomes `"a" &lt; b` as text and `&quot;a&quot; &lt; b` as an attribute.
                if (in_attribute) {
                    out += "&quot;";
                } else {
                    out += c;
                }
                break;
            default: out += c;
        }
    }
    return out;
}

std::string serialize_pdf_html_attributes(const std::vector<std::pair<std::string, std::string>>& attributes,
                                          std::optional<std::string_view> skip) {
    std::string out;
    for (const auto& [name, value] : attributes) {
        // Lets a caller leave out one attribute by name; nullopt writes them all.
        if (skip && name == *skip) continue;
        out += ' ';
        out += name;
        out += "=\"";
        out += escape_pdf_html_text(value, true);
        out += '"';
    }
    return out;
}

// Appends to `out` and recurses through serialize_pdf_html_element for the children. After a
// failure `out` holds a partial document and must be thrown away, as normalize_pdf_html does.
Status<std::string> serialize_pdf_html_node(const PdfHtmlNode& node, std::string& out) {
    if (node.is_text) {
        out += escape_pdf_html_text(node.text, false);
        return Unit{};
    }
    return serialize_pdf_html_element(node, out);
}

Status<std::string> serialize_pdf_html_element(const PdfHtmlNode& element, std::string& out) {
    if (element.name == "table") {
        for (const auto& attribute : element.attributes) {
            // The expander takes over the whole table, its own tags included, so nothing may be
            // written before this return.
            if (attribute.first == "data-repeat-header-every") return expand_repeating_pdf_table(element, out);
        }
    }
    out += '<';
    out += element.name;
    out += serialize_pdf_html_attributes(element.attributes, std::nullopt);
    out += '>';
    // Void elements get no end tag, because reading the text back would refuse one.
    if (is_pdf_void_element(element.name)) return Unit{};
    for (const PdfHtmlNode& child : element.children) {
        auto done = serialize_pdf_html_node(child, out);
        if (!done) return done;
    }
    out += "</";
    out += element.name;
    out += '>';
    return Unit{};
}

// Normalized text may hold more tokens than its source (expanded tables
// repeat their header), so the read-back counts none.
Result<std::vector<PdfHtmlNode>, std::string> parse_pdf_html_tree(std::string_view html,
                                                                  const std::set<std::string>& image_names) {
    return checked_tree(html, image_names, UINT64_MAX);
}

Result<std::string, std::string> normalize_pdf_html(std::string_view html, const std::set<std::string>& image_names) {
    // The token limit applies here, to the source text, and not when normalized text is read back.
    auto roots = checked_tree(html, image_names, kPdfHtmlTokenLimit);
    if (!roots) return fail(std::move(roots).error());
    std::string out;
    // Only a first guess: escaping and repeated headers can make the result longer than the
    // source.
    out.reserve(html.size());
    for (const PdfHtmlNode& root : *roots) {
        auto done = serialize_pdf_html_node(root, out);
        if (!done) return fail(std::move(done).error());
    }
    // The limit is tested on the finished text, since expansion and escaping decide its length. An
    // empty result is refused with the same message.
    if (out.empty() || out.size() > kPdfNormalizedHtmlLimit) {
        return fail(std::string("pdf normalized HTML exceeds the byte limit"));
    }
    return out;
}

}  // namespace zorv
