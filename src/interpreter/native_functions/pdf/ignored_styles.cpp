// The allowed style properties that the layout does not honour, found
// before layout so that a document that sets one is told so once.
#include <set>

#include "interpreter/native_functions/pdf/layout_flow.hpp"

namespace zorv {

namespace {

// The display a tag has without a declaration.
std::string_view natural_display(std::string_view tag) {
    if (tag == "li") return "list-item";
    if (tag == "table") return "table";
    if (tag == "tr") return "table-row";
    if (tag == "td" || tag == "th") return "table-cell";
    if (tag == "thead") return "table-header-group";
    if (tag == "tbody") return "table-row-group";
    if (tag == "tfoot") return "table-footer-group";
    return is_pdf_block_tag(tag) ? "block" : "inline";
}

// Whether the layout gives `tag` the display `value` asks for: none
// always, the tag's own, block and flex where it lays out boxes.
bool display_honoured(std::string_view tag, std::string_view value) {
    if (value == "none" || value == natural_display(tag)) return true;
    bool table_part = tag == "table" || tag == "tr" || tag == "thead" || tag == "tbody" || tag == "tfoot";
    bool cell = tag == "td" || tag == "th";
    if (value == "flex") return !table_part;
    if (value == "block") return !table_part && !cell;
    return false;
}

// Table cells sit at the top, middle or bottom of their row (rows and
// sections pass theirs on); elsewhere inline runs keep to the baseline.
bool vertical_align_honoured(std::string_view tag, std::string_view value) {
    if (value == "top" || value == "baseline") return true;
    bool table_part = tag == "td" || tag == "th" || tag == "tr" || tag == "thead" || tag == "tbody" || tag == "tfoot";
    return table_part && (value == "middle" || value == "bottom");
}

// Whether the layout does what the declaration asks: the properties no
// layout step reads pass only with the value that matches what it does.
bool honoured(std::string_view tag, const std::string& property, const std::string& value) {
    std::string word = pdf_style_keyword(value);
    if (property == "display") return display_honoured(tag, word);
    if (property == "vertical-align") return vertical_align_honoured(tag, word);
    if (property == "table-layout") return word == "auto";
    if (property == "max-height") return word == "none";
    if (property == "border-radius") return is_pdf_zero_lengths(word);
    return true;
}

// The display keyword that takes effect: the last of none, block and flex.
std::string effective_display(const std::vector<PdfStyleDeclaration>& declarations) {
    std::string display;
    for (const auto& declaration : declarations) {
        if (declaration.property != "display") continue;
        std::string word = pdf_style_keyword(declaration.value);
        if (word == "block" || word == "flex" || word == "none") display = word;
    }
    return display;
}

// Sizes, margins, padding and borders: a run of text draws none of them.
bool is_box_property(std::string_view property) {
    if (property == "border-collapse" || property == "border-color") return false;
    return property == "width" || property == "height" || property.starts_with("min-") ||
           property.starts_with("max-") || property.starts_with("margin") || property.starts_with("padding") ||
           property.starts_with("border");
}

// An element stays a run of text when its tag is inline, its parent is
// no flex container (whose items are boxes) and it is not made a box.
void collect(const PdfHtmlNode& node, bool in_flex, std::set<std::string>& out) {
    if (node.is_text) return;
    std::string display;
    if (const std::string* text = pdf_attribute(node, "style")) {
        auto declarations = parse_pdf_style(*text);
        display = effective_display(declarations);
        bool inline_run = natural_display(node.name) == "inline" && !in_flex && display.empty();
        for (const auto& declaration : declarations) {
            const std::string& property = declaration.property;
            std::string word = pdf_style_keyword(declaration.value);
            bool lost_on_run = inline_run && is_box_property(property) && word != "none" && word != "auto" &&
                               !is_pdf_zero_lengths(word);
            if (lost_on_run || !honoured(node.name, property, declaration.value)) out.insert(property);
        }
    }
    for (const auto& child : node.children) collect(child, display == "flex", out);
}

}  // namespace

std::vector<std::string> ignored_pdf_style_properties(const std::vector<PdfHtmlNode>& roots) {
    std::set<std::string> found;
    for (const auto& root : roots) collect(root, false, found);
    return {found.begin(), found.end()};
}

}  // namespace zorv
