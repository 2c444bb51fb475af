/*
 * Checks that truncation works on whole UTF-8 characters and marks a cut with one ellipsis.
 */
#include <gtest/gtest.h>

#include <string>

#include "agent_project/integration_adapters.hpp"

namespace zorv {
namespace {

std::string repeated(const std::string& piece, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += piece;
    return text;
}

TEST(TruncateWithEllipsis, CountsCharactersNotBytes) {
    struct Case {
        std::string text;
        size_t limit;
        std::string expected;
    };
    // The limit does not include the ellipsis: "abcd" at 3 becomes three letters plus the mark.
    // 1300 two-byte characters are cut at 1200 characters, which is 2400 bytes. Text exactly at
    // the limit is returned unchanged.
    const Case cases[] = {
        {"", 0, ""},
        {"a", 0, "\u2026"},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc\u2026"},
        // Two-, three- and four-byte characters count once each.
        {"\u00e9\u20ac\U0001F600", 3, "\u00e9\u20ac\U0001F600"},
        {"\u00e9\u20ac\U0001F600x", 3, "\u00e9\u20ac\U0001F600\u2026"},
        {"ab\U0001F600cd", 2, "ab\u2026"},
        {"\u2026\u2026", 1, "\u2026\u2026"},
        {repeated("x", 6000), 6000, repeated("x", 6000)},
        {repeated("x", 6001), 6000, repeated("x", 6000) + "\u2026"},
        {repeated("\u00e9", 1300), 1200, repeated("\u00e9", 1200) + "\u2026"},
    };
    for (const Case& c : cases) {
        // The message shows only the first 20 bytes, as some inputs are thousands long.
        EXPECT_EQ(truncate_with_ellipsis(c.text, c.limit), c.expected) << c.text.substr(0, 20) << " / " << c.limit;
    }
}

}  // namespace
}  // namespace zorv
