#include "support/debug_form.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zorv {
namespace {

// A nested shape that touches every kind of group: Let-like named fields, a
// list, an optional, a pair, a tuple and scalars.
void write_sample(DebugWriter& w) {
    w.open_struct("Node");
    w.field("name");
    w.text("a\"b");
    w.field("items");
    w.open_list();
    w.integer(1);
    w.open_tuple("Wrap");
    w.flag(true);
    w.close_tuple();
    w.close_list();
    w.field("empty");
    w.open_list();
    w.close_list();
    w.field("maybe");
    w.open_some();
    w.open_pair();
    w.character('x');
    w.floating(2.5);
    w.close_pair();
    w.close_some();
    w.field("nothing");
    w.none();
    w.close_struct();
}

TEST(DebugWriter, CompactNestedShape) {
    DebugWriter w(false);
    write_sample(w);
    EXPECT_EQ(w.str(),
              "Node { name: \"a\\\"b\", items: [1, Wrap(true)], empty: [], "
              "maybe: Some(('x', 2.5)), nothing: None }");
}

TEST(DebugWriter, PrettyNestedShape) {
    DebugWriter w(true);
    write_sample(w);
    EXPECT_EQ(w.str(),
              "Node {\n"
              "    name: \"a\\\"b\",\n"
              "    items: [\n"
              "        1,\n"
              "        Wrap(\n"
              "            true,\n"
              "        ),\n"
              "    ],\n"
              "    empty: [],\n"
              "    maybe: Some(\n"
              "        (\n"
              "            'x',\n"
              "            2.5,\n"
              "        ),\n"
              "    ),\n"
              "    nothing: None,\n"
              "}");
}

TEST(DebugWriter, EmptyGroups) {
    for (bool pretty : {false, true}) {
        DebugWriter list(pretty);
        list.open_list();
        list.close_list();
        EXPECT_EQ(list.str(), "[]");

        // A variant whose fields come out empty shrinks to its bare name.
        DebugWriter variants(pretty);
        variants.open_list();
        variants.open_struct("A");
        variants.close_struct();
        variants.open_tuple("B");
        variants.close_tuple();
        variants.close_list();
        EXPECT_EQ(variants.str(), pretty ? "[\n    A,\n    B,\n]" : "[A, B]");
    }
}

TEST(DebugWriter, PrettyListOfBareName) {
    DebugWriter w(true);
    w.open_list();
    w.bare("Break");
    w.close_list();
    EXPECT_EQ(w.str(), "[\n    Break,\n]");
}

TEST(DebugWriter, Scalars) {
    DebugWriter w(false);
    w.open_tuple("S");
    w.integer(-42);
    w.unsigned_integer(18446744073709551615ull);
    w.flag(false);
    w.raw("Raw");
    w.close_tuple();
    EXPECT_EQ(w.str(), "S(-42, 18446744073709551615, false, Raw)");
}

TEST(DebugEscape, Table) {
    struct Case {
        std::string input;
        char quote;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", '"', "plain"},
        {"q\"q", '"', "q\\\"q"},
        {"it's", '"', "it's"},
        {"it's", '\'', "it\\'s"},
        {"say \"hi\"", '\'', "say \"hi\""},
        {"back\\slash", '"', "back\\\\slash"},
        {"\n\r\t", '"', "\\n\\r\\t"},
        {std::string("a\0b", 3), '"', "a\\0b"},
        {"\x01\x1b\x7f", '"', "\\u{1}\\u{1b}\\u{7f}"},
        {"h\xC3\xA9llo \xE2\x9C\x93", '"', "h\xC3\xA9llo \xE2\x9C\x93"},
        {"\xC2\x85", '"', "\\u{85}"},            // next line, a control
        {"\xE2\x80\x8B", '"', "\\u{200b}"},      // zero-width space, a format character
        {"\xE2\x80\xA8", '"', "\\u{2028}"},      // line separator
        {"\xFF" "a", '"', "\\u{fffd}a"},         // not UTF-8
    };
    for (const Case& c : cases) {
        std::string out;
        append_debug_escaped(out, c.input, c.quote);
        EXPECT_EQ(out, c.expected) << "input: " << c.input;
    }
}

TEST(DebugWriter, CharacterQuotes) {
    DebugWriter w(false);
    w.open_list();
    w.character('{');
    w.character('\'');
    w.character('\n');
    w.character(U'\u00e9');
    w.close_list();
    EXPECT_EQ(w.str(), "['{', '\\'', '\\n', '\xC3\xA9']");
}

TEST(DebugFloat, Table) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-3.0, "-3.0"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.0001, "0.0001"},
        {0.00009, "9e-5"},
        {1e-5, "1e-5"},
        {1.5e-7, "1.5e-7"},
        {-2.5e-10, "-2.5e-10"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {-1e100, "-1e100"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {5e-324, "5e-324"},
        {inf, "inf"},
        {-inf, "-inf"},
        {std::nan(""), "NaN"},
    };
    for (const Case& c : cases) EXPECT_EQ(debug_float(c.value), c.expected);
}

}  // namespace
}  // namespace zorv
