// Tables whose header repeats: the body rows cut into groups, each group a
// table of its own with the header again, a page break before each after
// the first, the footer once at the end.
#include <string>

#include "builtins/numbers.hpp"
#include "interpreter/native_functions/pdf/html.hpp"

namespace zorv {

namespace {

constexpr std::string_view kRepeatAttribute = "data-repeat-header-every";
constexpr std::string_view kPageBreak = "<div style=\"page-break-before:always\"></div>";

bool is_element_named(const PdfHtmlNode& node, std::string_view name) { return !node.is_text && node.name == name; }

// Children other than elements of the given names.
std::vector<const PdfHtmlNode*> children_except(const PdfHtmlNode& element,
                                                std::initializer_list<std::string_view> names) {
    // The pointers lead into the element's own children and hold only while the tree stays
    // unchanged.
    std::vector<const PdfHtmlNode*> rest;
    for (const PdfHtmlNode& child : element.children) {
        bool named = false;
        for (std::string_view name : names) named = named || is_element_named(child, name);
        if (!named) rest.push_back(&child);
    }
    return rest;
}

// Empty when the attribute is missing, does not parse or is 0. Refusing 0 matters: it would become
// a step of 0 and the group loop would never advance.
std::optional<uint64_t> repeat_count(const PdfHtmlNode& table) {
    for (const auto& [name, value] : table.attributes) {
        if (name == kRepeatAttribute) {
            auto count = parse_pdf_html_count(value, UINT64_MAX);
            if (count && *count > 0) return count;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

// Finds direct children only, in document order, so the rows of a table nested in a cell are not
// counted. The pointers are borrowed from `element`.
std::vector<const PdfHtmlNode*> pdf_html_children_named(const PdfHtmlNode& element, std::string_view name) {
    std::vector<const PdfHtmlNode*> named;
    for (const PdfHtmlNode& child : element.children) {
        if (is_element_named(child, name)) named.push_back(&child);
    }
    return named;
}

// True for an empty list. An element makes it false even when it has no content.
bool is_pdf_whitespace_only(const std::vector<const PdfHtmlNode*>& nodes) {
    for (const PdfHtmlNode* node : nodes) {
        if (!node->is_text || !trim_unicode_space(node->text).empty()) return false;
    }
    return true;
}

// Appends to `out`. The structure checks come before the first append, so their failures leave
// `out` as it was, but a serializer error can leave part of a table behind.
Status<std::string> expand_repeating_pdf_table(const PdfHtmlNode& table, std::string& out) {
    auto every = repeat_count(table);
    if (!every) return fail(std::string("pdf repeating table row count is invalid"));
    auto heads = pdf_html_children_named(table, "thead");
    auto bodies = pdf_html_children_named(table, "tbody");
    if (heads.size() != 1 || bodies.size() != 1) {
        return fail(std::string("pdf repeating tables require exactly one direct thead and one direct tbody"));
    }
    const PdfHtmlNode& body = *bodies[0];
    auto rows = pdf_html_children_named(body, "tr");
    // An empty body is refused, which also keeps the step below at 1 or more. Whitespace between
    // rows is accepted but not written out.
    if (rows.empty() || !is_pdf_whitespace_only(children_except(body, {"tr"}))) {
        return fail(std::string("pdf repeating table tbody must contain direct tr rows only"));
    }
    auto feet = pdf_html_children_named(table, "tfoot");
    if (!is_pdf_whitespace_only(children_except(table, {"thead", "tbody", "tfoot"})) || feet.size() > 1) {
        return fail(std::string("pdf repeating table has unsupported direct content"));
    }
    std::string table_open = "<table" + serialize_pdf_html_attributes(table.attributes, kRepeatAttribute) + ">";
    std::string body_open = "<tbody" + serialize_pdf_html_attributes(body.attributes, std::nullopt) + ">";
    // A count beyond the number of rows is cut to that number, giving one group; the cast is
    // reached only for values below rows.size(), so it loses nothing.
    size_t step = *every < rows.size() ? static_cast<size_t>(*every) : rows.size();
    // With 5 rows and a step of 2, `first` takes 0, 2 and 4, giving groups of 2, 2 and 1 rows.
    for (size_t first = 0; first < rows.size(); first += step) {
        if (first > 0) out += kPageBreak;
        out += table_open;
        auto head = serialize_pdf_html_element(*heads[0], out);
        if (!head) return head;
        out += body_open;
        // Compares the rows left with the step: at first = 2 of 5, 3 > 2 gives end = 4; at first =
        // 4, 1 is not above 2, so the end is 5.
        size_t end = rows.size() - first > step ? first + step : rows.size();
        for (size_t row = first; row < end; ++row) {
            auto done = serialize_pdf_html_node(*rows[row], out);
            if (!done) return done;
        }
        out += "</tbody>";
        // Only the last group reaches the final row, so the footer is written once, after that
        // group's body.
        if (end == rows.size() && !feet.empty()) {
            auto foot = serialize_pdf_html_element(*feet[0], out);
            if (!foot) return foot;
        }
        out += "</table>";
    }
    return Unit{};
}

}  // namespace zorv
