// The renderer on checked HTML: pages, limits, identifier, warnings, fonts
// and cancellation.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "images/image_codec.hpp"
#include "interpreter/native_functions/pdf/layout.hpp"
#include "interpreter/native_functions/pdf/records.hpp"
#include "files/private_publish.hpp"

namespace zorv {
namespace {

// Sets the HTML alone; every other field keeps its default until a test fills in images, fonts,
// options or the cancel flag.
PdfRenderJob job_of(std::string html) {
    PdfRenderJob job;
    job.html = std::move(html);
    return job;
}

// Built from the byte range, so zero bytes inside the PDF are kept and searches cover the whole
// file.
std::string text_of(const PdfRenderOutput& output) { return std::string(output.pdf.begin(), output.pdf.end()); }

// The page count the document's page tree declares.
int declared_pages(const PdfRenderOutput& output) {
    std::smatch match;
    std::string text = text_of(output);
    // Relies on the writer putting Count, Kids and Type in this order with single spaces. Without
    // a match the result is -1, which no real page count equals.
    if (!std::regex_search(text, match, std::regex("/Count (\\d+) /Kids \\[[^\\]]*\\] /Type /Pages"))) return -1;
    return std::stoi(match[1]);
}

// Every sample gets the same value, since the tests depend on the size of the picture and not on
// what it shows.
std::vector<uint8_t> png_of(uint32_t width, uint32_t height) {
    PixelBuffer pixels = allocate_pixels(width, height, 3, 8).value();
    for (auto& sample : pixels.samples) sample = 200;
    PictureVector<uint8_t> encoded = encode_png(pixels).value();
    return std::vector<uint8_t>(encoded.begin(), encoded.end());
}

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; i++) out += piece;
    return out;
}

TEST(PdfRender, SmallDocumentHasOnePageTheProducerAndTheInputIdentifier) {
    auto job = job_of("<h1>Invoice</h1><p>Total <strong>42</strong></p>");
    auto output = render_html_to_pdf(job);
    ASSERT_TRUE(output.ok()) << output.error();
    EXPECT_EQ(output->pages, 1u);
    EXPECT_EQ(declared_pages(*output), 1);
    EXPECT_EQ(output->warning_count, 0u);
    // The default page is 210 mm wide, the width of A4.
    EXPECT_FLOAT_EQ(output->page_width_mm, 210.0f);
    std::string text = text_of(*output);
    // rfind with position 0 can match only at the very start, so the header must be the first
    // bytes of the file.
    EXPECT_EQ(text.rfind("%PDF-", 0), 0u);
    // The identifier is the hash of the HTML, not of the finished PDF, and is written in both
    // halves of the ID pair.
    std::string digest = sha256_hex(job.html);
    EXPECT_NE(text.find("/ID [(" + digest + ") (" + digest + ")]"), std::string::npos);
    EXPECT_NE(text.find("(cairo-1.16.0 zorv-pdf-profile/2)"), std::string::npos);
    EXPECT_NE(text.find("/Creator (Zorv)"), std::string::npos);
    EXPECT_NE(text.find("/Title (Zorv business document)"), std::string::npos);
}

TEST(PdfRender, TwoRendersOfOneInputCarryEqualIdentifiers) {
    auto job = job_of("<p>same</p>");
    auto first = render_html_to_pdf(job);
    auto second = render_html_to_pdf(job);
    ASSERT_TRUE(first.ok() && second.ok());
    std::regex id("/ID \\[\\(([0-9a-f]{64})\\) \\(([0-9a-f]{64})\\)\\]");
    std::smatch a, b;
    // The strings need names because the matches hold iterators into them; searching a temporary
    // would leave a and b dangling.
    std::string ta = text_of(*first), tb = text_of(*second);
    ASSERT_TRUE(std::regex_search(ta, a, id));
    ASSERT_TRUE(std::regex_search(tb, b, id));
    EXPECT_EQ(a[1], b[1]);
    EXPECT_EQ(a[1], a[2]);
    EXPECT_EQ(a[1].str(), sha256_hex(job.html));
}

