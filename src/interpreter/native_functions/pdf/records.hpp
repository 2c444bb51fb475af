#pragma once
// The records that pass between the stages of the PDF natives: checked
// options and assets, the HTML tree, the render job and its output, and
// the functions each stage offers the next.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

// Names the writer and its version and the renderer profile; the producer
// of every document and the renderer_version of every result.
inline constexpr std::string_view kPdfRendererVersion = "cairo-1.16.0 zorv-pdf-profile/2";
inline constexpr std::string_view kPdfApiVersion = "zorv.pdf.html/v1";
inline constexpr std::string_view kPdfDefaultTitle = "Zorv business document";

struct PdfRenderOptions {
    float page_width_mm = 210.0f;
    float page_height_mm = 297.0f;
    float margin_top_mm = 12.0f;
    float margin_right_mm = 12.0f;
    float margin_bottom_mm = 12.0f;
    float margin_left_mm = 12.0f;
    bool show_page_numbers = false;
    std::optional<std::string> header_text;
    std::optional<std::string> footer_text;
    std::string title{kPdfDefaultTitle};
    uint64_t max_output_bytes = 33554432;
    std::chrono::milliseconds timeout{10000};
};

// Asset name to bytes, in ascending byte order of the names.
using PdfAssetMap = std::map<std::string, std::vector<uint8_t>>;

struct PdfAssets {
    PdfAssetMap images;
    PdfAssetMap fonts;
};

// One node of the checked HTML: text (references decoded) or an element
// with lower-case name, sorted attributes and its children.
struct PdfHtmlNode {
    bool is_text = true;
    std::string text;  // text nodes
    std::string name;  // elements
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<PdfHtmlNode> children;
};

// What the renderer thread owns for one document. `cancelled` is set when
// the caller stops waiting, so the layout can stop between boxes and pages.
struct PdfRenderJob {
    std::string html;  // normalized
    PdfRenderOptions options;
    PdfAssetMap images;
    PdfAssetMap fonts;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

struct PdfRenderOutput {
    std::vector<uint8_t> pdf;
    std::vector<std::string> warnings;  // "renderer_warning", or one naming a style property left unhonoured
    uint64_t pages = 0;
    uint64_t warning_count = 0;
    float page_width_mm = 0;
    float page_height_mm = 0;
};

// ---- options and the result record (pdf.cpp, options.cpp, thread.cpp)

// The entries of a Dict or FixedDict, values copied, or "{label} must be a
// dictionary".
Result<std::vector<std::pair<std::string, Value>>, std::string> read_dictionary_argument(const Value& value,
                                                                                          std::string_view label);

// The options' entries checked and read, with the option rules' order and
// messages (options.cpp).
Result<PdfRenderOptions, std::string> read_pdf_render_options(
    const std::vector<std::pair<std::string, Value>>& options);

// The "zorv.pdf.html/v1" dictionary of a finished render; `pdf_bytes` only
// when asked for (thread.cpp).
Value build_pdf_result_record(PdfRenderOutput output, std::string_view input_sha256,
                              std::chrono::nanoseconds duration, bool include_pdf_bytes);

// The image and font checks of one asset's bytes (asset_checks.cpp).
Status<std::string> check_pdf_image_asset(std::span<const uint8_t> bytes);
Status<std::string> check_pdf_font_asset(std::span<const uint8_t> bytes);

// Renders on a thread of its own under the deadline and the process-wide
// limit of four renders (thread.cpp).
Result<PdfRenderOutput, std::string> run_pdf_renderer_thread(PdfRenderJob job);

// ---- input policy and the HTML tree (policy.cpp, html.cpp, tables.cpp)

// Whether the text of a style attribute may be kept.
bool is_allowed_pdf_style(std::string_view style);

// One CSS declaration of an allowed style attribute: the property lower
// case, the value trimmed and otherwise as written.
struct PdfStyleDeclaration {
    std::string property;
    std::string value;
};
std::vector<PdfStyleDeclaration> parse_pdf_style(std::string_view style);

// The assets argument checked and collected, in the order and with the
// messages of the asset rules.
Result<PdfAssets, std::string> collect_pdf_assets(const Value& assets);

// Raw HTML: 1..1048576 bytes, no NUL.
Status<std::string> check_pdf_raw_html(std::string_view html);

// The checked tree of an HTML text; the renderer reads normalized HTML
// back with it.
Result<std::vector<PdfHtmlNode>, std::string> parse_pdf_html_tree(std::string_view html,
                                                                  const std::set<std::string>& image_names);
// The canonical text of an HTML document, or the first fault's message.
Result<std::string, std::string> normalize_pdf_html(std::string_view html, const std::set<std::string>& image_names);

// ---- the renderer (render.cpp and its layout files)

// Lays out, writes, reads back, stamps the identifier and checks the final
// bytes; runs on the renderer thread.
Result<PdfRenderOutput, std::string> render_html_to_pdf(const PdfRenderJob& job);

}  // namespace zorv
