// The renderer's block flow: blocks, paragraphs shaped by pango, lists,
// images and page breaks, placed page by page as drawing operations.
#include "interpreter/native_functions/pdf/layout.hpp"

#include <pango/pango.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>

#include "images/image_codec.hpp"
#include "interpreter/native_functions/pdf/layout_flow.hpp"

namespace zorv {

namespace {

constexpr double kFurnitureFontSize = 9.0;

// Takes over the one reference that pango_layout_new hands out and drops it when the last holder
// goes. The operations for a paragraph's lines all share one layout this way.
std::shared_ptr<_PangoLayout> hold_layout(PangoLayout* layout) {
    return std::shared_ptr<_PangoLayout>(layout, [](PangoLayout* held) { g_object_unref(held); });
}

// The caller owns the result and must free it. Pango wants sizes in units of 1/PANGO_SCALE point,
// so 10.5 points becomes 10752.
PangoFontDescription* font_of(const PdfStyle& style) {
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, style.font_family.c_str());
    pango_font_description_set_size(font, static_cast<gint>(std::lround(style.font_size * PANGO_SCALE)));
    pango_font_description_set_weight(font, static_cast<PangoWeight>(style.font_weight));
    pango_font_description_set_style(font, style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return font;
}

guint16 channel16(double value) { return static_cast<guint16>(std::lround(std::clamp(value, 0.0, 1.0) * 65535)); }

// `start` and `end` are byte offsets into the UTF-8 text, the end exclusive. The list owns the
// attribute once it is inserted, so callers must not free it.
void add_attribute(PangoAttrList* list, PangoAttribute* attribute, size_t start, size_t end) {
    attribute->start_index = static_cast<guint>(start);
    attribute->end_index = static_cast<guint>(end);
    pango_attr_list_insert(list, attribute);
}

// The pango attributes of one run of text.
void add_run_attributes(PangoAttrList* list, const PdfStyle& style, size_t start, size_t end) {
    PangoFontDescription* font = font_of(style);
    add_attribute(list, pango_attr_font_desc_new(font), start, end);
    // The attribute holds its own copy of the description, so this one has to be freed here.
    pango_font_description_free(font);
    const PdfColor& c = style.color;
    add_attribute(list, pango_attr_foreground_new(channel16(c.r), channel16(c.g), channel16(c.b)), start, end);
    if (c.a < 1) add_attribute(list, pango_attr_foreground_alpha_new(channel16(c.a)), start, end);
    if (style.underline) add_attribute(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), start, end);
    if (style.line_through) add_attribute(list, pango_attr_strikethrough_new(TRUE), start, end);
    if (style.background) {
        const PdfColor& b = *style.background;
        add_attribute(list, pango_attr_background_new(channel16(b.r), channel16(b.g), channel16(b.b)), start, end);
    }
}

// A no-break space is not in this list (in UTF-8 it is two other bytes), so it survives collapsing
// and keeps a text from counting as blank.
bool is_collapsible_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Appends a run's text under its white-space rule; `space_before` carries
// the collapsing state from run to run.
void append_run_text(std::string& out, std::string_view text, PdfWhiteSpace mode, bool& space_before) {
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        // Line ends are unified first: the CR of a CR LF pair is dropped and a lone CR becomes LF,
        // so "a\r\nb" and "a\rb" read the same under every mode.
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') continue;
            c = '\n';
        }
        bool keep_all = mode == PdfWhiteSpace::pre || mode == PdfWhiteSpace::pre_wrap;
        if (keep_all || (mode == PdfWhiteSpace::pre_line && c == '\n')) {
            out.push_back(c);
            // Only a kept newline swallows the collapsible spaces after it. Spaces kept under pre
            // or pre_wrap leave the state false, so a following normal run can still add its own
            // space.
            space_before = c == '\n';
            continue;
        }
        if (is_collapsible_space(c)) {
            // The first space of a stretch is written and the rest are dropped, even across runs:
            // "a " followed by " b" gives "a b".
            if (!space_before) out.push_back(' ');
            space_before = true;
            continue;
        }
        out.push_back(c);
        space_before = false;
    }
}

// Pango stops wrapping paragraphs of a few hundred kilobytes and wraps a
// long unbroken word in quadratic time, so long paragraphs are shaped in
// pieces: cut at white space past 64 KiB, and inside words past 4 KiB.
constexpr size_t kParagraphPiece = 65536;
constexpr size_t kWordPiece = 4096;

bool is_wrap_space(char c) { return c == ' ' || c == '\n' || c == '\t'; }

