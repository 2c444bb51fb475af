// The renderer: layout, painting on a cairo PDF surface, read-back through
// qpdf, the document identifier and the checks of the final bytes.
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <exception>

#include "interpreter/native_functions/pdf/fonts.hpp"
#include "interpreter/native_functions/pdf/layout.hpp"
#include "interpreter/native_functions/pdf/records.hpp"
#include "files/private_publish.hpp"

namespace zorv {

namespace {

// A pango context measuring in points, unhinted, so the shapes measured
// are the shapes the PDF gets.
class PangoSession {
public:
    // A font map of its own, not Pango's shared default, so the configuration set here reaches no
    // other user of Pango in the process. The FreeType type is asked for because the
    // PANGO_FC_FONT_MAP cast needs a fontconfig-based map.
    explicit PangoSession(FcConfig* config) {
        map_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map_), config);
        context_ = pango_font_map_create_context(map_);
        // At 72 units per inch a font size in points equals the same number of cairo units, and
        // the PDF surface counts in points. At 96, 12-point text would come out 16 points high.
        pango_cairo_context_set_resolution(context_, 72.0);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(context_, options);
        cairo_font_options_destroy(options);
        // With rounding on, glyph advances could snap to whole units, here whole points, and the
        // error would add up along a line.
        pango_context_set_round_glyph_positions(context_, FALSE);
    }
    ~PangoSession() {
        g_object_unref(context_);
        g_object_unref(map_);
    }
    // A copy would drop the same two references a second time in its destructor.
    PangoSession(const PangoSession&) = delete;
    PangoSession& operator=(const PangoSession&) = delete;
    PangoContext* context() const { return context_; }

private:
    PangoFontMap* map_ = nullptr;
    PangoContext* context_ = nullptr;
};

// Called by cairo as it produces output, up to and including cairo_surface_finish, so the vector
// behind `closure` must outlive the surface's last write.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// A cairo surface of the decoded pixels; a JPEG keeps its own bytes so the
// PDF embeds them instead of the pixels.
cairo_surface_t* image_surface(const PdfLayoutImage& image) {
    const PixelBuffer& pixels = image.pixels;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pixels.width),
                                                          static_cast<int>(pixels.height));
    // A failed surface is still returned, never null; paint_op checks its status and leaves the
    // image out.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
    // Direct pixel access has to sit between this flush and the mark_dirty call below, or cairo
    // may work from stale contents.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (uint32_t y = 0; y < pixels.height; y++) {
        // The stride is in bytes and may be wider than the pixels, so rows are found by byte
        // offset. The product is taken in size_t to keep tall images from overflowing int.
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
        for (uint32_t x = 0; x < pixels.width; x++) {
            uint8_t rgba[4];
            read_rgba8(pixels, x, y, rgba);
            uint32_t a = rgba[3];
            // ARGB32 holds colours already multiplied by alpha. Adding 127 rounds to the nearest
            // value: c = 100 with a = 129 gives 13027 / 255 = 51, where plain division would give
            // 50.
            auto premultiply = [a](uint32_t c) { return (c * a + 127) / 255; };
            // The format is defined on the native 32-bit word with alpha in the top byte, so
            // shifts are right on either byte order.
            row[x] = (a << 24) | (premultiply(rgba[0]) << 16) | (premultiply(rgba[1]) << 8) | premultiply(rgba[2]);
        }
    }
    cairo_surface_mark_dirty(surface);
    if (image.jpeg) {
        // Cairo keeps the pointer without copying, so the surface gets its own heap copy, which
        // the callback deletes when cairo lets go of it.
        auto* copy = new std::vector<uint8_t>(*image.jpeg);
        cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, copy->data(), copy->size(),
                                    [](void* held) { delete static_cast<std::vector<uint8_t>*>(held); }, copy);
    }
    return surface;
}

void set_color(cairo_t* cr, const PdfColor& color) { cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a); }

