#pragma once
// Inside the renderer's layout: computed styles and the flow that places
// blocks, lines, images and table rows on pages. Shared by the layout files.
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "interpreter/native_functions/pdf/layout.hpp"

namespace zorv {

enum class PdfWhiteSpace { normal, nowrap, pre, pre_wrap, pre_line };

// Where a flex container puts its free space along the main axis, and its
// items across it.
enum class PdfJustify { start, end, center, space_between, space_around, space_evenly };
enum class PdfAlign { stretch, start, end, center };

// Where a table cell's content sits in a taller row.
enum class PdfVerticalAlign { unset, top, middle, bottom };

struct PdfBorderSide {
    double width = 0;
    PdfColor color;
    int dash = 0;  // 0 solid, 1 dashed, 2 dotted
};

// A CSS length before it is resolved against a containing width.
struct PdfLength {
    bool set = false;
    bool percent = false;
    double value = 0;  // points, or percent
    double resolve(double base) const { return percent ? base * value / 100.0 : value; }
};

struct PdfStyle {
    // inherited
    std::string font_family = "DejaVu Sans";
    double font_size = 12;  // points
    int font_weight = 400;
    bool italic = false;
    bool underline = false;
    bool line_through = false;
    PdfColor color;
    int text_align = 0;          // 0 left, 1 right, 2 center, 3 justify
    double line_height = 0;      // points; 0 means the font's own
    double line_height_factor = 0;  // a unitless line-height, kept relative
    PdfWhiteSpace white_space = PdfWhiteSpace::normal;
    bool border_collapse = false;
    int list_depth = 0;
    // not inherited
    std::optional<PdfColor> background;
    double margin[4] = {0, 0, 0, 0};  // top right bottom left
    bool margin_auto[4] = {false, false, false, false};
    double padding[4] = {0, 0, 0, 0};
    PdfBorderSide border[4];
    // A percentage of the containing block's width, added to the side by
    // resolve_percentages; zero when the side was set as a length.
    double margin_percent[4] = {0, 0, 0, 0};
    double padding_percent[4] = {0, 0, 0, 0};
    PdfLength width, height;
    PdfLength min_width, max_width, min_height;
    PdfVerticalAlign vertical_align = PdfVerticalAlign::unset;
    bool block = false;  // display: block; an inline tag makes a box, a list item loses its marker
    bool flex = false;
    bool flex_column = false;
    bool flex_reverse = false;
    PdfJustify justify = PdfJustify::start;
    PdfAlign align = PdfAlign::stretch;
    PdfLength row_gap, column_gap;
    bool break_before = false;
    bool break_after = false;
    bool avoid_break_inside = false;
    bool hidden = false;  // display: none

    double line_box(double font_height) const;
    bool decorated() const;
    // Percent margins and padding in points, once the containing width is known.
    void resolve_percentages(double containing_width);
    // The border-box width for a content width, within min- and max-width.
    double clamp_width(double content, double containing_width) const;
    double horizontal_edges() const;
    // The content height the box keeps at least (height or min-height).
    double least_height() const;
};

// The inherited part of a parent's style, as an anonymous box gets it.
PdfStyle inherited_pdf_style(const PdfStyle& parent);

// The style of an element given its parent's: tag defaults, size
// attributes, then its declarations in order. Unknown values are ignored.
PdfStyle compute_pdf_style(const PdfStyle& parent, const PdfHtmlNode& element, const std::map<std::string, std::string>& font_families);

// Whether a text holds nothing but white space that collapses away.
bool is_pdf_blank_text(std::string_view text);

// A declared value as a keyword: lower case, without !important.
std::string pdf_style_keyword(std::string_view value);
// Whether every word of a value is a length of zero.
bool is_pdf_zero_lengths(std::string_view value);

// The value of an attribute, or null.
const std::string* pdf_attribute(const PdfHtmlNode& element, std::string_view name);
bool is_pdf_block_tag(std::string_view name);

// A place in the flow: a page and a height on it.
struct PdfCursor {
    size_t page = 0;
    double y = 0;
    bool operator<(const PdfCursor& other) const { return page != other.page ? page < other.page : y < other.y; }
};

// An inline run of a paragraph, or a block met among inline content.
struct PdfInlineItem {
    enum class Kind { text, line_break, block };
    Kind kind = Kind::text;
    std::string text;
    std::shared_ptr<const PdfStyle> style;  // text: its own; block: its parent's
    const PdfHtmlNode* node = nullptr;
};

struct PdfImageCache;
struct PdfFlexItem;

class PdfFlow {
public:
    // A flow that places on pages, or (measuring) one unbounded column
    // that only counts heights.
    PdfFlow(_PangoContext* context, const PdfPageSetup& setup, const PdfAssetMap& images,
            const std::map<std::string, std::string>& font_families, const std::atomic<bool>& cancelled,
            std::shared_ptr<PdfImageCache> cache, bool measuring);