// `used` counts the bytes since the last cut and `word` those since the last white space. Both
// carry on from run to run, so a long word made of several styled runs is cut too. Each piece is
// later shaped as a paragraph of its own, so a cut also starts a new line. There is at least one
// piece in the result, even for no runs.
std::vector<std::vector<PdfInlineItem>> split_long_paragraph(const std::vector<PdfInlineItem>& runs) {
    std::vector<std::vector<PdfInlineItem>> pieces(1);
    size_t used = 0;
    size_t word = 0;
    // Copies the run's kind and style with a slice of its text. Empty slices are skipped, so a cut
    // at the very end of a run leaves no empty item behind.
    auto add = [&](const PdfInlineItem& run, size_t from, size_t to) {
        if (to <= from) return;
        PdfInlineItem part = run;
        part.text = run.text.substr(from, to - from);
        pieces.back().push_back(std::move(part));
    };
    for (const auto& run : runs) {
        // The run before may have passed the limit with no white space to cut at; the piece then
        // ends between the two runs.
        if (used >= kParagraphPiece) {
            pieces.emplace_back();
            used = 0;
        }
        const std::string& text = run.text;
        size_t start = 0;
        size_t last_space = std::string::npos;
        for (size_t i = 0; i < text.size(); i++) {
            used++;
            if (is_wrap_space(text[i])) {
                last_space = i;
                word = 0;
            } else {
                word++;
            }
            // True when the next byte does not continue a UTF-8 character (continuation bytes look
            // like 10xxxxxx). Cutting a word anywhere else would leave invalid text in both
            // pieces.
            bool boundary = i + 1 >= text.size() || (static_cast<unsigned char>(text[i + 1]) & 0xc0) != 0x80;
            size_t cut = std::string::npos;
            if (word >= kWordPiece && boundary) {
                cut = i + 1;
                // White space before `start` belongs to a piece already closed, so only a space
                // after the last cut will do. The cut falls behind the space, which stays in the
                // earlier piece.
                word = 0;
            } else if (used >= kParagraphPiece && last_space != std::string::npos && last_space >= start) {
                cut = last_space + 1;
            }
            if (cut == std::string::npos) continue;
            add(run, start, cut);
            pieces.emplace_back();
            // The bytes scanned beyond the cut already count for the new piece. With the limit
            // reached at byte 65535 and the last space at 65530, the cut is 65531 and the new
            // count starts at 5. After a cut inside a word it is 0.
            used = i + 1 - cut;
            start = cut;
        }
        add(run, start, text.size());
        // A line break carries no text, so the call above adds nothing for it and the item is
        // passed on whole.
        if (run.kind == PdfInlineItem::Kind::line_break) pieces.back().push_back(run);
    }
    return pieces;
}

// Text under nowrap or pre gets no layout width, so its lines end only at newlines, and
// make_paragraph sets no alignment for it either.
bool wraps(PdfWhiteSpace mode) { return mode != PdfWhiteSpace::nowrap && mode != PdfWhiteSpace::pre; }


// farbfeld: the magic, width and height as 32-bit big-endian numbers, then
// 16-bit big-endian RGBA samples.
Result<PixelBuffer, std::string> decode_farbfeld(const std::vector<uint8_t>& bytes) {
    // Each byte is widened to 32 bits before the shift; as a plain int, a top byte of 0x80 or more
    // would run into the sign bit. The caller must make sure that four bytes follow `at`.
    auto be32 = [&](size_t at) {
        return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) |
               uint32_t{bytes[at + 3]};
    };
    // The header is 8 bytes of magic and two 4-byte numbers. This check also keeps the reads at 8
    // and 12 in range and the subtraction below from wrapping.
    if (bytes.size() < 16) return fail(std::string("truncated farbfeld image"));
    auto pixels = allocate_pixels(be32(8), be32(12), 4, 16);
    if (!pixels) return pixels;
    // Compares sample counts rather than byte counts, so nothing is multiplied. A 2 by 1 image has
    // 8 samples and needs 16 bytes after the header; extra bytes are ignored.
    if ((bytes.size() - 16) / 2 < pixels->samples.size()) return fail(std::string("truncated farbfeld image"));
    for (size_t i = 0; i < pixels->samples.size(); i++)
        pixels->samples[i] = static_cast<uint16_t>((bytes[16 + 2 * i] << 8) | bytes[17 + 2 * i]);
    return pixels;
}

// The formats stb reads that the codecs do not: Radiance HDR and binary PNM.
Result<PixelBuffer, std::string> decode_with_stb(const std::vector<uint8_t>& bytes) {
    int width = 0, height = 0, channels = 0;
    // The final 4 makes stb deliver RGBA whatever the file holds, so the sample count matches the
    // buffer below; `channels` only receives the file's own number.
    stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (!data) return fail(std::string("no decoder for this image"));
    auto pixels = allocate_pixels(static_cast<uint64_t>(width), static_cast<uint64_t>(height), 4, 8);
    if (pixels)
        for (size_t i = 0; i < pixels->samples.size(); i++) pixels->samples[i] = data[i];
    // Reached whether or not the buffer could be allocated, so stb's memory is released in both
    // cases and a failed allocation is returned as the error.
    stbi_image_free(data);
    return pixels;
}

// The decoder is chosen by the leading bytes alone, never by the asset's name. Whatever matches no
// signature is left to stb, which fails if it cannot read it either.
Result<PixelBuffer, std::string> decode_image_asset(const std::vector<uint8_t>& bytes) {
    // Checks the length before comparing, so short input simply does not match. The cast matters
    // where char is signed: 0x89 would otherwise be negative and never equal the byte 137.
    auto starts = [&](std::string_view prefix, size_t at = 0) {
        if (bytes.size() < at + prefix.size()) return false;
        return std::equal(prefix.begin(), prefix.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
    };
    if (starts("\x89PNG\r\n\x1a\n")) return decode_png(bytes);
    if (starts("\xff\xd8\xff")) return decode_jpeg(bytes);
    if (starts("GIF87a") || starts("GIF89a")) return decode_gif(bytes);
    // RIFF is a container for other formats too, so the form type after the 4-byte size has to say
    // WEBP.
    if (starts("RIFF") && starts("WEBP", 8)) return decode_webp(bytes);
    // Both signatures contain a zero byte, so their length is given; built from the bare literal,
    // the view would end at that byte. MM marks big-endian files and II little-endian ones.
    if (starts(std::string_view("MM\0*", 4)) || starts(std::string_view("II*\0", 4))) return decode_tiff(bytes);
    if (starts("BM")) return decode_bmp(bytes);
    if (starts("farbfeld")) return decode_farbfeld(bytes);
    return decode_with_stb(bytes);
}

}  // namespace

// Empty text counts as blank.
bool is_pdf_blank_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return is_collapsible_space(c); });
}