// Draws one operation at its place on the current page. `surfaces` is a cache with one slot per
// entry of `images`, filled at an image's first use and reused on later pages; write_pages creates
// it and frees it.
void paint_op(cairo_t* cr, const PdfDrawOp& op, std::vector<cairo_surface_t*>& surfaces,
              const std::vector<PdfLayoutImage>& images) {
    switch (op.kind) {
        case PdfDrawOp::Kind::text_line:
            cairo_set_source_rgb(cr, 0, 0, 0);
            // For a single line the current point is the left end of the baseline, not the top of
            // the text.
            cairo_move_to(cr, op.x, op.y);
            pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(op.layout.get(), op.line_index));
            break;
        case PdfDrawOp::Kind::text_block:
            cairo_set_source_rgb(cr, 0, 0, 0);
            // For a whole layout the current point is its top left corner, unlike the single line
            // above.
            cairo_move_to(cr, op.x, op.y);
            pango_cairo_show_layout(cr, op.layout.get());
            break;
        case PdfDrawOp::Kind::fill_rect:
            set_color(cr, op.color);
            cairo_rectangle(cr, op.x, op.y, op.w, op.h);
            cairo_fill(cr);
            break;
        case PdfDrawOp::Kind::stroke_line: {
            set_color(cr, op.color);
            cairo_set_line_width(cr, op.line_width);
            // Dashes and gaps are equally long and scale with the line: at width 0.5, dash 1 gives
            // 1.5 on and 1.5 off, and other non-zero values give 0.5 and 0.5. With dash 0 a count
            // of zero is passed below, which makes the line solid.
            double dash[2] = {op.line_width * (op.dash == 1 ? 3 : 1), op.line_width * (op.dash == 1 ? 3 : 1)};
            cairo_set_dash(cr, dash, op.dash == 0 ? 0 : 2, 0);
            cairo_move_to(cr, op.x, op.y);
            // The width and height act as the offset to the end point, so a horizontal line has h
            // = 0.
            cairo_line_to(cr, op.x + op.w, op.y + op.h);
            cairo_stroke(cr);
            // The context serves the whole document, so a dash left set would carry over to later
            // strokes. Colour and line width need no reset, since the operations that use them set
            // them first.
            cairo_set_dash(cr, nullptr, 0, 0);
            break;
        }
        case PdfDrawOp::Kind::image: {
            // An index past the images is skipped; the check also covers `surfaces`, which has the
            // same length.
            if (op.image >= images.size()) break;
            if (!surfaces[op.image]) surfaces[op.image] = image_surface(images[op.image]);
            cairo_surface_t* surface = surfaces[op.image];
            // Using a failed surface as a source would put the context itself into an error state,
            // and cairo would then ignore the drawing that follows.
            if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) break;
            const PixelBuffer& pixels = images[op.image].pixels;
            cairo_save(cr);
            // The clip is set before the transform, while the box is still in page units, and
            // keeps pixels softened by scaling inside it.
            cairo_rectangle(cr, op.x, op.y, op.w, op.h);
            cairo_clip(cr);
            cairo_translate(cr, op.x, op.y);
            // Maps image pixels to the box, each axis on its own: 400 pixels across a box 100
            // points wide scale by 0.25. The translation comes first so that the image's origin
            // lands on the box's corner.
            cairo_scale(cr, op.w / pixels.width, op.h / pixels.height);
            cairo_set_source_surface(cr, surface, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_paint(cr);
            cairo_restore(cr);
            break;
        }
    }
}

// The writer's first output: every page painted, title and creator set.
Result<std::vector<uint8_t>, std::string> write_pages(const PdfDocumentLayout& layout, const PdfPageSetup& setup,
                                                      const std::string& title, const std::atomic<bool>& cancelled) {
    std::vector<uint8_t> bytes;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_bytes, &bytes, setup.width, setup.height);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Zorv");
    cairo_t* cr = cairo_create(surface);
    std::vector<cairo_surface_t*> surfaces(layout.images.size(), nullptr);
    bool stopped = false;
    for (const auto& page : layout.pages) {
        // The flag is set by the caller that stopped waiting and guards no other data, so relaxed
        // order is enough. A page already begun is painted to its end.
        if (cancelled.load(std::memory_order_relaxed)) {
            stopped = true;
            break;
        }
        for (const auto& op : page.ops) paint_op(cr, op, surfaces, layout.images);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes the rest of the document through append_bytes, so `bytes` is complete only
    // after this call. The status is read afterwards to include errors from that last output, and
    // before the surface is destroyed.
    cairo_surface_finish(surface);
    cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    // Runs on the stopped path too, which is why the loop above breaks instead of returning. Slots
    // of images that were never painted are still null.
    for (cairo_surface_t* image : surfaces)
        if (image) cairo_surface_destroy(image);
    if (stopped) return fail(std::string("pdf render deadline exceeded"));
    if (status != CAIRO_STATUS_SUCCESS)
        return fail(std::string("pdf renderer could not write the document: ") + cairo_status_to_string(status));
    return bytes;
}

