// The normalized text of PDF HTML is what gets rendered and fingerprinted,
// and scripts never see it: these tables pin it down, with the refusals of
// the token sink, the repeating tables and the style check.
#include "interpreter/native_functions/pdf/html.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv {
namespace {

// Image names match exactly, case included: the tables accept src=logo and src="logo.png" against
// this set but refuse "logo.PNG".
const std::set<std::string> kImages = {"logo", "logo.png"};

std::string repeat(std::string_view piece, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += piece;
    return out;
}

// Builds depth open divs around one x. Depth 128 is accepted and 129 refused, so the two tables
// hold both sides of the nesting limit.
std::string nested_divs(size_t depth) { return repeat("<div>", depth) + "x" + repeat("</div>", depth); }

// Folds both outcomes into one string so a table row can expect either. The "error: " prefix keeps
// a refusal from being mistaken for normalized text.
std::string normalized_or_error(const std::string& html) {
    auto result = normalize_pdf_html(html, kImages);
    return result ? *result : "error: " + result.error();
}

// In most tables expected is compared as written. Refusals leaves the "error: " prefix out of its
// rows and adds it at the comparison, while RepeatingTables mixes both outcomes and spells the
// prefix out.
struct Case {
    std::string input;
    std::string expected;
};

// Tag and attribute names come out in lower case, attributes sorted by name and double-quoted, and
// void elements without a slash. Doctype and comments vanish, and CRLF becomes a single line feed.
// References are decoded and only the needed characters escaped again, so &quot; turns into a
// plain quote in text but stays escaped inside an attribute value.
TEST(PdfHtmlNormalize, CanonicalText) {
    // Values are checked, not rewritten: colspan "0010", height "+7" and the upper-case COLOR come
    // back unchanged. Several rows sit exactly on a limit: width 4096, an id of 256 characters and
    // 128 nested divs.
    const std::vector<Case> cases = {
        {R"(<P CLASS="Note">Hi</P>)", R"(<p class="Note">Hi</p>)"},
        {R"(<td rowspan="2" class="a">x</td>)", R"(<td class="a" rowspan="2">x</td>)"},
        {"<br><br/><br />", "<br><br><br>"},
        {"<div/>", "<div></div>"},
        {"<p>a &amp; b &lt; c &gt; d</p>", "<p>a &amp; b &lt; c &gt; d</p>"},
        {"<p>say &quot;hi&quot; it's</p>", "<p>say \"hi\" it's</p>"},
        {R"(<span class="&quot;q&quot; a&amp;b">x</span>)", R"(<span class="&quot;q&quot; a&amp;b">x</span>)"},
        {"<img alt='a>b' src=logo>", R"(<img alt="a&gt;b" src="logo">)"},
        {"<!DOCTYPE html><!-- note --><p>x</p>", "<p>x</p>"},
        {" ", " "},
        {"<p>a\nb\r\nc</p>", "<p>a\nb\nc</p>"},
        {"<p>&nbsp;&#8364;</p>", "<p>\u00a0\u20ac</p>"},
        {R"(<a href="#top">up</a>)", R"(<a href="#top">up</a>)"},
        {R"(<img src="logo.png">)", R"(<img src="logo.png">)"},
        {R"(<td width="4096" height="+7" colspan="0010">x</td>)", R"(<td colspan="0010" height="+7" width="4096">x</td>)"},
        {R"(<p style="COLOR: red; font-weight: bold;">x</p>)", R"(<p style="COLOR: red; font-weight: bold;">x</p>)"},
        {"<p id=\"" + std::string(256, 'i') + "\">x</p>", "<p id=\"" + std::string(256, 'i') + "\">x</p>"},
        {"<html><head><title>T</title></head><body><h1>A</h1><ul><li>1</li></ul><hr></body></html>",
         "<html><head><title>T</title></head><body><h1>A</h1><ul><li>1</li></ul><hr></body></html>"},
        {nested_divs(128), nested_divs(128)},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // input tells which row failed.
    for (const Case& c : cases) EXPECT_EQ(normalized_or_error(c.input), c.expected) << c.input;
}

// The messages are matched word for word, with tag and attribute names in lower case whatever the
// source used. The first fault in source order wins: in the last two rows script and onclick swap
// places, and the reported error swaps with them.
TEST(PdfHtmlNormalize, Refusals) {
    // Sizes must be whole numbers from 1 to 4096 with at most a leading plus, so 0, 4097, -1, a
    // lone "+" and "10px" fail. The name "on" by itself already counts as an event handler, while
    // "o" is an ordinary unknown attribute. Input holding just a comment normalizes to nothing,
    // and that empty result is reported with the byte limit message.
    const std::vector<Case> cases = {
        {"<script>x</script>", "unsupported pdf HTML tag 'script'"},
        {"<p>x</P></blink>", "unsupported pdf HTML tag 'blink'"},
        {R"(<a href="page.html">x</a>)", "unsupported or unsafe pdf HTML attribute 'href' on 'a'"},
        {R"(<p href="#x">x</p>)", "unsupported or unsafe pdf HTML attribute 'href' on 'p'"},
        {R"(<a href="">x</a>)", "unsupported or unsafe pdf HTML attribute 'href' on 'a'"},
        {R"(<p onclick="x">x</p>)", "event handler attributes are not supported in pdf HTML"},
        {R"(<p ON="x">x</p>)", "event handler attributes are not supported in pdf HTML"},
        {R"(<p o="x">x</p>)", "unsupported or unsafe pdf HTML attribute 'o' on 'p'"},
        {R"(<img src="logo.PNG">)", "unsupported or unsafe pdf HTML attribute 'src' on 'img'"},
        {R"(<p src="logo">x</p>)", "unsupported or unsafe pdf HTML attribute 'src' on 'p'"},
        {R"(<td width="0">x</td>)", "unsupported or unsafe pdf HTML attribute 'width' on 'td'"},
        {R"(<td width="4097">x</td>)", "unsupported or unsafe pdf HTML attribute 'width' on 'td'"},
        {R"(<td width="70000">x</td>)", "unsupported or unsafe pdf HTML attribute 'width' on 'td'"},
        {R"(<td width="-1">x</td>)", "unsupported or unsafe pdf HTML attribute 'width' on 'td'"},
        {R"(<td width="">x</td>)", "unsupported or unsafe pdf HTML attribute 'width' on 'td'"},
        {R"(<td width="+">x</td>)", "unsupported or unsafe pdf HTML attribute 'width' on 'td'"},
        {R"(<td rowspan="10px">x</td>)", "unsupported or unsafe pdf HTML attribute 'rowspan' on 'td'"},
        {R"(<table data-repeat-header-every="0"></table>)",
         "unsupported or unsafe pdf HTML attribute 'data-repeat-header-every' on 'table'"},
        {R"(<table data-repeat-header-every="101"></table>)",
         "unsupported or unsafe pdf HTML attribute 'data-repeat-header-every' on 'table'"},
        {R"(<div data-repeat-header-every="2"></div>)",
         "unsupported or unsafe pdf HTML attribute 'data-repeat-header-every' on 'div'"},
        {"<p id=\"" + std::string(257, 'i') + "\">x</p>", "unsupported or unsafe pdf HTML attribute 'id' on 'p'"},
        {R"(<p style="colour: red">x</p>)", "unsupported or unsafe pdf HTML attribute 'style' on 'p'"},
        {"<p>text", "pdf HTML tags must be explicitly closed"},
        {"<b><i>x</b></i>", "pdf HTML tags must be explicitly and correctly nested"},
        {"</p>", "pdf HTML has an unmatched closing tag"},
        {"<br></br>", "pdf HTML void elements must not have closing tags"},
        {nested_divs(129), "pdf HTML nesting limit exceeded"},
        {R"(<p class="a" class="b">x</p>)", "pdf HTML is malformed"},
        {R"(<p>x</p class="x">)", "pdf HTML is malformed"},
        {"<p>x</p/>", "pdf HTML is malformed"},
        {R"(<?xml version="1.0"?><p>x</p>)", "pdf HTML is malformed"},
        {"<p>x</p><!-- open", "pdf HTML is malformed"},
        {"<!-- only a comment -->", "pdf normalized HTML exceeds the byte limit"},
        {R"(<script></script><p onclick="x">)", "unsupported pdf HTML tag 'script'"},
        {R"(<p onclick="x"><script>)", "event handler attributes are not supported in pdf HTML"},
    };
    for (const Case& c : cases) EXPECT_EQ(normalized_or_error(c.input), "error: " + c.expected) << c.input;
}

// Every token counts, the end of input included; a text run ends at each
// line feed, and each '&' that starts no reference is a token of its own.
TEST(PdfHtmlNormalize, TokenLimit) {
    // The limit is 5000 tokens. 4999 br tags plus the end of input make exactly 5000, and one more
    // tag makes 5001. In the text rows each x, line feed and ampersand counts by itself: 1 + 2 *
    // 2499 = 4999, plus the end gives 5000, so one trailing line feed or reference is too many.
    const std::vector<std::pair<std::string, bool>> cases = {
        {repeat("<br>", 4999), true},
        {repeat("<br>", 5000), false},
        {"x" + repeat("\nx", 2499), true},
        {"x" + repeat("\nx", 2499) + "\n", false},
        {"x" + repeat("&x", 2499), true},
        {"x" + repeat("&amp;x", 2499) + "&amp;", false},
    };
    // The inputs run to thousands of characters, so failure messages show the first 20.
    for (const auto& [html, passes] : cases) {
        auto result = normalize_pdf_html(html, kImages);
        if (passes) {
            EXPECT_TRUE(result.ok()) << html.substr(0, 20) << ": " << (result ? "" : result.error());
        } else {
            // Must be fatal, because the next line reads error(), which is meaningful when the
            // result holds a failure.
            ASSERT_FALSE(result.ok()) << html.substr(0, 20);
            EXPECT_EQ(result.error(), "pdf HTML token limit exceeded");
        }
    }
}

// The attribute gives the number of body rows per table. The source table is cut into tables of
// that many rows, each with the full thead and the original attributes except the repeat one; the
// tfoot goes on the last table alone. Five rows at 2 per table give rows 1-2, 3-4 and 5.
TEST(PdfHtmlNormalize, RepeatingTables) {
    const std::string head = "<thead><tr><th>H</th></tr></thead>";
    const std::string foot = "<tfoot><tr><td>F</td></tr></tfoot>";
    // Stands between two neighbouring tables, never after the last, so three tables are joined by
    // two breaks.
    const std::string brk = R"(<div style="page-break-before:always"></div>)";
    auto row = [](int n) { return "<tr><td>" + std::to_string(n) + "</td></tr>"; };
    // Both ends are included: rows(5, 5) is one row.
    auto rows = [&](int from, int to) {
        std::string out;
        for (int n = from; n <= to; ++n) out += row(n);
        return out;
    };
    // Every table cut from the source opens with this same tag, so the id is repeated too. The
    // class comes first because attributes are sorted.
    const std::string open = R"(<table class="t" id="k">)";
    // Blank text between the direct parts of a repeating table is dropped, including no-break and
    // ideographic spaces, and a tfoot written before the thead moves to the end. A table without
    // the attribute keeps its spaces and may have several tbody or tfoot parts. A tbody with no
    // rows is refused. In the last row the byte limit applies to the expanded text: 60 tables
    // times a 20000-character header is 1.2 million characters from a source of about 21000.
    const std::vector<Case> cases = {
        {R"(<table id="k" data-repeat-header-every="2" class="t">)" + head + "<tbody>" + rows(1, 5) + "</tbody>" +
             foot + "</table>",
         open + head + "<tbody>" + rows(1, 2) + "</tbody></table>" + brk + open + head + "<tbody>" + rows(3, 4) +
             "</tbody></table>" + brk + open + head + "<tbody>" + rows(5, 5) + "</tbody>" + foot + "</table>"},
        {R"(<table data-repeat-header-every="+2">)" + head + R"(<tbody class="b">)" + rows(1, 4) + "</tbody>" +
             foot + "</table>",
         "<table>" + head + R"(<tbody class="b">)" + rows(1, 2) + "</tbody></table>" + brk + "<table>" + head +
             R"(<tbody class="b">)" + rows(3, 4) + "</tbody>" + foot + "</table>"},
        {"<table data-repeat-header-every=\"100\">\n  " + foot + "\u00a0" + head + "\n <tbody>\n" + rows(1, 3) +
             "\u3000</tbody>\n</table>",
         "<table>" + head + "<tbody>" + rows(1, 3) + "</tbody>" + foot + "</table>"},
        {"<table data-repeat-header-every=\"1\">" + foot + head + "<tbody>" + rows(1, 2) + "</tbody></table>",
         "<table>" + head + "<tbody>" + rows(1, 1) + "</tbody></table>" + brk + "<table>" + head + "<tbody>" +
             rows(2, 2) + "</tbody>" + foot + "</table>"},
        {"<table> " + head + "<tbody>" + rows(1, 1) + "</tbody><tbody></tbody>" + foot + foot + "</table>",
         "<table> " + head + "<tbody>" + rows(1, 1) + "</tbody><tbody></tbody>" + foot + foot + "</table>"},
        // A repeating table inside a row is expanded too.
        {R"(<table data-repeat-header-every="5">)" + head + "<tbody><tr><td><table data-repeat-header-every=\"1\">" +
             head + "<tbody>" + rows(1, 2) + "</tbody></table></td></tr></tbody></table>",
         "<table>" + head + "<tbody><tr><td><table>" + head + "<tbody>" + rows(1, 1) + "</tbody></table>" + brk +
             "<table>" + head + "<tbody>" + rows(2, 2) + "</tbody></table></td></tr></tbody></table>"},
        {R"(<table data-repeat-header-every="2">)" + head + "<tbody>" + rows(1, 1) + "</tbody>x</table>",
         "error: pdf repeating table has unsupported direct content"},
        {R"(<table data-repeat-header-every="2">)" + head + "<tbody>" + rows(1, 1) + "</tbody>" + row(2) +
             "</table>",
         "error: pdf repeating table has unsupported direct content"},
        {R"(<table data-repeat-header-every="2">)" + head + "<tbody>" + rows(1, 1) + "</tbody>" + foot + foot +
             "</table>",
         "error: pdf repeating table has unsupported direct content"},
        {R"(<table data-repeat-header-every="2">)" + head + "<tbody> \u00a0 </tbody></table>",
         "error: pdf repeating table tbody must contain direct tr rows only"},
        {R"(<table data-repeat-header-every="2">)" + head + "<tbody>" + rows(1, 1) + "<b></b></tbody></table>",
         "error: pdf repeating table tbody must contain direct tr rows only"},
        {R"(<table data-repeat-header-every="2">)" + head + "<tbody>" + rows(1, 1) + "</tbody><tbody>" +
             rows(2, 2) + "</tbody></table>",
         "error: pdf repeating tables require exactly one direct thead and one direct tbody"},
        {R"(<table data-repeat-header-every="2"><tbody>)" + rows(1, 1) + "</tbody></table>",
         "error: pdf repeating tables require exactly one direct thead and one direct tbody"},
        {R"(<table data-repeat-header-every="1"><thead><tr><th>)" + std::string(20000, 'h') +
             "</th></tr></thead><tbody>" + rows(1, 60) + "</tbody></table>",
         "error: pdf normalized HTML exceeds the byte limit"},
    };
    for (const Case& c : cases) EXPECT_EQ(normalized_or_error(c.input), c.expected) << c.input;
}

// Text outside any element becomes a root of its own, so the trailing z is the second root beside
// the p. Attributes are kept as an ordered list of pairs, which lets the test compare them as a
// vector.
TEST(PdfHtmlTree, ReadsNormalizedTextBack) {
    auto roots = parse_pdf_html_tree(R"(<p class="a" id="b">x<br>y</p>z)", kImages);
    ASSERT_TRUE(roots.ok());
    ASSERT_EQ(roots->size(), 2u);
    // Refers into roots, which has to stay alive and unchanged while p is used.
    const PdfHtmlNode& p = (*roots)[0];
    EXPECT_EQ(p.name, "p");
    EXPECT_EQ(p.attributes, (std::vector<std::pair<std::string, std::string>>{{"class", "a"}, {"id", "b"}}));
    // The br takes no children, so y is its sibling and the paragraph holds x, br and y.
    ASSERT_EQ(p.children.size(), 3u);
    EXPECT_EQ(p.children[1].name, "br");
    EXPECT_EQ(p.children[2].text, "y");
    EXPECT_TRUE((*roots)[1].is_text);
}

// An expanded table repeats its header, so its normalized text can hold
// more tokens than the source was allowed; the renderer still reads it.
TEST(PdfHtmlTree, ReadsExpandedTablesBack) {
    // The source has 9 tokens up to the tbody, 400 rows of 5, two closing tags and the end, 2012
    // in all. Expanded, each of the 400 tables has 16 tokens and each of the 399 breaks 2, which
    // with the end makes 7199, past the limit of 5000.
    std::string html = R"(<table data-repeat-header-every="1"><thead><tr><th>H</th></tr></thead><tbody>)" +
                       repeat("<tr><td>r</td></tr>", 400) + "</tbody></table>";
    auto normalized = normalize_pdf_html(html, kImages);
    ASSERT_TRUE(normalized.ok()) << normalized.error();
    auto roots = parse_pdf_html_tree(*normalized, kImages);
    ASSERT_TRUE(roots.ok()) << roots.error();
    // 400 tables and 399 breaks between them, all at the top level.
    EXPECT_EQ(roots->size(), 799u);
    // Normalizing is not repeatable on expanded text: the source limit applies again and refuses
    // it. Normalized text has to go to parse_pdf_html_tree instead.
    auto again = normalize_pdf_html(*normalized, kImages);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "pdf HTML token limit exceeded");
}

TEST(PdfStylePolicy, Declarations) {
    // Exactly 512 characters, with the leading space counted. One more r is refused although the
    // trimmed value would then be 512 long, so the length is taken before trimming.
    const std::string value_512 = " " + std::string(511, 'r');
    // 409 declarations of 10 characters make 4090, and six spaces bring the style to 4096, the
    // longest accepted. One further space is refused even though it declares nothing.
    const std::string long_style = repeat("color:red;", 409) + "      ";
    // Names are compared without regard to case and empty declarations are skipped, but a
    // declaration that lacks a colon or has a blank value fails the whole style. Refused words
    // such as url( and @import are found in either case, and quotes do not shield them, as the
    // 'file:x' row shows.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"color: red; font-weight: bold;", true},
        {"COLOR: red; Font-Weight: BOLD", true},
        {"", true},
        {";", true},
        {" ; color: red !important ;; ", true},
        {"colour: red", false},
        {"color red", false},
        {"color:", false},
        {"color:   ;", false},
        {"position: absolute", false},
        {"color:" + value_512, true},
        {"color:" + value_512 + "r", false},
        {"background: URL(x.png)", false},
        {"font-family: data:x", false},
        {"font-family: 'file:x'", false},
        {"color: red; @IMPORT x", false},
        {"width: expression(1)", false},
        {"color: javascript:x", false},
        {"behavior: x", false},
        {long_style, true},
        {long_style + " ", false},
    };
    for (const auto& [style, allowed] : cases) EXPECT_EQ(is_allowed_pdf_style(style), allowed) << style;
}

// The property is put in lower case while the value keeps its case, and both are trimmed. The
// blank piece between the two semicolons yields no entry, and the last declaration needs no
// closing semicolon.
TEST(PdfStylePolicy, ParsedDeclarations) {
    auto declarations = parse_pdf_style(" Color : Red ; ;BORDER-top:1px solid  ");
    ASSERT_EQ(declarations.size(), 2u);
    EXPECT_EQ(declarations[0].property, "color");
    EXPECT_EQ(declarations[0].value, "Red");
    EXPECT_EQ(declarations[1].property, "border-top");
    EXPECT_EQ(declarations[1].value, "1px solid");
}

}  // namespace
}  // namespace zorv