PdfPageSetup pdf_page_setup(const PdfRenderOptions& options) {
    PdfPageSetup setup;
    setup.width = options.page_width_mm * kPointsPerMm;
    setup.height = options.page_height_mm * kPointsPerMm;
    setup.top = options.margin_top_mm * kPointsPerMm;
    setup.right = options.margin_right_mm * kPointsPerMm;
    setup.bottom = options.margin_bottom_mm * kPointsPerMm;
    setup.left = options.margin_left_mm * kPointsPerMm;
    setup.show_page_numbers = options.show_page_numbers;
    setup.header_text = options.header_text;
    setup.footer_text = options.footer_text;
    return setup;
}

PdfFlow::PdfFlow(_PangoContext* context, const PdfPageSetup& setup, const PdfAssetMap& images,
                 const std::map<std::string, std::string>& font_families, const std::atomic<bool>& cancelled,
                 std::shared_ptr<PdfImageCache> cache, bool measuring)
    : context_(context),
      setup_(setup),
      images_(images),
      font_families_(font_families),
      cancelled_(cancelled),
      cache_(std::move(cache)),
      measuring_(measuring) {
    // There is always a first page, so the cursor has a page to stand on from the start.
    pages_.emplace_back();
    // A measuring flow starts at 0, so its final cursor position is the height of what it laid
    // out.
    cursor_.y = measuring ? 0 : setup.top;
}

// A measuring flow has no page end, so nothing in it breaks. Otherwise at least one point of room
// remains even if the margins overlap: height 100, top 60 and bottom 50 give 61, not 50.
double PdfFlow::content_bottom() const {
    if (measuring_) return std::numeric_limits<double>::infinity();
    return std::max(setup_.height - setup_.bottom, setup_.top + 1);
}

// Returns true for any recorded error, not just a cancelled render, and never replaces an earlier
// one. Layout steps test `error_` and return early, which is how a stop unwinds the recursion.
bool PdfFlow::check_cancelled() {
    if (!error_ && cancelled_.load(std::memory_order_relaxed)) error_ = "pdf render deadline exceeded";
    return error_.has_value();
}

// On a cancelled render or at the page limit the cursor stays where it was and only `error_` is
// set, so callers must check it before they draw.
void PdfFlow::new_page() {
    if (check_cancelled()) return;
    // A page is appended only when the cursor stands on the last one; from an earlier page it
    // moves on to the page that already exists.
    if (cursor_.page + 1 >= pages_.size()) {
        if (pages_.size() >= kPdfPageLimit) {
            error_ = "pdf output page limit of " + std::to_string(kPdfPageLimit) + " exceeded";
            return;
        }
        pages_.emplace_back();
    }
    cursor_.page++;
    cursor_.y = setup_.top;
    page_has_content_ = false;
    fresh_page_ = true;
    pending_margin_ = 0;
}

// The pending margin is dropped at the top of a page begun by new_page, so a paragraph carried
// over starts right at the top margin. It is cleared either way and so can't be applied twice.
void PdfFlow::flush_margin() {
    if (!fresh_page_ || page_has_content_) cursor_.y += pending_margin_;
    pending_margin_ = 0;
}

// Adjoining vertical margins share the larger one instead of adding up: 12 after 8 leaves 12.
// Nothing moves until flush_margin.
void PdfFlow::collapse_margin(double margin) { pending_margin_ = std::max(pending_margin_, margin); }

// The break waits for the next place call. Several requests in a row therefore make one break, and
// a request after the last content makes no blank page.
void PdfFlow::request_break() { break_pending_ = true; }

// Makes room for something `height` tall and must be called before it is drawn. It does not move
// the cursor past the item; the caller adds the height afterwards. The order counts: a requested
// break comes first, then the margin, then the test whether the item fits.
void PdfFlow::place(double height) {
    if (break_pending_) {
        break_pending_ = false;
        // The request is used up even on an empty page, where breaking would leave a blank one,
        // and in a measuring flow, which has no pages to break.
        if (page_has_content_ && !measuring_) new_page();
    }
    flush_margin();
    // An item taller than a page is left on a page that is still empty, since another page would
    // not help. The 0.01 absorbs rounding: with the bottom at 800, an item of 12 at 790 moves on,
    // while one ending at 800.005 stays.
    if (!measuring_ && page_has_content_ && cursor_.y + height > content_bottom() + 0.01) new_page();
    page_has_content_ = true;
}

// The position the next operation on this page will take. Remembered before a box's content is
// laid out, it lets decorate put the background beneath that content later.
size_t PdfFlow::slot(size_t page) const { return page < pages_.size() ? pages_[page].ops.size() : 0; }

// A measuring flow drops its operations here, so the layout code runs the same way whether it
// draws or only measures.
void PdfFlow::emit(PdfDrawOp op) {
    if (measuring_ || error_ || cursor_.page >= pages_.size()) return;
    pages_[cursor_.page].ops.push_back(std::move(op));
}

// Inserting moves only the operations from `at` on, so a smaller slot remembered for an enclosing
// box stays right: after an insertion at 5 for the inner box, the outer box's slot 3 still comes
// before both.
void PdfFlow::insert_ops(size_t page, size_t at, std::vector<PdfDrawOp> ops) {
    if (measuring_ || page >= pages_.size()) return;
    auto& list = pages_[page].ops;
    at = std::min(at, list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(ops.begin()),
                std::make_move_iterator(ops.end()));
}

