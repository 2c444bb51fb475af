// Flex containers of the renderer: one line of items, side by side in a
// row or stacked in a column. Items never wrap and never grow; a row too
// wide for its container shrinks its items.
#include <algorithm>

#include "interpreter/native_functions/pdf/layout_flow.hpp"

namespace zorv {

// One item of a flex container: an element child, or a text child that
// gets an anonymous box of the container's inherited style.
struct PdfFlexItem {
    const PdfHtmlNode* node = nullptr;
    PdfStyle style;
    double width = 0;    // the border box
    double minimum = 0;  // the narrowest border box its content allows
    double x = 0;        // the border box's left edge
    double height = 0;   // the margin box, measured before a row is placed

    double margin_x() const { return style.margin[3] + style.margin[1]; }
    double top_edge() const { return style.border[0].width + style.padding[0]; }
    double bottom_edge() const { return style.border[2].width + style.padding[2]; }
    double inner_width() const { return std::max(width - style.horizontal_edges(), 1.0); }
};

namespace {

// Widths and margins beyond any page are cut to this, so that sums and
// products of them stay finite.
constexpr double kWidest = 1e6;

double bounded(double value) { return std::clamp(value, -kWidest, kWidest); }

double outer_width(const std::vector<PdfFlexItem>& items) {
    double total = 0;
    for (const auto& item : items) total += item.width + item.margin_x();
    return total;
}

// Takes what overflows `room` from the items in proportion to their
// widths, none below its minimum; when even the minimums overflow they
// are scaled down alike, so nothing runs off the page.
void shrink_to_fit(std::vector<PdfFlexItem>& items, double room) {
    std::vector<bool> frozen(items.size(), false);
    for (size_t round = 0; round <= items.size(); round++) {
        double overflow = outer_width(items) - room;
        double weights = 0;
        for (size_t i = 0; i < items.size(); i++)
            if (!frozen[i]) weights += items[i].width;
        if (overflow <= 0.01 || weights <= 0) break;
        for (size_t i = 0; i < items.size(); i++) {
            if (frozen[i]) continue;
            double shrunk = items[i].width - overflow * items[i].width / weights;
            if (shrunk <= items[i].minimum) shrunk = items[i].minimum, frozen[i] = true;
            items[i].width = shrunk;
        }
    }
    double margins = 0, widths = 0;
    for (const auto& item : items) margins += item.margin_x(), widths += item.width;
    if (widths + margins <= room + 0.01 || widths <= 0) return;
    double scale = std::max(room - margins, 0.0) / widths;
    for (auto& item : items) item.width *= scale;
}

// The offset of the first item and the extra space between items that
// justify-content gives `free` points.
std::pair<double, double> justify_spacing(PdfJustify justify, double free, size_t count) {
    double n = static_cast<double>(count);
    switch (justify) {
        case PdfJustify::end: return {free, 0};
        case PdfJustify::center: return {free / 2, 0};
        case PdfJustify::space_between: return {0, count > 1 ? free / (n - 1) : 0};
        case PdfJustify::space_around: return {free / n / 2, free / n};
        case PdfJustify::space_evenly: return {free / (n + 1), free / (n + 1)};
        case PdfJustify::start: break;
    }
    return {0, 0};
}

PdfJustify mirrored(PdfJustify justify) {
    if (justify == PdfJustify::start) return PdfJustify::end;
    if (justify == PdfJustify::end) return PdfJustify::start;
    return justify;
}

}  // namespace

std::vector<PdfFlexItem> PdfFlow::flex_items(const PdfHtmlNode& container, const PdfStyle& style, double width,
                                             bool intrinsic) {
    std::vector<PdfFlexItem> items;
    for (const auto& child : container.children) {
        if (check_cancelled()) break;
        PdfFlexItem item;
        item.node = &child;
        double content = 0, least = 0;
        if (child.is_text) {
            if (is_pdf_blank_text(child.text)) continue;
            item.style = inherited_pdf_style(style);
            content = content_width(std::span(&child, 1), item.style, false);
            least = content_width(std::span(&child, 1), item.style, true);
        } else {
            item.style = compute_pdf_style(style, child, font_families_);
            if (item.style.hidden) continue;
            item.style.resolve_percentages(width);
            content = element_content_width(child, item.style, false);
            least = element_content_width(child, item.style, true);
        }
        // A set width is the item's size, and it may shrink down to its
        // content's minimum; measuring content alone, a percentage of the
        // unknown container counts as no width.
        if (item.style.width.set && !(intrinsic && item.style.width.percent)) {
            content = item.style.width.resolve(width);
            least = std::min(least, content);
        }
        for (double& margin : item.style.margin) margin = bounded(margin);
        item.width = bounded(item.style.clamp_width(content, width));
        item.minimum = std::min(bounded(item.style.clamp_width(least, width)), item.width);
        items.push_back(std::move(item));
    }
    return items;
}

double PdfFlow::content_width_of_flex(const PdfHtmlNode& container, const PdfStyle& style, bool minimum) {
    auto key = std::make_pair(&container, minimum);
    if (auto known = cache_->content_widths.find(key); known != cache_->content_widths.end()) return known->second;
    auto items = flex_items(container, style, 0, true);
    double total = 0;
    for (const auto& item : items) {
        double one = (minimum ? item.minimum : item.width) + std::max(item.margin_x(), 0.0);
        total = style.flex_column ? std::max(total, one) : total + one;
    }
    if (!style.flex_column && items.size() > 1)
        total += bounded(style.column_gap.resolve(0)) * static_cast<double>(items.size() - 1);
    total = bounded(total);
    cache_->content_widths[key] = total;
    return total;
}

void PdfFlow::layout_flex(const PdfHtmlNode& container, const PdfStyle& style, double x, double width) {
    auto items = flex_items(container, style, width, false);
    if (items.empty() || error_) return;
    if (style.flex_reverse) std::reverse(items.begin(), items.end());
    if (style.flex_column) layout_flex_column(items, style, x, width);
    else layout_flex_row(items, style, x, width);
}

void PdfFlow::layout_flex_row(std::vector<PdfFlexItem>& items, const PdfStyle& style, double x, double width) {
    // Gaps wider than the container would push items off the page.
    const double count = static_cast<double>(items.size() - 1);
    const double gap = count > 0 ? std::min(style.column_gap.resolve(width), width / count) : 0;
    const double gaps = gap * count;
    shrink_to_fit(items, std::max(width - gaps, 0.0));
    const double free = std::max(width - gaps - outer_width(items), 0.0);
    // Auto margins take the free space first; justify-content gets what
    // they leave, which is then nothing.
    size_t autos = 0;
    for (const auto& item : items) autos += item.style.margin_auto[3] + item.style.margin_auto[1];
    const double auto_share = autos > 0 ? free / static_cast<double>(autos) : 0;
    PdfJustify justify = style.flex_reverse ? mirrored(style.justify) : style.justify;
    auto [offset, between] = autos > 0 ? std::pair{0.0, 0.0} : justify_spacing(justify, free, items.size());
    double at = x + offset;
    for (auto& item : items) {
        at += item.style.margin[3] + (item.style.margin_auto[3] ? auto_share : 0);
        item.x = at;
        at += item.width + item.style.margin[1] + (item.style.margin_auto[1] ? auto_share : 0) + gap + between;
    }
    // The line is as tall as its tallest item, or as the container's set height.
    double cross = style.least_height();
    if (!measuring_)
        for (auto& item : items) cross = std::max(cross, item.height = measure_flex_item(item));
    // The row moves whole to the next page unless it is taller than a page.
    place(std::min(cross, content_bottom() - content_top()));
    if (error_) return;
    const PdfCursor start = cursor_;
    const size_t start_slot = slot(start.page);
    PdfCursor end = start;
    for (const auto& item : items) {
        if (error_ || check_cancelled()) return;
        PdfCursor top = start;
        double slack = std::max(cross - item.height, 0.0);
        if (style.align == PdfAlign::center) top.y += slack / 2;
        else if (style.align == PdfAlign::end) top.y += slack;
        bool stretch = style.align == PdfAlign::stretch && !item.style.height.set;
        end = std::max(end, layout_flex_item(item, top, stretch ? cross : 0, start_slot));
    }
    cursor_ = end;
    pending_margin_ = 0;
}

void PdfFlow::layout_flex_column(std::vector<PdfFlexItem>& items, const PdfStyle& style, double x, double width) {
    // A percentage row gap refers to the container's height, which is
    // not known before its items are laid out: it counts as none.
    const double gap = bounded(style.row_gap.resolve(0));
    bool first = true;
    for (auto& item : items) {
        if (error_ || check_cancelled()) return;
        const PdfStyle& s = item.style;
        double room = std::max(width - item.margin_x(), 0.0);
        bool auto_left = s.margin_auto[3], auto_right = s.margin_auto[1];
        if (style.align == PdfAlign::stretch && !s.width.set && !auto_left && !auto_right)
            item.width = s.clamp_width(room - s.horizontal_edges(), width);
        item.width = std::min(item.width, room);
        double slack = room - item.width;
        double shift = 0;
        if (auto_left && auto_right) shift = slack / 2;
        else if (auto_left) shift = slack;
        else if (!auto_right && style.align == PdfAlign::center) shift = slack / 2;
        else if (!auto_right && style.align == PdfAlign::end) shift = slack;
        item.x = x + s.margin[3] + shift;
        if (!first) cursor_.y += gap;
        first = false;
        // Stacked items break pages as blocks do; items side by side cannot.
        if (s.break_before) request_break();
        place(std::min(s.margin[0] + item.top_edge() + s.font_size * 1.2, content_bottom() - content_top()));
        if (error_) return;
        cursor_ = layout_flex_item(item, cursor_, 0, slot(cursor_.page));
        pending_margin_ = 0;
        if (s.break_after) request_break();
    }
}

void PdfFlow::layout_flex_item_content(const PdfFlexItem& item, double x, double width) {
    const PdfHtmlNode& node = *item.node;
    if (node.is_text) {
        layout_children(std::span(&node, 1), item.style, x, width);
    } else if (node.name == "img") {
        // The item's box already has the image's size and margins.
        PdfStyle image = item.style;
        std::fill(std::begin(image.margin), std::end(image.margin), 0.0);
        image.width = PdfLength{true, false, width};
        image.min_width = image.max_width = PdfLength{};
        layout_image(node, image, x, width);
    } else {
        layout_content(node, item.style, x, width);
    }
}

PdfCursor PdfFlow::layout_flex_item(const PdfFlexItem& item, PdfCursor top, double cross, size_t start_slot) {
    const PdfStyle& s = item.style;
    cursor_ = top;
    cursor_.y += s.margin[0];
    page_has_content_ = true;
    pending_margin_ = 0;
    // A break asked for inside one item must not move the next one.
    break_pending_ = false;
    const PdfCursor box_start = cursor_;
    cursor_.y += item.top_edge();
    layout_flex_item_content(item, item.x + s.border[3].width + s.padding[3], item.inner_width());
    flush_margin();
    cursor_.y += item.bottom_edge();
    if (cursor_.page == box_start.page) {
        cursor_.y = std::max(cursor_.y, box_start.y + s.least_height() + item.top_edge() + item.bottom_edge());
        if (cross > 0) cursor_.y = std::max(cursor_.y, top.y + cross - s.margin[2]);
    }
    decorate(s, item.x, item.width, box_start, cursor_, start_slot);
    PdfCursor end = cursor_;
    end.y += s.margin[2];
    break_pending_ = false;
    return end;
}

double PdfFlow::measure_flex_item(const PdfFlexItem& item) {
    PdfFlow measure(context_, setup_, images_, font_families_, cancelled_, cache_, true);
    measure.layout_flex_item_content(item, 0, item.inner_width());
    measure.flush_margin();
    if (measure.error_ && !error_) error_ = measure.error_;
    const PdfStyle& s = item.style;
    double box = std::max(measure.cursor_.y, s.least_height()) + item.top_edge() + item.bottom_edge();
    return box + s.margin[0] + s.margin[2];
}

}  // namespace zorv