// Collects the writer's output in a buffer reserved at the saved length.
class VectorPipeline : public Pipeline {
public:
    // The null successor makes this the end of the chain. `out` is held by reference and must
    // outlive the pipeline.
    explicit VectorPipeline(std::vector<uint8_t>& out) : Pipeline("zorv pdf output", nullptr), out_(out) {}
    void write(unsigned char const* data, size_t length) override { out_.insert(out_.end(), data, data + length); }
    void finish() override {}

private:
    std::vector<uint8_t>& out_;
};

// Puts the identifier into the written trailer: the writer always makes
// its own. The trailer follows the cross-reference table, so no offset moves.
bool splice_identifier(std::vector<uint8_t>& pdf, const std::string& digest) {
    // The view points into `pdf` and is dead once bytes are erased, so the positions are all found
    // first. A false return therefore leaves the bytes unchanged.
    std::string_view text(reinterpret_cast<const char*>(pdf.data()), pdf.size());
    // Searched from the end, because the same word may occur earlier in the document's contents.
    size_t trailer = text.rfind("trailer");
    if (trailer == std::string_view::npos) return false;
    size_t id = text.find("/ID [", trailer);
    if (id == std::string_view::npos) return false;
    size_t close = text.find(']', id);
    if (close == std::string_view::npos) return false;
    std::string entry = "/ID [(" + digest + ") (" + digest + ")]";
    // The range runs from the slash of /ID up to and including the closing bracket, as `entry`
    // brings its own bracket.
    pdf.erase(pdf.begin() + static_cast<std::ptrdiff_t>(id), pdf.begin() + static_cast<std::ptrdiff_t>(close + 1));
    pdf.insert(pdf.begin() + static_cast<std::ptrdiff_t>(id), entry.begin(), entry.end());
    return true;
}

// Reads the saved bytes back with recovery off, sets the producer and the
// identifier, and writes the document again.
Result<std::vector<uint8_t>, std::string> finalize_document(const std::vector<uint8_t>& saved,
                                                            const std::string& digest) {
    QPDF pdf;
    try {
        // With recovery off, a damaged cross-reference table is an error instead of being rebuilt
        // silently.
        pdf.setAttemptRecovery(false);
        pdf.setSuppressWarnings(true);
        // QPDF reads from this memory without copying it and loads objects when needed, so `saved`
        // must stay alive and unchanged until the writer is done.
        pdf.processMemoryFile("rendered document", reinterpret_cast<const char*>(saved.data()), saved.size());
        // The result is not used; the call walks the page tree now, so a broken one is reported as
        // unreadable and not as a failure to finalize.
        pdf.getAllPages();
    } catch (const std::exception&) {
        return fail(std::string("pdf renderer produced an unreadable document"));
    }
    try {
        QPDFObjectHandle trailer = pdf.getTrailer();
        QPDFObjectHandle info = trailer.getKey("/Info");
        if (!info.isDictionary()) {
            // The trailer must refer to the information dictionary indirectly, so a new one is
            // made an object of its own.
            info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
            trailer.replaceKey("/Info", info);
        }
        info.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString(std::string(kPdfRendererVersion)));
        QPDFObjectHandle id = QPDFObjectHandle::newArray();
        id.appendItem(QPDFObjectHandle::newString(digest));
        id.appendItem(QPDFObjectHandle::newString(digest));
        trailer.replaceKey("/ID", id);
        std::vector<uint8_t> out;
        out.reserve(saved.size());
        VectorPipeline pipe(out);
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&pipe);
        // The writer's identifier then comes from the content, not from the time of the run.
        writer.setDeterministicID(true);
        writer.write();
        // Can only happen after write(), when the buffer holds the whole trailer.
        if (!splice_identifier(out, digest)) return fail(std::string("pdf renderer could not finalize document"));
        return out;
    } catch (const std::exception&) {
        return fail(std::string("pdf renderer could not finalize document"));
    }
}

}  // namespace