// Background and borders of a box from `start` to `end`, one slice per
// page, drawn beneath what the box holds.
void PdfFlow::decorate(const PdfStyle& style, double x, double width, PdfCursor start, PdfCursor end,
                       size_t start_slot) {
    if (measuring_ || !style.decorated()) return;
    for (size_t page = start.page; page <= end.page && page < pages_.size(); page++) {
        double y0 = page == start.page ? start.y : setup_.top;
        double y1 = page == end.page ? end.y : content_bottom();
        // A slice without height, as when the box ends exactly at the top of a page, draws
        // nothing.
        if (y1 <= y0) continue;
        std::vector<PdfDrawOp> ops;
        if (style.background) {
            PdfDrawOp fill;
            fill.kind = PdfDrawOp::Kind::fill_rect;
            fill.x = x, fill.y = y0, fill.w = width, fill.h = y1 - y0;
            fill.color = *style.background;
            ops.push_back(fill);
        }
        // A line is stroked around its centre, so callers move it inwards by half its width to
        // keep it within the box. A 2 point top border of a box at 100 runs at 101 and covers 100
        // to 102.
        auto stroke = [&](const PdfBorderSide& side, double sx, double sy, double w, double h) {
            if (side.width <= 0) return;
            PdfDrawOp line;
            line.kind = PdfDrawOp::Kind::stroke_line;
            line.x = sx, line.y = sy, line.w = w, line.h = h;
            line.color = side.color;
            line.line_width = side.width;
            line.dash = side.dash;
            ops.push_back(line);
        };
        const auto& b = style.border;
        // Sides are numbered top, right, bottom, left. A box split over pages has its top border
        // on the first page and its bottom border on the last, while the side borders run down
        // every slice.
        if (page == start.page) stroke(b[0], x, y0 + b[0].width / 2, width, 0);
        if (page == end.page) stroke(b[2], x, y1 - b[2].width / 2, width, 0);
        stroke(b[3], x + b[3].width / 2, y0, 0, y1 - y0);
        stroke(b[1], x + width - b[1].width / 2, y0, 0, y1 - y0);
        // On a later page the slice goes beneath everything already there. Nested boxes still
        // stack properly, because an inner box is decorated first and the outer one is then put in
        // beneath it.
        insert_ops(page, page == start.page ? start_slot : 0, std::move(ops));
    }
}

// Flattens nested inline elements into a list of styled runs. A block is not entered: it becomes
// an item that points at its node, with the style around it, from which layout_block computes the
// block's own. The nodes must therefore outlive the items.
void PdfFlow::collect_inline(std::span<const PdfHtmlNode> children, const std::shared_ptr<const PdfStyle>& style,
                             std::vector<PdfInlineItem>& out) {
    for (const auto& child : children) {
        if (child.is_text) {
            out.push_back({PdfInlineItem::Kind::text, child.text, style, nullptr});
        } else if (child.name == "br") {
            out.push_back({PdfInlineItem::Kind::line_break, "", style, nullptr});
        } else if (is_pdf_block_tag(child.name)) {
            out.push_back({PdfInlineItem::Kind::block, "", style, &child});
        } else {
            auto inner = std::make_shared<PdfStyle>(compute_pdf_style(*style, child, font_families_));
            if (inner->hidden) continue;
            // An inline tag whose style makes it a block or a flex box is treated like a block
            // tag.
            if (inner->block || inner->flex) {
                out.push_back({PdfInlineItem::Kind::block, "", style, &child});
                continue;
            }
            // An inline element without a background takes that of the run around it, so italic
            // text inside a highlighted span stays highlighted.
            if (!inner->background) inner->background = style->background;
            collect_inline(child.children, inner, out);
        }
    }
}

// The paragraph text of a group of runs as a pango layout, or null when
// the runs hold nothing but collapsible white space.
std::shared_ptr<_PangoLayout> PdfFlow::make_paragraph(const std::vector<PdfInlineItem>& runs, const PdfStyle& style,
                                                      double width) {
    std::string text;
    PangoAttrList* attributes = pango_attr_list_new();
    // Starting with true drops white space at the beginning of the paragraph; a line break sets it
    // again for the same reason.
    bool space_before = true;
    for (const auto& run : runs) {
        if (run.kind == PdfInlineItem::Kind::line_break) {
            text.push_back('\n');
            space_before = true;
            continue;
        }
        size_t start = text.size();
        append_run_text(text, run.text, run.style->white_space, space_before);
        // The range is measured after collapsing, in bytes of the text as shaped. A run that
        // collapsed to nothing gets no attributes.
        if (text.size() > start) add_run_attributes(attributes, *run.style, start, text.size());
    }
    // Collapsing leaves at most one space at the end, so removing one is enough. Under pre,
    // pre_wrap and nowrap it is kept.
    if (wraps(style.white_space) && style.white_space != PdfWhiteSpace::pre_wrap && !text.empty() &&
        text.back() == ' ')
        text.pop_back();
    // A final newline would make pango add an empty line. With one removed, text followed by one
    // break takes one line, and by two breaks two lines.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty() || (style.white_space == PdfWhiteSpace::normal && text == " ")) {
        pango_attr_list_unref(attributes);
        return nullptr;
    }
    PangoLayout* layout = pango_layout_new(context_);
    PangoFontDescription* font = font_of(style);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    pango_layout_set_attributes(layout, attributes);
    // The layout holds its own reference to the list by now, so ours is given up here, as it is on
    // the early return above.
    pango_attr_list_unref(attributes);
    // Callers pass -1 for text that must not wrap, as paragraph_width does to measure it.
    if (width > 0 && wraps(style.white_space)) {
        // Rounded up: a width measured from the text itself must not come back
        // a unit short and wrap its last character.
        pango_layout_set_width(layout, static_cast<int>(std::ceil(width * PANGO_SCALE)));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        // Indexed by `text_align`: 0 left, 1 right, 2 centre, 3 justified, which is left alignment
        // with justification switched on below.
        static constexpr PangoAlignment kAlign[] = {PANGO_ALIGN_LEFT, PANGO_ALIGN_RIGHT, PANGO_ALIGN_CENTER,
                                                    PANGO_ALIGN_LEFT};
        pango_layout_set_alignment(layout, kAlign[style.text_align]);
        pango_layout_set_justify(layout, style.text_align == 3);
    }
    return hold_layout(layout);
}

