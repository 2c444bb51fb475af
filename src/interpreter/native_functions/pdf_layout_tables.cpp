// Tables of the renderer: rows of cells on a column grid, widths shared by
// the cells' natural widths, rows kept whole on a page where they fit.
#include <algorithm>
#include <numeric>

#include "interpreter/native_functions/pdf_layout_flow.hpp"

namespace zorv {

namespace {

// Bounds both a parsed colspan and the total columns of a row, so a large number in the HTML
// cannot inflate the per-column vectors.
constexpr size_t kMaxColumns = 1024;
constexpr double kCellSpacing = 2 * 0.75;  // the separated-borders spacing, 2px

// The node pointer borrows from the HTML tree, which must outlive the grid. Edge indexes run top,
// right, bottom, left, as the accessors below show, and the edges leave out the content size.
struct TableCell {
    const PdfHtmlNode* node = nullptr;
    PdfStyle style;
    size_t column = 0;
    size_t span = 1;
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

struct TableGrid {
    std::vector<TableRow> rows;
    size_t columns = 0;
};

// Reads the digits of colspan and skips other characters. The cap is applied after each digit, so
// a long number settles at 1024 and cannot overflow: "99999" goes 9, 99, 999, 1024, 1024. A
// missing attribute or a zero gives 1.
size_t span_of(const PdfHtmlNode& cell) {
    const std::string* text = pdf_attribute(cell, "colspan");
    if (!text) return 1;
    size_t value = 0;
    for (char c : *text) {
        if (c >= '0' && c <= '9') value = std::min<size_t>(value * 10 + static_cast<size_t>(c - '0'), kMaxColumns);
    }
    return std::max<size_t>(value, 1);
}

// Cells take columns from left to right. A hidden cell takes none, so the next visible cell moves
// into its place, and a hidden row is dropped before it can widen the grid. A row without cells is
// still kept.
void add_row(TableGrid& grid, const PdfHtmlNode& tr, const PdfStyle& parent,
             const std::map<std::string, std::string>& families) {
    TableRow row;
    row.style = compute_pdf_style(parent, tr, families);
    if (row.style.hidden) return;
    size_t column = 0;
    for (const auto& child : tr.children) {
        if (child.is_text || (child.name != "td" && child.name != "th") || column >= kMaxColumns) continue;
        TableCell cell;
        cell.node = &child;
        cell.style = compute_pdf_style(row.style, child, families);
        if (cell.style.hidden) continue;
        cell.column = column;
        // The loop has already skipped cells at or past the limit, so at least one column is left
        // here. At column 1020 a span of 10 is cut to 4.
        cell.span = std::min(span_of(child), kMaxColumns - column);
        column += cell.span;
        row.cells.push_back(std::move(cell));
    }
    grid.columns = std::max(grid.columns, column);
    grid.rows.push_back(std::move(row));
}

// The rows in document order, whether directly in the table or in its
// head, body and foot sections.
TableGrid collect_grid(const PdfHtmlNode& table, const PdfStyle& style,
                       const std::map<std::string, std::string>& families) {
    TableGrid grid;
    for (const auto& child : table.children) {
        if (child.is_text) continue;
        if (child.name == "tr") {
            add_row(grid, child, style, families);
        } else if (child.name == "thead" || child.name == "tbody" || child.name == "tfoot") {
            // Sections add no row of their own, but their style is the parent style of their rows,
            // and a hidden section drops all its rows.
            PdfStyle section = compute_pdf_style(style, child, families);
            if (section.hidden) continue;
            for (const auto& row : child.children)
                if (!row.is_text && row.name == "tr") add_row(grid, row, section, families);
        }
    }
    return grid;
}

double spacing_of(const PdfStyle& style) { return style.border_collapse ? 0 : kCellSpacing; }

}  // namespace

// Both vectors hold one entry per grid column. A set width takes precedence over the preferred one
// wherever the two are read.
struct PdfTableColumns {
    std::vector<double> preferred;
    std::vector<double> fixed;  // negative when the column has no set width
};

namespace {

// Single-column cells are taken first and spanning ones kept for later, since a spanning cell can
// be compared with its columns just when their own widths are final. A set width counts for
// single-column cells alone and includes the cell's padding and borders.
PdfTableColumns column_wishes(PdfFlow& flow, const TableGrid& grid, double width) {
    PdfTableColumns wishes;
    wishes.preferred.assign(grid.columns, 0);
    wishes.fixed.assign(grid.columns, -1);
    std::vector<std::pair<const TableCell*, double>> spanning;
    for (const auto& row : grid.rows) {
        for (const auto& cell : row.cells) {
            double natural = flow.natural_width(cell.node->children, cell.style) + cell.edges_x();
            if (cell.span > 1) {
                spanning.emplace_back(&cell, natural);
                continue;
            }
            wishes.preferred[cell.column] = std::max(wishes.preferred[cell.column], natural);
            if (cell.style.width.set)
                wishes.fixed[cell.column] =
                    std::max(wishes.fixed[cell.column], cell.style.width.resolve(width) + cell.edges_x());
        }
    }
    // A spanning cell wider than its columns widens them evenly.
    for (const auto& [cell, natural] : spanning) {
        double have = 0;
        for (size_t c = cell->column; c < cell->column + cell->span; c++) have += wishes.preferred[c];
        if (natural <= have) continue;
        // With columns of 30 and 50 and a spanning cell of 100, the missing 20 is split into 10
        // each, giving 40 and 60. A later spanning cell then starts from these widened values.
        double extra = (natural - have) / static_cast<double>(cell->span);
        for (size_t c = cell->column; c < cell->column + cell->span; c++) wishes.preferred[c] += extra;
    }
    return wishes;
}

// Set widths first, the rest shared in proportion to the natural widths.
std::vector<double> column_widths(const PdfTableColumns& wishes, double available) {
    // For 500 available, a set width of 100 and preferred widths of 50 and 150, the remaining 400
    // is shared as 100 and 300.
    size_t n = wishes.preferred.size();
    std::vector<double> widths(n, 0);
    double fixed_total = 0, auto_total = 0;
    size_t auto_count = 0;
    for (size_t i = 0; i < n; i++) {
        if (wishes.fixed[i] >= 0) fixed_total += wishes.fixed[i];
        else auto_total += wishes.preferred[i], auto_count++;
    }
    double remaining = available - fixed_total;
    // Set widths are scaled when they do not fit, or when no automatic column can absorb the rest.
    // Two columns set to 200 in 300 shrink to 150 each, and two set to 100 grow to 150. Automatic
    // columns get zero when the set ones overflow.
    if (remaining < 0 || (auto_count == 0 && fixed_total > 0)) {
        double scale = fixed_total > 0 ? std::max(available, 0.0) / fixed_total : 0;
        for (size_t i = 0; i < n; i++) widths[i] = wishes.fixed[i] >= 0 ? wishes.fixed[i] * scale : 0;
        return widths;
    }
    for (size_t i = 0; i < n; i++) {
        if (wishes.fixed[i] >= 0) {
            widths[i] = wishes.fixed[i];
        } else if (auto_total > 0) {
            widths[i] = remaining * wishes.preferred[i] / auto_total;
        } else {
            // Reached when the automatic columns have no natural width at all, where a
            // proportional share would divide by zero. They split the space equally.
            widths[i] = remaining / static_cast<double>(auto_count);
        }
    }
    return widths;
}

}  // namespace

// Sums the column widths and one gap more than there are columns: 40 and 60 with separate borders
// give 100 + 3 * 1.5 = 104.5. The cache is keyed by the node's address, so the tree must stay in
// place while the cache is in use.
double PdfFlow::natural_width_of_table(const PdfHtmlNode& table, const PdfStyle& style) {
    if (auto known = cache_->natural_widths.find(&table); known != cache_->natural_widths.end()) return known->second;
    TableGrid grid = collect_grid(table, style, font_families_);
    PdfTableColumns wishes = column_wishes(*this, grid, 0);
    double total = spacing_of(style) * static_cast<double>(grid.columns + 1);
    for (size_t i = 0; i < grid.columns; i++)
        total += wishes.fixed[i] >= 0 ? wishes.fixed[i] : wishes.preferred[i];
    cache_->natural_widths[&table] = total;
    return total;
}

void PdfFlow::layout_table(const PdfHtmlNode& table, const PdfStyle& style, double x, double width) {
    TableGrid grid = collect_grid(table, style, font_families_);
    if (grid.columns == 0) return;
    const double spacing = spacing_of(style);
    const bool collapse = style.border_collapse;
    double available = std::max(width - spacing * static_cast<double>(grid.columns + 1), 0.0);
    std::vector<double> widths = column_widths(column_wishes(*this, grid, available), available);
    // Entry i is the left edge of column i, and the extra last entry lies one gap past the right
    // edge of the final column. With x 0, gap 1.5 and widths 100 and 50 the entries are 1.5, 103
    // and 154.5, so a cell spanning both is 154.5 - 1.5 - 1.5 = 151.5 wide, inner gap included.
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
        // The height is found ahead so the row can be placed as a whole. In a measuring pass this
        // is skipped, and the height comes from where the cells end.
        if (!measuring_) {
            for (const auto& cell : row.cells) {
                double inner = std::max(cell_width(cell) - cell.edges_x(), 1.0);
                double height = measure_height(cell.node->children, cell.style, inner) + cell.top_edge() +
                                cell.bottom_edge();
                if (cell.style.height.set) height = std::max(height, cell.style.height.resolve(0) + cell.top_edge() + cell.bottom_edge());
                row_height = std::max(row_height, height);
            }
            if (row.style.height.set) row_height = std::max(row_height, row.style.height.resolve(0));
        }
        // A row moves whole to the next page unless it is taller than a page.
        place(std::min(row_height, page_height));
        if (error_) return;
        // Taken after place, which may have moved to another page, and before a cell moves the
        // cursor.
        PdfCursor start = cursor_;
        size_t start_slot = slot(start.page);
        PdfCursor end = start;
        end.y += row_height;
        for (const auto& cell : row.cells) {
            // Cells lie side by side, so each starts again from the row's start. Clearing the
            // pending margin keeps the previous cell's last margin out of this one.
            cursor_ = start;
            page_has_content_ = true;
            pending_margin_ = 0;
            double inner = std::max(cell_width(cell) - cell.edges_x(), 1.0);
            cursor_.y += cell.top_edge();
            layout_children(cell.node->children, cell.style, cell_x(cell) + cell.style.border[3].width + cell.style.padding[3], inner);
            flush_margin();
            cursor_.y += cell.bottom_edge();
            // The set height is measured from start.y, which has a meaning on the starting page
            // alone, so a cell that ran onto another page keeps its own end.
            if (cell.style.height.set && cursor_.page == start.page)
                cursor_.y = std::max(cursor_.y, start.y + cell.style.height.resolve(0) + cell.top_edge() + cell.bottom_edge());
            end = std::max(end, cursor_);
            if (error_) return;
        }
        cursor_ = end;
        pending_margin_ = 0;
        // Boxes are drawn in a second pass because the row's end is known after its last cell, and
        // a short cell must fill the full row height.
        for (const auto& cell : row.cells) {
            double cx = cell_x(cell), cw = cell_width(cell);
            PdfCursor cell_start = start, cell_end = end;
            if (collapse) {
                // Collapsed borders sit centred on the grid lines, where
                // neighbours' borders fall on each other.
                cx -= cell.style.border[3].width / 2;
                // With a left border of 2 and a right one of 4, the box moves 1 to the left and
                // grows by 3, so its right edge goes out by 2, half the right border.
                cw += (cell.style.border[3].width + cell.style.border[1].width) / 2;
                cell_start.y -= cell.style.border[0].width / 2;
                cell_end.y += cell.style.border[2].width / 2;
            }
            decorate(cell.style, cx, cw, cell_start, cell_end, start_slot);
        }
        if (row.style.background) {
            // Copies the background alone into a fresh style, so the row's own borders are not
            // passed on. The area runs from the first column's left edge to the last one's right
            // edge.
            PdfStyle fill;
            fill.background = row.style.background;
            decorate(fill, left[0], left[grid.columns] - spacing - left[0], start, end, start_slot);
        }
        cursor_.y += spacing;
    }
}

}  // namespace zorv