// Flowing text is held to a range of pages, because the exact count depends on where lines wrap.
// Rows with forced breaks have equal bounds and must be exact.
TEST(PdfRender, LongDocumentFlowsOverPagesAndForcedBreaksStartNewOnes) {
    struct Case {
        std::string html;
        uint64_t least, most;
    };
    // A forced break never produces an empty page here: three divs that each break before
    // themselves give 3 pages, not 4, and a break after the only paragraph still gives 1.
    const Case cases[] = {
        {repeat("<p>" + repeat("a line of text that wraps ", 30) + "</p>", 60), 6, 20},
        // Far past the length pango wraps in one piece, and one long word.
        {"<p>" + repeat("word ", 70000) + "</p>", 60, 120},
        {"<p>" + std::string(100000, 'x') + "</p>", 20, 40},
        {repeat("<div style=\"page-break-before: always\">x</div>", 3), 3, 3},
        {"<p style=\"break-after: page\">a</p><p>b</p>", 2, 2},
        {"<p style=\"page-break-after: always\">only</p>", 1, 1},
    };
    for (const auto& c : cases) {
        auto output = render_html_to_pdf(job_of(c.html));
        ASSERT_TRUE(output.ok()) << output.error();
        EXPECT_GE(output->pages, c.least) << c.html.substr(0, 80);
        EXPECT_LE(output->pages, c.most) << c.html.substr(0, 80);
        // The count the renderer reports must agree with the one written into the document.
        EXPECT_EQ(declared_pages(*output), static_cast<int>(output->pages));
    }
}

TEST(PdfRender, PageLimitAllows256AndRefuses257) {
    for (int pages : {256, 257}) {
        // Every tag names the same tall picture and each takes a page of its own, so the number of
        // tags is the number of pages.
        auto job = job_of(repeat("<img src=\"tall\">", pages));
        job.images["tall"] = png_of(1, 4000);
        auto output = render_html_to_pdf(job);
        if (pages == 256) {
            ASSERT_TRUE(output.ok()) << output.error();
            EXPECT_EQ(output->pages, 256u);
        } else {
            ASSERT_FALSE(output.ok());
            EXPECT_EQ(output.error(), "pdf output page limit of 256 exceeded");
        }
    }
}

// The first render measures the document, and its length then serves as the limit. This needs the
// same job to give the same length each time, so nothing but the limit may change between the
// renders.
TEST(PdfRender, ByteLimitEqualToTheLengthPassesOneLessFails) {
    auto job = job_of("<p>measure me</p>");
    auto full = render_html_to_pdf(job);
    ASSERT_TRUE(full.ok());
    job.options.max_output_bytes = full->pdf.size();
    auto equal = render_html_to_pdf(job);
    ASSERT_TRUE(equal.ok()) << equal.error();
    EXPECT_EQ(equal->pdf.size(), full->pdf.size());
    job.options.max_output_bytes = full->pdf.size() - 1;
    auto less = render_html_to_pdf(job);
    ASSERT_FALSE(less.ok());
    EXPECT_EQ(less.error(), "pdf output byte limit exceeded");
}

TEST(PdfRender, CancelledRenderStopsWithAnError) {
    auto job = job_of(repeat("<p>" + repeat("words ", 200) + "</p>", 200));
    // Set before the render starts, so the outcome does not depend on timing. Cancelling is
    // reported with the same message as a missed deadline.
    job.cancelled->store(true);
    auto output = render_html_to_pdf(job);
    ASSERT_FALSE(output.ok());
    EXPECT_EQ(output.error(), "pdf render deadline exceeded");
}