// For text that does not come from the document's flow, such as list markers and page headers.
// Under pre_line its newlines break lines while other white space collapses. The result is null
// for blank text.
std::shared_ptr<_PangoLayout> PdfFlow::make_plain_text(const std::string& text, const PdfStyle& style, double width,
                                                       int align) {
    PdfStyle plain = style;
    plain.text_align = align;
    plain.white_space = PdfWhiteSpace::pre_line;
    plain.background.reset();
    auto shared = std::make_shared<const PdfStyle>(plain);
    return make_paragraph({PdfInlineItem{PdfInlineItem::Kind::text, text, shared, nullptr}}, plain, width);
}

// Draws the waiting list markers on the baseline of the item's first line, each ending at its
// right edge so that "9." and "10." line up. Several wait at once when an item opens with a nested
// list. Clearing them keeps later lines from repeating them.
void PdfFlow::emit_markers(double baseline) {
    for (auto& [layout, right] : markers_) {
        if (!layout) continue;
        PangoRectangle logical;
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        PdfDrawOp op;
        op.kind = PdfDrawOp::Kind::text_line;
        op.x = right - static_cast<double>(logical.width) / PANGO_SCALE;
        op.y = baseline;
        op.layout = std::move(layout);
        emit(std::move(op));
    }
    markers_.clear();
}

void PdfFlow::layout_paragraph(const std::vector<PdfInlineItem>& runs, const PdfStyle& style, double x,
                               double width) {
    for (const auto& piece : split_long_paragraph(runs)) layout_paragraph_piece(piece, style, x, width);
}

// Places the paragraph line by line, so it can run over from page to page. Each line is its own
// operation, which shares the layout and names its line by index.
void PdfFlow::layout_paragraph_piece(const std::vector<PdfInlineItem>& runs, const PdfStyle& style, double x,
                                     double width) {
    auto layout = make_paragraph(runs, style, width);
    if (!layout) return;
    PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
    int index = 0;
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        double height = static_cast<double>(logical.height) / PANGO_SCALE;
        // Pango counts both values from the top of the layout, so their difference is the line's
        // own ascent, wherever the line ends up.
        double ascent = static_cast<double>(pango_layout_iter_get_baseline(iter) - logical.y) / PANGO_SCALE;
        double box = style.line_box(height);
        place(box);
        // Leaves the loop rather than returning, so the iterator is still freed.
        if (error_) break;
        // The room that the line box has beyond the text is split evenly above and below. For text
        // 12 high in a box of 18, with the cursor at 100 and an ascent of 9, the baseline is 100 +
        // 3 + 9 = 112.
        double baseline = cursor_.y + (box - height) / 2 + ascent;
        PdfDrawOp op;
        op.kind = PdfDrawOp::Kind::text_line;
        op.x = x + static_cast<double>(logical.x) / PANGO_SCALE;
        op.y = baseline;
        op.layout = layout;
        op.line_index = index++;
        emit(std::move(op));
        if (!markers_.empty()) emit_markers(baseline);
        cursor_.y += box;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
}

// Gathers neighbouring inline items into one paragraph and lays it out before each block and at
// the end, which keeps document order: "a<div>b</div>c" gives a paragraph, a block and another
// paragraph.
void PdfFlow::layout_items(const std::vector<PdfInlineItem>& items, const PdfStyle& style, double x, double width) {
    std::vector<PdfInlineItem> runs;
    auto flush_runs = [&] {
        if (!runs.empty()) layout_paragraph(runs, style, x, width);
        runs.clear();
    };
    for (const auto& item : items) {
        if (error_) return;
        if (item.kind != PdfInlineItem::Kind::block) {
            runs.push_back(item);
            continue;
        }
        flush_runs();
        layout_block(*item.node, *item.style, x, width);
    }
    flush_runs();
}

void PdfFlow::layout_children(std::span<const PdfHtmlNode> children, const PdfStyle& style, double x,
                              double width) {
    auto base = std::make_shared<PdfStyle>(style);
    // The background belongs to the box and is painted by decorate; left in the base style, every
    // run would paint it again behind its text.
    base->background.reset();
    std::vector<PdfInlineItem> items;
    collect_inline(children, base, items);
    layout_items(items, style, x, width);
}

