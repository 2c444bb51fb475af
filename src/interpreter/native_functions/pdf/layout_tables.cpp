// Tables of the renderer: rows of cells on a column grid, widths shared by
// the cells' natural widths, rows kept whole on a page where they fit.
#include <algorithm>
#include <numeric>

#include "interpreter/native_functions/pdf/layout_flow.hpp"

namespace zorv {

namespace {

// Caps a single colspan and, in add_row, the columns of a whole row, so the per-column vectors
// built from a grid hold at most 1024 entries.
constexpr size_t kMaxColumns = 1024;
// Counted once before the first column and once after each column, so three columns use 4 * 1.5 =
// 6 of the table's width. A collapsed table uses 0 instead, see spacing_of.
constexpr double kCellSpacing = 2 * 0.75;  // the separated-borders spacing, 2px

// One td or th with its place on the column grid. `node` points into the HTML tree and owns
// nothing, so the tree must outlive the grid.
struct TableCell {
    const PdfHtmlNode* node = nullptr;
    PdfStyle style;
    size_t column = 0;
    size_t span = 1;
    // Sides are indexed 0 top, 1 right, 2 bottom, 3 left. The three helpers give what padding and
    // border add around the content, and layout_table must add them back wherever it works from an
    // inner size.
    double edges_x() const {
        return style.padding[1] + style.padding[3] + style.border[1].width + style.border[3].width;
    }
    double top_edge() const { return style.padding[0] + style.border[0].width; }
    double bottom_edge() const { return style.padding[2] + style.border[2].width; }
};

struct TableRow {
    PdfStyle style;
    std::vector<TableCell> cells;
};

// `columns` is the column count of the widest row. A shorter row just has no cells for its last
// columns.
struct TableGrid {
    std::vector<TableRow> rows;
    size_t columns = 0;
};

size_t span_of(const PdfHtmlNode& cell) {
    const std::string* text = pdf_attribute(cell, "colspan");
    if (!text) return 1;
    size_t value = 0;
    for (char c : *text) {
        // Clamping after each digit keeps a long number from overflowing: the largest value before
        // a clamp is 1024 * 10 + 9 = 10249.
        if (c >= '0' && c <= '9') value = std::min<size_t>(value * 10 + static_cast<size_t>(c - '0'), kMaxColumns);
    }
    // A colspan of 0, an empty one or one without digits counts as 1, so a cell covers at least
    // one column and spread has no zero to divide by.
    return std::max<size_t>(value, 1);
}

// Percent padding of cells refers to `base`, the table's width. A cell
// without a vertical-align of its own takes its row's, and a row its
// section's (`section_align`).
void add_row(TableGrid& grid, const PdfHtmlNode& tr, const PdfStyle& parent,
             const std::map<std::string, std::string>& families, double base, PdfVerticalAlign section_align) {
    TableRow row;
    row.style = compute_pdf_style(parent, tr, families);
    if (row.style.hidden) return;
    // Has to come before the cells are read, because they copy the row's alignment below.
    if (row.style.vertical_align == PdfVerticalAlign::unset) row.style.vertical_align = section_align;
    size_t column = 0;
    for (const auto& child : tr.children) {
        if (child.is_text || (child.name != "td" && child.name != "th") || column >= kMaxColumns) continue;
        TableCell cell;
        cell.node = &child;
        cell.style = compute_pdf_style(row.style, child, families);
        // Skipped before `column` moves on, so a hidden cell leaves no gap and the next cell takes
        // its column.
        if (cell.style.hidden) continue;
        cell.style.resolve_percentages(base);
        if (cell.style.vertical_align == PdfVerticalAlign::unset) cell.style.vertical_align = row.style.vertical_align;
        cell.column = column;
        // Clips a span at the column limit: a colspan of 10 starting at column 1020 becomes 4. The
        // loop's check that `column` is below the limit keeps the result at 1 or more.
        cell.span = std::min(span_of(child), kMaxColumns - column);
        column += cell.span;
        row.cells.push_back(std::move(cell));
    }
    // A row without cells is still added. It does not widen the grid, but it can have a set height
    // or a background of its own.
    grid.columns = std::max(grid.columns, column);
    grid.rows.push_back(std::move(row));
}

// The rows in document order, whether directly in the table or in its
// head, body and foot sections.
TableGrid collect_grid(const PdfHtmlNode& table, const PdfStyle& style,
                       const std::map<std::string, std::string>& families, double base) {
    TableGrid grid;
    for (const auto& child : table.children) {
        if (child.is_text) continue;
        if (child.name == "tr") {
            // A row directly in the table has no section to take an alignment from. If row and
            // cell stay unset, layout_table applies no shift and the content starts at the top.
            add_row(grid, child, style, families, base, PdfVerticalAlign::unset);
        } else if (child.name == "thead" || child.name == "tbody" || child.name == "tfoot") {
            PdfStyle section = compute_pdf_style(style, child, families);
            if (section.hidden) continue;
            for (const auto& row : child.children)
                if (!row.is_text && row.name == "tr")
                    add_row(grid, row, section, families, base, section.vertical_align);
        }
    }
    return grid;
}

// The 0 for collapsed borders also switches off the gap above the first row and the gaps between
// rows.
double spacing_of(const PdfStyle& style) { return style.border_collapse ? 0 : kCellSpacing; }

}  // namespace

// The three vectors run in parallel, one entry per grid column. Widths here are outer widths, with
// the cells' padding and borders included.
struct PdfTableColumns {
    std::vector<double> minimum;    // the narrowest each column can be
    std::vector<double> preferred;  // its width with no line wrapped
    std::vector<double> fixed;      // a set width, or negative
};

namespace {

// Widens the columns a spanning cell covers, evenly, until it fits.
void spread(std::vector<double>& widths, size_t first, size_t span, double needed) {
    // For example, columns of 30 and 50 under a cell that needs 100 lack 20, so both grow by 10 to
    // 40 and 60. Columns that already suffice are left as they are, so a spanning cell can widen
    // columns but not narrow them.
    double have = 0;
    for (size_t c = first; c < first + span; c++) have += widths[c];
    if (needed <= have) return;
    double extra = (needed - have) / static_cast<double>(span);
    for (size_t c = first; c < first + span; c++) widths[c] += extra;
}

// Works in two passes: cells of one column set the widths first, then spanning cells add just what
// is still missing. In the other order a spanning cell would widen columns that their own cells
// were about to widen anyway.
PdfTableColumns column_wishes(PdfFlow& flow, const TableGrid& grid, double width) {
    PdfTableColumns wishes;
    wishes.minimum.assign(grid.columns, 0);
    wishes.preferred.assign(grid.columns, 0);
    wishes.fixed.assign(grid.columns, -1);
    struct Spanning {
        // Points into `grid`, which is const here, so the address holds until the second pass.
        const TableCell* cell;
        double minimum, preferred;
    };
    std::vector<Spanning> spanning;
    for (const auto& row : grid.rows) {
        for (const auto& cell : row.cells) {
            double minimum = flow.element_content_width(*cell.node, cell.style, true) + cell.edges_x();
            double preferred =
                std::max(flow.element_content_width(*cell.node, cell.style, false) + cell.edges_x(), minimum);
            // Put aside before the set width is looked at, so a width set on a spanning cell fixes
            // no column.
            if (cell.span > 1) {
                spanning.push_back({&cell, minimum, preferred});
                continue;
            }
            wishes.minimum[cell.column] = std::max(wishes.minimum[cell.column], minimum);
            wishes.preferred[cell.column] = std::max(wishes.preferred[cell.column], preferred);
            // The set width is for the content, so the edges are added: 60 with 4 of padding and
            // border fixes the column at 64. Among several cells of a column the widest wins.
            if (cell.style.width.set)
                wishes.fixed[cell.column] =
                    std::max(wishes.fixed[cell.column], cell.style.width.resolve(width) + cell.edges_x());
        }
    }
    for (const auto& wide : spanning) {
        spread(wishes.minimum, wide.cell->column, wide.cell->span, wide.minimum);
        spread(wishes.preferred, wide.cell->column, wide.cell->span, wide.preferred);
    }
    for (size_t i = 0; i < grid.columns; i++) {
        // Done after the spanning cells, which may have raised the minimum. A set width of 20 over
        // a minimum of 35 becomes 35, while -1 stays as the mark for no set width.
        if (wishes.fixed[i] >= 0) wishes.fixed[i] = std::max(wishes.fixed[i], wishes.minimum[i]);
    }
    return wishes;
}

// Each column gets at least its minimum; what is left goes to the columns
// in proportion to how much wider they would like to be.
std::vector<double> column_widths(const PdfTableColumns& wishes, double available) {
    size_t n = wishes.preferred.size();
    std::vector<double> low(n), high(n);
    for (size_t i = 0; i < n; i++) {
        // A fixed column gets the same low and high value, so the sharing in the last branch adds
        // nothing to it.
        bool fixed = wishes.fixed[i] >= 0;
        low[i] = fixed ? wishes.fixed[i] : wishes.minimum[i];
        high[i] = fixed ? wishes.fixed[i] : wishes.preferred[i];
    }
    double low_total = std::accumulate(low.begin(), low.end(), 0.0);
    double high_total = std::accumulate(high.begin(), high.end(), 0.0);
    std::vector<double> widths(n, 0);
    // When even the low widths do not fit, the columns shrink by one factor, set widths included:
    // 200 needed with 150 available scales by 0.75. The zero test avoids 0 / 0 when no column has
    // a width.
    if (low_total >= available) {
        double scale = low_total > 0 ? std::max(available, 0.0) / low_total : 0;
        for (size_t i = 0; i < n; i++) widths[i] = low[i] * scale;
        return widths;
    }
    if (high_total <= available) {
        // Room to spare: the columns without a set width share it.
        double free_total = 0;
        // Extra room is shared in proportion to the preferred widths. Columns preferring 50 and
        // 150 with 300 available have 100 to share and become 75 and 225.
        for (size_t i = 0; i < n; i++)
            if (wishes.fixed[i] < 0) free_total += high[i];
        double extra = available - high_total;
        size_t free_count = 0;
        for (size_t i = 0; i < n; i++) free_count += wishes.fixed[i] < 0;
        for (size_t i = 0; i < n; i++) {
            widths[i] = high[i];
            if (wishes.fixed[i] >= 0) continue;
            // If the free columns all prefer 0 they share equally. `free_count` is at least 1
            // here, because the column at hand is one of them.
            widths[i] += free_total > 0 ? extra * high[i] / free_total : extra / static_cast<double>(free_count);
        }
        // With nothing but set widths the table is still filled: two columns fixed at 100 with 300
        // available become 150 each.
        if (free_count == 0 && high_total > 0)
            for (size_t i = 0; i < n; i++) widths[i] = high[i] * available / high_total;
        return widths;
    }
    double spare = available - low_total;
    // Above 0 at this point, since the low total is below `available` and the high total above it.
    // Lows of 20 and 40, highs of 60 and 140 and 130 available give 70 / 140, so each column gets
    // half its wish: 40 and 90.
    double wanted = high_total - low_total;
    for (size_t i = 0; i < n; i++) widths[i] = low[i] + spare * (high[i] - low[i]) / wanted;
    return widths;
}

}  // namespace

double PdfFlow::content_width_of_table(const PdfHtmlNode& table, const PdfStyle& style, bool minimum) {
    // The key is the node's address and the flag, without the style, so one node has to be asked
    // with the same style as long as the cache lives.
    auto key = std::make_pair(&table, minimum);
    if (auto known = cache_->content_widths.find(key); known != cache_->content_widths.end()) return known->second;
    // No table width is known yet when the natural width is asked for, so percentages get a base
    // of 0 here and in column_wishes.
    TableGrid grid = collect_grid(table, style, font_families_, 0);
    PdfTableColumns wishes = column_wishes(*this, grid, 0);
    double total = spacing_of(style) * static_cast<double>(grid.columns + 1);
    for (size_t i = 0; i < grid.columns; i++) {
        // A set width counts the same for the minimum and the preferred total.
        if (wishes.fixed[i] >= 0) total += wishes.fixed[i];
        else total += minimum ? wishes.minimum[i] : wishes.preferred[i];
    }
    cache_->content_widths[key] = total;
    return total;
}

void PdfFlow::layout_table(const PdfHtmlNode& table, const PdfStyle& style, double x, double width) {
    TableGrid grid = collect_grid(table, style, font_families_, width);
    if (grid.columns == 0) return;
    const double spacing = spacing_of(style);
    const bool collapse = style.border_collapse;
    double available = std::max(width - spacing * static_cast<double>(grid.columns + 1), 0.0);
    std::vector<double> widths = column_widths(column_wishes(*this, grid, available), available);
    // Has one entry more than there are columns, so a cell's right end can be read from the column
    // after it. With x 0, spacing 1.5 and widths 40 and 60 it holds 1.5, 43 and 104.5, and a cell
    // over both is 104.5 - 1.5 - 1.5 = 101.5 wide, inner gap included.
    std::vector<double> left(grid.columns + 1, x + spacing);
    for (size_t i = 0; i < grid.columns; i++) left[i + 1] = left[i] + widths[i] + spacing;
    const double page_height = content_bottom() - content_top();
    if (spacing > 0) {
        place(spacing);
        cursor_.y += spacing;
    }
    for (const auto& row : grid.rows) {
        if (error_ || check_cancelled()) return;
        auto cell_x = [&](const TableCell& cell) { return left[cell.column]; };
        auto cell_width = [&](const TableCell& cell) { return left[cell.column + cell.span] - spacing - left[cell.column]; };
        double row_height = 0;
        std::vector<double> heights(row.cells.size(), 0);
        // While the flow is itself measuring, the heights stay 0, so no cell is shifted and the
        // row ends where its deepest cell leaves the cursor.
        if (!measuring_) {
            for (size_t i = 0; i < row.cells.size(); i++) {
                const TableCell& cell = row.cells[i];
                // The same formula is used for the real layout below. They must agree, or lines
                // would wrap differently from what was measured. The floor of 1 covers columns
                // narrower than their padding and borders.
                double inner = std::max(cell_width(cell) - cell.edges_x(), 1.0);
                double measured = measure_content(*cell.node, cell.style, inner) + cell.top_edge() +
                                  cell.bottom_edge();
                double height = measured;
                if (cell.style.height.set) height = std::max(height, cell.style.height.resolve(0) + cell.top_edge() + cell.bottom_edge());
                // Content sits by vertical-align within the row, set height included.
                heights[i] = measured;
                row_height = std::max(row_height, height);
            }
            if (row.style.height.set) row_height = std::max(row_height, row.style.height.resolve(0));
        }
        // A row moves whole to the next page unless it is taller than a page.
        place(std::min(row_height, page_height));
        if (error_) return;
        // Taken after place, which may have moved on to another page. The slot is taken before any
        // cell is laid out, and the row's decorations are all given this one position.
        PdfCursor start = cursor_;
        size_t start_slot = slot(start.page);
        PdfCursor end = start;
        end.y += row_height;
        for (size_t i = 0; i < row.cells.size(); i++) {
            const TableCell& cell = row.cells[i];
            // Cells stand side by side, so each one restarts at the row's start, and the margin
            // left pending by the cell before it is dropped.
            cursor_ = start;
            page_has_content_ = true;
            pending_margin_ = 0;
            double inner = std::max(cell_width(cell) - cell.edges_x(), 1.0);
            // A row taller than a page flows over pages: its cells start at the top.
            double slack = row_height <= page_height ? row_height - heights[i] : 0;
            // In a row 50 high, a cell measured at 20 has a slack of 30: middle moves it down 15,
            // bottom 30.
            if (cell.style.vertical_align == PdfVerticalAlign::middle) cursor_.y += slack / 2;
            else if (cell.style.vertical_align == PdfVerticalAlign::bottom) cursor_.y += slack;
            cursor_.y += cell.top_edge();
            layout_content(*cell.node, cell.style, cell_x(cell) + cell.style.border[3].width + cell.style.padding[3], inner);
            flush_margin();
            cursor_.y += cell.bottom_edge();
            // Heights are compared just on the page where the row began, since a y on a later page
            // is not measured from the same start.
            if (cell.style.height.set && cursor_.page == start.page)
                cursor_.y = std::max(cursor_.y, start.y + cell.style.height.resolve(0) + cell.top_edge() + cell.bottom_edge());
            end = std::max(end, cursor_);
            if (error_) return;
        }
        cursor_ = end;
        pending_margin_ = 0;
        // A loop of its own, because `end` is final only after the last cell is laid out. This way
        // backgrounds and borders of a row reach the same bottom however short a cell's content
        // is.
        for (const auto& cell : row.cells) {
            double cx = cell_x(cell), cw = cell_width(cell);
            PdfCursor cell_start = start, cell_end = end;
            if (collapse) {
                // Collapsed borders sit centred on the grid lines, where
                // neighbours' borders fall on each other.
                cx -= cell.style.border[3].width / 2;
                // With a left border of 2 and a right one of 4 the box grows by 3: 1 on the left,
                // where it was just moved, and 2 on the right.
                cw += (cell.style.border[3].width + cell.style.border[1].width) / 2;
                cell_start.y -= cell.style.border[0].width / 2;
                cell_end.y += cell.style.border[2].width / 2;
            }
            decorate(cell.style, cx, cw, cell_start, cell_end, start_slot);
        }
        if (row.style.background) {
            // A fresh style that carries the background alone, so the row's own borders are not
            // drawn with it. The box runs from the first column to the last and covers the gaps
            // between cells, but not the outer ones.
            PdfStyle fill;
            fill.background = row.style.background;
            decorate(fill, left[0], left[grid.columns] - spacing - left[0], start, end, start_slot);
        }
        cursor_.y += spacing;
    }
}

}  // namespace zorv
