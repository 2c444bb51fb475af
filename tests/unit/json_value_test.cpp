// The JSON document writer: key order and the two-space report layout.
#include <gtest/gtest.h>

#include "builtins/json_value.hpp"

namespace zorv {
namespace {

// Builds small documents through chained set calls and compares the compact and the indented text
// exactly, so key order, separators and line breaks are all fixed.
TEST(JsonValue, MembersSortedByKeyBytesAndReplaced) {
    JsonValue object = JsonValue::object();
    // Setting "b" again replaces 1 with 5 and adds no second member. Byte order puts "B" (0x42)
    // before "_" (0x5F) and "a" (0x61).
    object.set("b", 1).set("_", 2).set("B", 3).set("a", 4).set("b", 5);
    EXPECT_EQ(json_compact(object), R"({"B":3,"_":2,"a":4,"b":5})");
}

TEST(JsonValue, PrettyLayoutNestsAndKeepsEmptyContainersShut) {
    JsonValue inner = JsonValue::object();
    inner.set("list", JsonValue(JsonValue::Array{JsonValue(true), JsonValue(nullptr), JsonValue(int64_t{-7})}));
    inner.set("none", JsonValue::array());
    JsonValue root = JsonValue::object();
    root.set("empty", JsonValue::object());
    root.set("inner", inner);
    // This value does not fit a signed 64-bit integer, so it must stay unsigned up to the output.
    root.set("max", JsonValue(uint64_t{18446744073709551615ULL}));
    EXPECT_EQ(json_pretty(root),
              "{\n"
              "  \"empty\": {},\n"
              "  \"inner\": {\n"
              "    \"list\": [\n"
              "      true,\n"
              "      null,\n"
              "      -7\n"
              "    ],\n"
              "    \"none\": []\n"
              "  },\n"
              "  \"max\": 18446744073709551615\n"
              "}");
}

}  // namespace
}  // namespace zorv
