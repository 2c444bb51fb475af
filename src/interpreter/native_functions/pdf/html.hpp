#pragma once
// The token sink that checks PDF HTML and builds its tree, and the
// serializers that write the tree back as normalized HTML.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "markup/html_tokenizer.hpp"
#include "interpreter/native_functions/pdf/records.hpp"

namespace zorv {

inline constexpr uint64_t kPdfHtmlTokenLimit = 5000;
inline constexpr size_t kPdfHtmlNestingLimit = 128;
inline constexpr size_t kPdfHtmlAttributeTextLimit = 256;
inline constexpr size_t kPdfNormalizedHtmlLimit = 1048576;

// One document's consumer: checks every token against the allow-lists and
// limits, builds the tree, and keeps the first fault only.
class PdfHtmlSink final : public HtmlTokenSink {
public:
    PdfHtmlSink(const std::set<std::string>& image_names, uint64_t token_limit)
        : image_names(image_names), token_limit(token_limit) {}
    Answer take(const HtmlToken& token) override;

    const std::set<std::string>& image_names;
    const uint64_t token_limit;
    std::optional<std::string> error;
    uint64_t token_count = 0;
    size_t depth = 0;
    std::vector<PdfHtmlNode> roots;
    std::vector<PdfHtmlNode> open;
};

void process_pdf_html_token(PdfHtmlSink& sink, const HtmlToken& token);
void record_pdf_html_error(PdfHtmlSink& sink, std::string message);
void push_pdf_render_item(PdfHtmlSink& sink, PdfHtmlNode node);

// An optional '+' then one or more decimal digits, at most `maximum`.
std::optional<uint64_t> parse_pdf_html_count(std::string_view text, uint64_t maximum);

Status<std::string> serialize_pdf_html_node(const PdfHtmlNode& node, std::string& out);
Status<std::string> serialize_pdf_html_element(const PdfHtmlNode& element, std::string& out);
std::string serialize_pdf_html_attributes(const std::vector<std::pair<std::string, std::string>>& attributes,
                                          std::optional<std::string_view> skip);
std::string escape_pdf_html_text(std::string_view text, bool in_attribute);

// A table with data-repeat-header-every cut into groups of body rows, each
// with the header again and a page break before it (tables.cpp).
Status<std::string> expand_repeating_pdf_table(const PdfHtmlNode& table, std::string& out);
std::vector<const PdfHtmlNode*> pdf_html_children_named(const PdfHtmlNode& element, std::string_view name);
bool is_pdf_whitespace_only(const std::vector<const PdfHtmlNode*>& nodes);

}  // namespace zorv