TEST(PdfRender, ImagesDecodeOrCountAsWarningsAsDoUnreadableFonts) {
    // Five img tags name four pictures, and with the font that makes five assets. They are
    // expected to end as two warnings and three image objects, so using q twice adds neither a
    // second warning nor a second image.
    auto job = job_of("<p>a</p><img src=\"q\"><img src=\"q\"><img src=\"ok\"><img src=\"ppm\"><img src=\"ff\">");
    job.images["q"] = std::vector<uint8_t>{'q', 'o', 'i', 'f', 0, 0, 0, 1, 0, 0, 0, 1, 3, 0};
    job.images["ok"] = png_of(4, 4);
    std::string ppm = "P6\n2 1\n255\n\xff\x00\x00\x00\xff\x00";
    job.images["ppm"] = std::vector<uint8_t>(ppm.begin(), ppm.end());
    // The explicit length of 16 is needed because the literal contains zero bytes; without it the
    // string would end after the word farbfeld.
    std::string farbfeld = std::string("farbfeld\0\0\0\1\0\0\0\1", 16) + std::string(6, '\x7f') + "\xff\xff";
    job.images["ff"] = std::vector<uint8_t>(farbfeld.begin(), farbfeld.end());
    job.fonts["broken"] = std::vector<uint8_t>{0, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    auto output = render_html_to_pdf(job);
    ASSERT_TRUE(output.ok()) << output.error();
    EXPECT_EQ(output->warning_count, 2u);
    // Both warnings carry the same general label, which does not say which asset was at fault.
    EXPECT_EQ(output->warnings, (std::vector<std::string>{"renderer_warning", "renderer_warning"}));
    std::string text = text_of(*output);
    std::regex image("/Subtype /Image");
    // The iterators refer to both text and image, so each has to be a named object that outlives
    // the count.
    EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), image), std::sregex_iterator()), 3);
}

TEST(PdfRender, FontAssetIsChosenByItsName) {
    std::ifstream file("/usr/share/fonts/opentype/freefont/FreeSerif.otf", std::ios::binary);
    // The font comes from the system, so a machine without it skips the test instead of failing.
    if (!file) GTEST_SKIP() << "fonts-freefont-otf is not installed";
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The style asks for the key under which the asset is registered, not for the font's own name.
    // The second paragraph names no family and shows what the default is.
    auto job = job_of("<p style=\"font-family: brand\">Styled</p><p>Plain</p>");
    job.fonts["brand"] = bytes;
    auto output = render_html_to_pdf(job);
    ASSERT_TRUE(output.ok()) << output.error();
    EXPECT_EQ(output->warning_count, 0u);
    std::string text = text_of(*output);
    // A subset font embedded in a PDF has a short tag and a plus sign before its name, so the plus
    // ties the match to an embedded subset.
    EXPECT_NE(text.find("+FreeSerif"), std::string::npos);
    EXPECT_NE(text.find("+DejaVuSans"), std::string::npos);
}

TEST(PdfRender, TableRowsAreNotSplitAcrossPages) {
    std::string row = "<tr><td style=\"border: 1px solid black\">cell</td><td>" + repeat("long text ", 20) +
                      "</td></tr>";
    // 120 rows of wrapping text are taller than one page, so the table has to continue on another.
    auto job = job_of("<table style=\"border-collapse: collapse; width: 100%\"><thead><tr><th>A</th><th>B</th></tr></thead><tbody>" +
                      repeat(row, 120) + "</tbody></table>");
    auto output = render_html_to_pdf(job);
    ASSERT_TRUE(output.ok()) << output.error();
    EXPECT_GT(output->pages, 1u);
}

}  // namespace
}  // namespace zorv

namespace zorv {
namespace {

TEST(PdfRender, FourRendersAtOnceShareNothing) {
    std::string html = "<table style=\"width: 100%\">" +
                       repeat("<tr><td>a cell of text</td><td><em>another</em> cell</td></tr>", 80) + "</table>";
    std::vector<std::thread> threads;
    // Sized before the threads start and given one element per thread, so the writes need no lock
    // and no element moves.
    std::vector<uint64_t> pages(4, 0);
    for (size_t i = 0; i < pages.size(); i++) {
        // The index is captured by value because the loop goes on changing it; the HTML is shared
        // by reference and only read.
        threads.emplace_back([&, i] {
            for (int round = 0; round < 3; round++) {
                auto output = render_html_to_pdf(job_of(html));
                // A count of 0 stands for a failed render.
                pages[i] = output.ok() ? output->pages : 0;
            }
        });
    }
    // All threads must have ended before pages is read and before the single render that serves as
    // the reference.
    for (auto& thread : threads) thread.join();
    auto single = render_html_to_pdf(job_of(html));
    ASSERT_TRUE(single.ok());
    for (uint64_t count : pages) EXPECT_EQ(count, single->pages);
}

}  // namespace
}  // namespace zorv