    void layout_children(std::span<const PdfHtmlNode> children, const PdfStyle& style, double x, double width);
    void layout_block(const PdfHtmlNode& element, const PdfStyle& parent, double x, double width);
    // What a box holds, by its kind: a list, a table, a flex container or
    // a flow of children; `style` is the element's own.
    void layout_content(const PdfHtmlNode& element, const PdfStyle& style, double x, double width);
    void layout_table(const PdfHtmlNode& table, const PdfStyle& style, double x, double width);
    void layout_flex(const PdfHtmlNode& container, const PdfStyle& style, double x, double width);
    // The width the content takes with no line wrapped, or (minimum) with
    // every line wrapped that can be.
    double content_width(std::span<const PdfHtmlNode> children, const PdfStyle& style, bool minimum);
    // The same for what one element holds, by its kind.
    double element_content_width(const PdfHtmlNode& element, const PdfStyle& style, bool minimum);
    double content_width_of_table(const PdfHtmlNode& table, const PdfStyle& style, bool minimum);
    double content_width_of_flex(const PdfHtmlNode& container, const PdfStyle& style, bool minimum);
    double measure_height(std::span<const PdfHtmlNode> children, const PdfStyle& style, double width);
    double measure_content(const PdfHtmlNode& element, const PdfStyle& style, double width);
    void add_page_furniture();

    bool stopped() const { return error_.has_value(); }
    std::optional<std::string>& error() { return error_; }
    PdfDocumentLayout take_document();
    double content_top() const { return setup_.top; }
    double content_bottom() const;
    double height_used() const { return cursor_.y; }

private:
    void layout_items(const std::vector<PdfInlineItem>& items, const PdfStyle& style, double x, double width);
    void layout_paragraph(const std::vector<PdfInlineItem>& runs, const PdfStyle& style, double x, double width);
    void layout_paragraph_piece(const std::vector<PdfInlineItem>& runs, const PdfStyle& style, double x,
                                double width);
    void layout_image(const PdfHtmlNode& element, const PdfStyle& style, double x, double width);
    void layout_list(const PdfHtmlNode& list, const PdfStyle& style, double x, double width);
    // The items of a container `width` wide, or (intrinsic) of one whose
    // width is being found.
    std::vector<PdfFlexItem> flex_items(const PdfHtmlNode& container, const PdfStyle& style, double width,
                                        bool intrinsic);
    void layout_flex_row(std::vector<PdfFlexItem>& items, const PdfStyle& style, double x, double width);
    void layout_flex_column(std::vector<PdfFlexItem>& items, const PdfStyle& style, double x, double width);
    // Lays one item out with its margin box's top at `top`; a stretched
    // item fills `cross` points. Returns where its margin box ends.
    PdfCursor layout_flex_item(const PdfFlexItem& item, PdfCursor top, double cross, size_t start_slot);
    void layout_flex_item_content(const PdfFlexItem& item, double x, double width);
    double measure_flex_item(const PdfFlexItem& item);
    void collect_inline(std::span<const PdfHtmlNode> children, const std::shared_ptr<const PdfStyle>& style,
                        std::vector<PdfInlineItem>& out);
    double paragraph_width(const std::vector<PdfInlineItem>& runs, const PdfStyle& style, bool minimum);
    std::shared_ptr<_PangoLayout> make_paragraph(const std::vector<PdfInlineItem>& runs, const PdfStyle& style,
                                                 double width);
    std::shared_ptr<_PangoLayout> make_plain_text(const std::string& text, const PdfStyle& style, double width,
                                                  int align);
    int image_index(const std::string& name);
    const PdfLayoutImage* image_at(int index) const;

    // Pagination.
    void place(double height);  // moves to a new page when `height` does not fit
    void new_page();
    void flush_margin();
    void collapse_margin(double margin);
    void request_break();
    bool check_cancelled();
    size_t slot(size_t page) const;
    void insert_ops(size_t page, size_t at, std::vector<PdfDrawOp> ops);
    void emit(PdfDrawOp op);
    void decorate(const PdfStyle& style, double x, double width, PdfCursor start, PdfCursor end, size_t start_slot);
    void emit_markers(double baseline);

    _PangoContext* context_;
    const PdfPageSetup& setup_;
    const PdfAssetMap& images_;
    const std::map<std::string, std::string>& font_families_;
    const std::atomic<bool>& cancelled_;
    std::shared_ptr<PdfImageCache> cache_;
    bool measuring_;

    std::vector<PdfPageOps> pages_;
    PdfCursor cursor_;
    double pending_margin_ = 0;
    bool page_has_content_ = false;
    bool fresh_page_ = false;  // a page begun by a break drops the margin above its first content
    bool break_pending_ = false;
    std::optional<std::string> error_;
    // Markers of list items still waiting for their first line, with the
    // x their right edge ends at; an item whose first line is in a nested
    // list shares that line with the nested item.
    std::vector<std::pair<std::shared_ptr<_PangoLayout>, double>> markers_;
};

// Decoded images shared by a flow and the flows that measure for it, so
// each asset is decoded, and warned about, once.
struct PdfImageCache {
    std::map<std::string, int> index;  // -1 when it failed
    std::vector<PdfLayoutImage> images;
    uint64_t warnings = 0;
    // Content widths of tables and flex containers, minimum or not.
    std::map<std::pair<const PdfHtmlNode*, bool>, double> content_widths;
};

}  // namespace zorv