void PdfFlow::layout_block(const PdfHtmlNode& element, const PdfStyle& parent, double x, double width) {
    if (error_ || check_cancelled()) return;
    PdfStyle style = compute_pdf_style(parent, element, font_families_);
    if (style.hidden) return;
    // Percentages refer to the width of the container, so they have to be resolved before margins
    // and padding are read below.
    style.resolve_percentages(width);
    if (style.break_before) request_break();
    // An image applies its own margins in layout_image, so it leaves before the box steps that
    // would count them a second time.
    if (element.name == "img") {
        layout_image(element, style, x, width);
        if (style.break_after) request_break();
        return;
    }
    collapse_margin(style.margin[0]);
    const auto& b = style.border;
    const double* pad = style.padding;
    double edges = style.horizontal_edges();
    double box_width = std::max(width - style.margin[3] - style.margin[1], 0.0);
    double box_x = x + style.margin[3];
    if (style.width.set || style.min_width.set || style.max_width.set) {
        // Content width comes from the declared width, else from the table's columns, else from
        // what the container leaves. The result is limited by minimum and maximum and never
        // exceeds the room between the margins.
        double content = style.width.set         ? style.width.resolve(width)
                         : element.name == "table" ? content_width_of_table(element, style, false)
                                                   : box_width - edges;
        box_width = std::min(style.clamp_width(content, width), box_width);
        // Auto margins on both sides centre the box: 200 wide in 500, it starts 150 in. An auto
        // margin on the left alone pushes it to the right.
        if (style.margin_auto[3] && style.margin_auto[1]) box_x = x + (width - box_width) / 2;
        else if (style.margin_auto[3]) box_x = x + width - style.margin[1] - box_width;
    } else if (element.name == "table") {
        // A table without a set width is as wide as its content needs.
        box_width = std::min(content_width_of_table(element, style, false) + edges, box_width);
    }
    double inner_x = box_x + b[3].width + pad[3];
    // Stays at least 1 because make_paragraph takes a width of 0 or less to mean no wrapping.
    double inner_width = std::max(box_width - edges, 1.0);
    double top_edge = b[0].width + pad[0];
    double bottom_edge = b[2].width + pad[2];
    bool boxed = style.decorated() || top_edge > 0 || style.height.set || style.min_height.set;
    PdfCursor start = cursor_;
    size_t start_slot = 0;
    if (boxed) {
        // Asks for the top edge and about one line of text, so a box does not open at the foot of
        // a page with all its content on the next. The limit keeps a large top edge from asking
        // for more than a page holds.
        place(std::min(top_edge + style.font_size * 1.2, content_bottom() - content_top()));
        // Read after place, which may have applied a margin or turned the page; decorate needs the
        // position where the box really begins.
        start = cursor_;
        start_slot = slot(cursor_.page);
    }
    cursor_.y += top_edge;
    // Matches h1 to h6 and not hr. It is skipped while measuring, where no page ends.
    if (!measuring_ && element.name.size() == 2 && element.name[0] == 'h' && element.name[1] >= '1' &&
        element.name[1] <= '6' && page_has_content_) {
        // A heading keeps a few lines of what follows it on its page.
        double needed = measure_height(element.children, style, inner_width) + bottom_edge + 3 * parent.font_size * 1.2;
        if (cursor_.y + pending_margin_ + needed > content_bottom()) request_break();
    }
    if (style.avoid_break_inside && !measuring_) {
        double needed = measure_height(element.children, style, inner_width) + bottom_edge;
        double room = content_bottom() - cursor_.y;
        // Moves the content only if it fits on a page of its own. Anything taller has to break
        // anyway, and moving it would just waste the rest of this page.
        if (needed > room && needed <= content_bottom() - content_top() - top_edge) {
            if (boxed) {
                // Start the whole box afresh on the next page.
                new_page();
                // The box already takes up the top of the new page, so margins inside it must
                // count and not be dropped as at a page start. The start and the slot are taken
                // again because the old ones refer to the page just left.
                page_has_content_ = true;
                start = cursor_;
                start_slot = slot(cursor_.page);
                cursor_.y += top_edge;
            } else {
                request_break();
            }
        }
    }
    layout_content(element, style, inner_x, inner_width);
    // With a box or a bottom edge, the last child's margin stays inside. Without either it remains
    // pending and collapses with this element's own: 12 and 8 leave 12 between this block and the
    // next.
    if (boxed || bottom_edge > 0) flush_margin();
    cursor_.y += bottom_edge;
    // Minimum height is applied only if the block ends on the page where it began, since positions
    // on two pages can't be compared.
    if (style.least_height() > 0 && start.page == cursor_.page)
        cursor_.y = std::max(cursor_.y, start.y + style.least_height() + top_edge + bottom_edge);
    // Has to follow the content, as only now is the end of the box known.
    if (boxed) decorate(style, box_x, box_width, start, cursor_, start_slot);
    collapse_margin(style.margin[2]);
    if (style.break_after) request_break();
}

// The order of the tests decides mixed cases: a table stays a table whatever its display, and a
// list displayed as flex is laid out as flex and so has no markers.
void PdfFlow::layout_content(const PdfHtmlNode& element, const PdfStyle& style, double x, double width) {
    if (element.name == "img") layout_image(element, style, x, width);
    else if (element.name == "table") layout_table(element, style, x, width);
    else if (style.flex) layout_flex(element, style, x, width);
    else if (element.name == "ul" || element.name == "ol") layout_list(element, style, x, width);
    else layout_children(element.children, style, x, width);
}

void PdfFlow::layout_list(const PdfHtmlNode& list, const PdfStyle& style, double x, double width) {
    static const char* const kBullets[] = {"\u2022", "\u25e6", "\u25aa"};
    int number = 1;
    for (const auto& child : list.children) {
        if (error_) return;
        if (child.is_text && is_pdf_blank_text(child.text)) continue;
        // Anything else between the items is laid out without a marker: block tags as blocks, text
        // and inline elements as a paragraph of their own. It takes no number.
        if (child.is_text || child.name != "li") {
            if (!child.is_text && is_pdf_block_tag(child.name)) layout_block(child, style, x, width);
            else layout_children(std::vector<PdfHtmlNode>{child}, style, x, width);
            continue;
        }
        PdfStyle item = compute_pdf_style(style, child, font_families_);
        if (item.hidden) continue;
        // An item displayed as a block or a flex box is no longer a list
        // item: it has no marker and takes no number.
        if (item.block || item.flex) {
            layout_block(child, style, x, width);
            continue;
        }
        // The number goes up only here, so skipped and hidden children leave no gap. Bullets
        // change with depth: the first for depth 1 or less, the second for 2, the third from 3 on.
        std::string label = list.name == "ol" ? std::to_string(number++) + "."
                                              : kBullets[std::min(std::max(style.list_depth, 1), 3) - 1];
        // The marker takes the item's font and colour, but not its underline or strike-through.
        item.underline = item.line_through = false;
        size_t depth = markers_.size();
        // The marker ends 0.4 of the list's font size left of the content, which is 4 points at
        // size 10. It waits here until the item's first line gives the baseline.
        markers_.emplace_back(make_plain_text(label, item, -1, 0), x - style.font_size * 0.4);
        layout_block(child, style, x, width);
        // An item without any line of text leaves its marker unused; it is dropped so that it
        // can't turn up beside the next item.
        if (markers_.size() > depth) markers_.resize(depth);
    }
}