// Takes the tree through fonts, layout, painting and finalizing, then checks the final bytes. The
// first stage to fail ends the render, and its message is passed on as it is.
Result<PdfRenderOutput, std::string> render_pdf_tree(const PdfRenderJob& job, const std::vector<PdfHtmlNode>& roots) {
    auto fonts = PdfFontSet::prepare(job.fonts);
    if (!fonts) return fail(std::move(fonts).error());
    const PdfPageSetup setup = pdf_page_setup(job.options);
    uint64_t pages = 0;
    uint64_t warnings = (*fonts)->warnings();
    std::vector<std::string> ignored;
    std::vector<uint8_t> saved;
    {
        // The session uses the font set's configuration, so `fonts` is declared outside this
        // block. The layout is declared after the session and so is destroyed before it.
        PangoSession session((*fonts)->config());
        auto layout = layout_pdf_document(roots, session.context(), setup, job.images, (*fonts)->families(),
                                          *job.cancelled);
        if (!layout) return fail(std::move(layout).error());
        pages = layout->pages.size();
        if (pages == 0) return fail(std::string("pdf renderer produced no pages"));
        // Exactly kPdfPageLimit pages are allowed; a longer document is refused before a page is
        // painted.
        if (pages > kPdfPageLimit)
            return fail("pdf output page limit of " + std::to_string(kPdfPageLimit) + " exceeded");
        warnings += layout->warnings;
        ignored = std::move(layout->ignored_properties);
        auto written = write_pages(*layout, setup, job.options.title, *job.cancelled);
        if (!written) return fail(std::move(written).error());
        saved = std::move(written).value();
    }
    // The identifier hashes the normalized HTML alone, so the same HTML with other images or
    // options gets the same one.
    auto final_bytes = finalize_document(saved, sha256_hex(job.html));
    saved = {};
    if (!final_bytes) return fail(std::move(final_bytes).error());
    std::vector<uint8_t>& pdf = final_bytes.value();
    // The limit applies to the finished file, not to cairo's first output, and a file of exactly
    // that size passes.
    if (pdf.size() > job.options.max_output_bytes) return fail(std::string("pdf output byte limit exceeded"));
    if (pdf.size() < 5 || std::string_view(reinterpret_cast<const char*>(pdf.data()), 5) != "%PDF-")
        return fail(std::string("pdf renderer produced an invalid header"));
    PdfRenderOutput output;
    output.pdf = std::move(pdf);
    output.pages = pages;
    // Counted warnings become identical plain entries, followed by one entry per ignored property:
    // 2 warnings and 1 ignored property make 3 entries and a warning_count of 3.
    output.warnings.assign(warnings, "renderer_warning");
    for (const std::string& property : ignored)
        output.warnings.push_back("renderer_warning: style property '" + property + "' is ignored");
    output.warning_count = output.warnings.size();
    output.page_width_mm = job.options.page_width_mm;
    output.page_height_mm = job.options.page_height_mm;
    return output;
}

// The job carries text, not a tree, so the normalized HTML is parsed again here, with the names of
// the job's images for the parser's checks.
Result<PdfRenderOutput, std::string> render_html_to_pdf(const PdfRenderJob& job) {
    std::set<std::string> image_names;
    for (const auto& entry : job.images) image_names.insert(entry.first);
    auto roots = parse_pdf_html_tree(job.html, image_names);
    if (!roots) return fail(std::move(roots).error());
    return render_pdf_tree(job, *roots);
}

}  // namespace zorv
