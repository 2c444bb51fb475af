#pragma once
// The renderer's page model: the HTML tree laid out into pages of drawing
// operations. Layout measures text with pango; only the painter knows cairo.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "images/image_buffer.hpp"
#include "interpreter/native_functions/pdf/records.hpp"
#include "support/result.hpp"

struct _PangoContext;
struct _PangoLayout;

namespace zorv {

struct PdfColor {
    double r = 0, g = 0, b = 0, a = 1;
};

// One thing to draw on a page, in points from the page's top-left corner.
struct PdfDrawOp {
    enum class Kind { text_line, text_block, fill_rect, stroke_line, image };
    Kind kind = Kind::fill_rect;
    double x = 0, y = 0, w = 0, h = 0;  // a stroke runs from (x, y) to (x + w, y + h)
    PdfColor color;
    double line_width = 0;
    int dash = 0;  // 0 solid, 1 dashed, 2 dotted
    std::shared_ptr<_PangoLayout> layout;  // text: a line at baseline y, or a block with its top at y
    int line_index = 0;
    size_t image = 0;  // index into PdfDocumentLayout::images
};

struct PdfPageOps {
    std::vector<PdfDrawOp> ops;
};

// A decoded image asset; `jpeg` keeps the original bytes of a JPEG so the
// writer can embed them as they are.
struct PdfLayoutImage {
    PixelBuffer pixels;
    const std::vector<uint8_t>* jpeg = nullptr;
};

struct PdfDocumentLayout {
    std::vector<PdfPageOps> pages;
    std::vector<PdfLayoutImage> images;
    uint64_t warnings = 0;
    std::vector<std::string> ignored_properties;  // one warning each, naming it
};

// Page size and margins in points, and the page furniture.
struct PdfPageSetup {
    double width = 0, height = 0;
    double top = 0, right = 0, bottom = 0, left = 0;
    bool show_page_numbers = false;
    std::optional<std::string> header_text;
    std::optional<std::string> footer_text;
};

inline constexpr size_t kPdfPageLimit = 256;
inline constexpr double kPointsPerMm = 72.0 / 25.4;

PdfPageSetup pdf_page_setup(const PdfRenderOptions& options);

// The allowed style properties a document sets that its layout cannot
// honour, each named once, in name order.
std::vector<std::string> ignored_pdf_style_properties(const std::vector<PdfHtmlNode>& roots);

// Lays the tree out. `font_families` maps font asset names to the family
// names the font files declare. Stops early when `cancelled` is set or the
// page limit is passed.
Result<PdfDocumentLayout, std::string> layout_pdf_document(const std::vector<PdfHtmlNode>& roots, _PangoContext* context,
                                                           const PdfPageSetup& setup, const PdfAssetMap& images,
                                                           const std::map<std::string, std::string>& font_families,
                                                           const std::atomic<bool>& cancelled);

}  // namespace zorv

namespace zorv {

// The renderer after the HTML is read back into a tree (render.cpp).
Result<PdfRenderOutput, std::string> render_pdf_tree(const PdfRenderJob& job, const std::vector<PdfHtmlNode>& roots);

}  // namespace zorv