// Decodes each named image once. The cache is shared with the measuring flows, so an index found
// by one holds for all. A missing or undecodable image is remembered as -1 and so adds only one
// warning, however often it is used.
int PdfFlow::image_index(const std::string& name) {
    if (auto known = cache_->index.find(name); known != cache_->index.end()) return known->second;
    int index = -1;
    if (auto asset = images_.find(name); asset != images_.end()) {
        auto decoded = decode_image_asset(asset->second);
        if (decoded && decoded->width > 0 && decoded->height > 0) {
            PdfLayoutImage image;
            image.pixels = std::move(decoded).value();
            bool jpeg = asset->second.size() > 3 && asset->second[0] == 0xff && asset->second[1] == 0xd8;
            // Points at the original bytes inside the asset map rather than copying them, so that
            // entry must outlive the image.
            if (jpeg) image.jpeg = &asset->second;
            cache_->images.push_back(std::move(image));
            index = static_cast<int>(cache_->images.size() - 1);
        }
    }
    if (index < 0) cache_->warnings++;
    cache_->index[name] = index;
    return index;
}

// Use the pointer before another image is decoded, since adding one may move the others.
const PdfLayoutImage* PdfFlow::image_at(int index) const {
    return index < 0 ? nullptr : &cache_->images[static_cast<size_t>(index)];
}

void PdfFlow::layout_image(const PdfHtmlNode& element, const PdfStyle& style, double x, double width) {
    const std::string* src = pdf_attribute(element, "src");
    const PdfLayoutImage* image = src ? image_at(image_index(*src)) : nullptr;
    if (!image) return;
    // Pixels count as 1/96 inch and points as 1/72, hence 0.75: 400 pixels are 300 points.
    double natural_w = image->pixels.width * 0.75;
    double natural_h = image->pixels.height * 0.75;
    double w = style.width.set ? style.width.resolve(width) : 0;
    double h = style.height.set && !style.height.percent ? style.height.value : 0;
    // One given side sets the other by the natural proportions: 300 by 150 at a width of 100
    // becomes 100 by 50. If neither is given, or only a percentage height, the natural size holds.
    if (w > 0 && h <= 0) h = w * natural_h / natural_w;
    if (h > 0 && w <= 0) w = h * natural_w / natural_h;
    if (w <= 0 || h <= 0) w = natural_w, h = natural_h;
    double least = style.min_width.set ? style.min_width.resolve(width) : 0;
    double most = style.max_width.set ? style.max_width.resolve(width) : w;
    // Height is scaled first because it needs the old width. The minimum comes after the maximum
    // and so wins over it, and the room available in the container wins over both.
    if (w > most && most > 0) h *= most / w, w = most;
    if (w < least) h *= least / w, w = least;
    if (w > width) h *= width / w, w = width;
    double page_height = content_bottom() - content_top();
    // An image can't be split across pages, so one taller than a page is shrunk to fit.
    if (!measuring_ && h > page_height) w *= page_height / h, h = page_height;
    collapse_margin(style.margin[0]);
    place(h);
    if (error_) return;
    PdfDrawOp op;
    op.kind = PdfDrawOp::Kind::image;
    op.x = style.text_align == 2 ? x + (width - w) / 2 : style.text_align == 1 ? x + width - w : x;
    op.y = cursor_.y;
    op.w = w, op.h = h;
    // The lookup always finds the entry, as image_index has stored one for this name above.
    op.image = static_cast<size_t>(cache_->index[*src]);
    emit(std::move(op));
    cursor_.y += h;
    collapse_margin(style.margin[2]);
}

// Measured without wrapping, this is the widest line as written. For the minimum the layout gets a
// width of one pango unit and breaks only between words, so the widest word remains. Text that may
// not wrap has the same width both ways.
double PdfFlow::paragraph_width(const std::vector<PdfInlineItem>& runs, const PdfStyle& style, bool minimum) {
    auto layout = make_paragraph(runs, style, -1);
    if (!layout) return 0;
    if (minimum && wraps(style.white_space)) {
        pango_layout_set_width(layout.get(), 1);
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD);
    }
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

// How tables share their width among columns.
double PdfFlow::element_content_width(const PdfHtmlNode& element, const PdfStyle& style, bool minimum) {
    if (element.name == "img") {
        const std::string* src = pdf_attribute(element, "src");
        const PdfLayoutImage* image = src ? image_at(image_index(*src)) : nullptr;
        if (!image) return 0;
        double h = style.height.set && !style.height.percent ? style.height.value : 0;
        return h > 0 ? h * image->pixels.width / image->pixels.height : image->pixels.width * 0.75;
    }
    if (element.name == "table") return content_width_of_table(element, style, minimum);
    if (style.flex) return content_width_of_flex(element, style, minimum);
    return content_width(element.children, style, minimum);
}

