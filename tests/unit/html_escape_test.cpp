/*
 * Compares texts with their escaped forms: ampersands, angle brackets and both quotes become
 * references, and multi-byte UTF-8 passes unchanged. Input that already holds a reference has its
 * ampersand escaped again.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "support/html_escape.hpp"

namespace zorv {
namespace {

TEST(HtmlEscape, EscapeHtmlText) {
    struct Case {
        std::string_view text;
        std::string_view escaped;
    };
    Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a<b", "a&lt;b"},
        {"x & 'y'", "x &amp; &#39;y&#39;"},
        {"\"q\" > p", "&quot;q&quot; &gt; p"},
        {"&amp;", "&amp;amp;"},
        {"é<\xe2\x82\xac>", "é&lt;\xe2\x82\xac&gt;"},
    };
    for (const Case &c : cases) EXPECT_EQ(escape_html_text(c.text), c.escaped) << c.text;
}

}  // namespace
}  // namespace zorv
