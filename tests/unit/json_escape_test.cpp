// The quoted JSON string writer and its three ways with bytes that are not
// UTF-8.
#include <gtest/gtest.h>

#include "builtins/json_escape.hpp"

namespace zorv {
namespace {

TEST(JsonEscape, StringEscapes) {
    std::string out;
    append_json_string(out, "q\" b\\ \b\t\n\f\r \x01\x1f / \x7f é \xff");
    EXPECT_EQ(out, "\"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001f / \x7f é \xEF\xBF\xBD\"");
}

TEST(JsonEscape, KeepStopAndTomlStyle) {
    std::string kept;
    EXPECT_FALSE(append_json_string(kept, "a\xff\x1f", {.non_utf8 = NonUtf8::Keep}));
    EXPECT_EQ(kept, "\"a\xff\\u001f\"");

    std::string stopped;
    // C3 opens a two-byte character but "(" cannot continue it, so the result is the offset of
    // that lead byte, 2.
    EXPECT_EQ(append_json_string(stopped, "ab\xC3(", {.non_utf8 = NonUtf8::Stop}), 2u);
    std::string whole;
    EXPECT_FALSE(append_json_string(whole, "é", {.non_utf8 = NonUtf8::Stop}));
    EXPECT_EQ(whole, "\"é\"");

    std::string toml;
    append_json_string(toml, "\x1f\x7f", {.non_utf8 = NonUtf8::Keep, .upper_hex = true, .escape_delete = true});
    EXPECT_EQ(toml, "\"\\u001F\\u007F\"");
}

}  // namespace
}  // namespace zorv