// Finds the widest of the paragraphs and blocks, which stand one above the other, grouping the
// items as layout_items does. A paragraph of 80 above a block of 60 with 30 of edges gives 90.
double PdfFlow::content_width(std::span<const PdfHtmlNode> children, const PdfStyle& style, bool minimum) {
    auto base = std::make_shared<PdfStyle>(style);
    base->background.reset();
    std::vector<PdfInlineItem> items;
    collect_inline(children, base, items);
    double best = 0;
    std::vector<PdfInlineItem> runs;
    auto flush_runs = [&] {
        if (!runs.empty()) best = std::max(best, paragraph_width(runs, style, minimum));
        runs.clear();
    };
    for (const auto& item : items) {
        if (item.kind != PdfInlineItem::Kind::block) {
            runs.push_back(item);
            continue;
        }
        flush_runs();
        const PdfHtmlNode& node = *item.node;
        PdfStyle inner = compute_pdf_style(*item.style, node, font_families_);
        if (inner.hidden) continue;
        double edges = inner.border[1].width + inner.border[3].width + inner.padding[1] + inner.padding[3] +
                       std::max(inner.margin[1], 0.0) + std::max(inner.margin[3], 0.0);
        // A percentage width can't be used here, as it depends on the container's width, which
        // this measurement helps to decide; the content is measured instead.
        double width = inner.width.set && !inner.width.percent ? inner.width.value
                                                               : element_content_width(node, inner, minimum);
        best = std::max(best, width + edges);
    }
    flush_runs();
    return best;
}

// Lays the children out in a throwaway flow that has no page end and draws nothing. The image
// cache is shared, so nothing is decoded twice. A margin still pending at the end is not counted.
double PdfFlow::measure_height(std::span<const PdfHtmlNode> children, const PdfStyle& style, double width) {
    PdfFlow measure(context_, setup_, images_, font_families_, cancelled_, cache_, true);
    measure.layout_children(children, style, 0, width);
    // Passes a deadline hit while measuring on to this flow, which would otherwise go on with an
    // incomplete height.
    if (measure.error_ && !error_) error_ = measure.error_;
    return measure.cursor_.y;
}

// Measures through layout_content, so a table, flex box or list is laid out as what it is. The
// element's own padding, borders and margins are left out.
double PdfFlow::measure_content(const PdfHtmlNode& element, const PdfStyle& style, double width) {
    PdfFlow measure(context_, setup_, images_, font_families_, cancelled_, cache_, true);
    measure.layout_content(element, style, 0, width);
    if (measure.error_ && !error_) error_ = measure.error_;
    return measure.cursor_.y;
}

// Header and footer text on every page and the page numbers, in the margins.
void PdfFlow::add_page_furniture() {
    if (measuring_) return;
    PdfStyle furniture;
    furniture.font_size = kFurnitureFontSize;
    furniture.color = PdfColor{0.27, 0.27, 0.27, 1};
    double width = std::max(setup_.width - setup_.left - setup_.right, 1.0);
    auto text_height = [](const std::shared_ptr<_PangoLayout>& layout) {
        PangoRectangle logical;
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        return static_cast<double>(logical.height) / PANGO_SCALE;
    };
    // Writes straight to the given page, as emit would draw on the cursor's page. Text too tall
    // for its margin starts at the top edge at the earliest. Returns the height used, 0 for blank
    // text.
    auto block = [&](size_t page, const std::string& text, int align, double center_y) -> double {
        auto layout = make_plain_text(text, furniture, width, align);
        if (!layout) return 0;
        double height = text_height(layout);
        PdfDrawOp op;
        op.kind = PdfDrawOp::Kind::text_block;
        op.x = setup_.left;
        op.y = std::max(center_y - height / 2, 0.0);
        op.layout = layout;
        pages_[page].ops.push_back(std::move(op));
        return height;
    };
    double footer_y = setup_.height - setup_.bottom / 2;
    for (size_t page = 0; page < pages_.size(); page++) {
        if (setup_.header_text) block(page, *setup_.header_text, 2, setup_.top / 2);
        double footer_height = setup_.footer_text ? block(page, *setup_.footer_text, 2, footer_y) : 0;
        if (setup_.show_page_numbers) {
            std::string label =
                "Page " + std::to_string(page + 1) + " of " + std::to_string(pages_.size());
            // The label moves down by the height of the footer text, if there is any: with the
            // footer centred on 780 and 11 high, the label is centred on 791.
            block(page, label, 1, footer_y + (footer_height > 0 ? footer_height : 0));
        }
    }
}

// Moves the pages and images out, so the flow must not be used afterwards.
PdfDocumentLayout PdfFlow::take_document() {
    PdfDocumentLayout document;
    document.pages = std::move(pages_);
    document.images = std::move(cache_->images);
    document.warnings = cache_->warnings;
    return document;
}

Result<PdfDocumentLayout, std::string> layout_pdf_document(const std::vector<PdfHtmlNode>& roots,
                                                           _PangoContext* context, const PdfPageSetup& setup,
                                                           const PdfAssetMap& images,
                                                           const std::map<std::string, std::string>& font_families,
                                                           const std::atomic<bool>& cancelled) {
    PdfFlow flow(context, setup, images, font_families, cancelled, std::make_shared<PdfImageCache>(), false);
    PdfStyle root;
    double width = std::max(setup.width - setup.left - setup.right, 1.0);
    flow.layout_children(roots, root, setup.left, width);
    // An error ends the render without a document; the pages laid out so far are discarded.
    if (flow.stopped()) return fail(std::move(*flow.error()));
    flow.add_page_furniture();
    PdfDocumentLayout document = flow.take_document();
    document.ignored_properties = ignored_pdf_style_properties(roots);
    return document;
}

}  // namespace zorv
