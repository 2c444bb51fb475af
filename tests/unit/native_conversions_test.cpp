/*
 * Checks the small conversion helpers between script values, plain strings and the forms used for
 * headers, queries, messages and lists. Each test feeds literal input to one or two helpers and
 * compares the whole result, so order and dropped entries count as much as the contents. Helpers
 * that can fail return either a value or an error text, and the tests look at the success state
 * before reading either. There is no shared state between the tests.
 */
#include "builtins/native_conversions.hpp"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <variant>

#include <string>
#include <vector>

namespace zorv {
namespace {

// A sequence cut off in the middle is still valid so far, so remaining must also be 0 before the
// text counts as complete.
bool accepts(std::vector<uint8_t> bytes) {
    Utf8Validator v;
    for (uint8_t b : bytes) v.push_byte(b);
    return v.valid && v.remaining == 0;
}

TEST(NativeConversions, Utf8ValidatorTable) {
    EXPECT_TRUE(accepts({0xE2, 0x82, 0xAC}));
    EXPECT_TRUE(accepts({0xF0, 0x9F, 0x98, 0x80}));
    // The refused sequences have a plausible bit pattern but break a rule of UTF-8. C0 80 and E0
    // 80 80 encode a value in more bytes than it needs, ED A0 80 would be the surrogate U+D800,
    // and F4 90 80 80 would be U+110000, just past the last code point.
    EXPECT_FALSE(accepts({0xC0, 0x80}));
    EXPECT_FALSE(accepts({0xED, 0xA0, 0x80}));
    EXPECT_FALSE(accepts({0xF4, 0x90, 0x80, 0x80}));
    EXPECT_FALSE(accepts({0xE0, 0x80, 0x80}));
    Utf8Validator fresh;
    EXPECT_FALSE(fresh.started);
}

TEST(NativeConversions, HeaderValues) {
    // A tab is the one control character shown to be allowed in a header value.
    std::vector<std::string> good = {"text/plain", "a\tb"};
    auto pairs = http_header_pairs(good);
    ASSERT_TRUE(pairs);
    EXPECT_EQ(*pairs, good);
    // The same list goes through both helpers. The strict one gives up on the whole list, while
    // the lenient one leaves out the non-ASCII value and the one with a line end and keeps "ok".
    std::vector<std::string> mixed = {"ok", "caf\xC3\xA9", "x\n"};
    auto failed = http_header_pairs(mixed);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "failed to convert header to a str");
    auto kept = http_header_text_values(mixed);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].text(), "ok");
}

TEST(NativeConversions, QueryPairs) {
    std::vector<std::pair<std::string, std::string>> pairs = {{"a b", "c&d"}, {"x~y", "1.5"}, {"k", "%/+"}};
    // A space becomes +, so a real + has to be written as %2B or it would read back as a space.
    // The characters ~ and . stay as they are.
    EXPECT_EQ(encode_query_pairs(pairs), (std::vector<std::string>{"a+b=c%26d", "x~y=1.5", "k=%25%2F%2B"}));
}

TEST(NativeConversions, SplitLinesOnByte) {
    // Parts are trimmed and lowercased, and empty ones are dropped, so " A ,, b " gives two
    // entries and an empty text gives none.
    EXPECT_EQ(split_lines_on_byte(" A ,, b ", ','), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(split_lines_on_byte("", ',').empty());
    EXPECT_EQ(split_lines_on_byte("Vm\nDual", '\n'), (std::vector<std::string>{"vm", "dual"}));
}

TEST(NativeConversions, ValueSlices) {
    std::vector<Value> values;
    values.push_back(Value::from_int(3));
    values.push_back(value_string_from_str("hi"));
    // The display form may fail and returns a result to check; the debug form returns its list
    // directly and marks the type, as in Int(3).
    auto shown = values_to_display_strings(values);
    ASSERT_TRUE(shown);
    EXPECT_EQ((*shown)[0], "3");
    EXPECT_EQ((*shown)[1], "hi");
    auto repr = values_to_repr_strings(values);
    ASSERT_EQ(repr.size(), 2u);
    EXPECT_EQ(repr[0], "Int(3)");
}

// Moves the field values into a new dict. The order of the fields has no effect on the checks.
Value message(std::vector<std::pair<const char*, Value>> fields) {
    DictMap map;
    for (auto& [key, value] : fields) dict_insert(map, key, std::move(value));
    return Value::new_dict(std::move(map));
}

TEST(NativeConversions, AiMessages) {
    auto s = [](const char* t) { return value_string_from_str(t); };
    struct Case {
        std::vector<Value> messages;
        std::string expected;  // "" when accepted
    };
    std::vector<Case> cases;
    // Content may be empty, but a role may not, as the next case shows.
    cases.push_back({{message({{"role", s("user")}, {"content", s("")}})}, ""});
    // The first message is fine, so the index in the error must be 1, the position of the bad one.
    cases.push_back({{message({{"role", s("user")}, {"content", s("hi")}}), message({{"role", s("")}, {"content", s("x")}})},
                     "ai_chat() requires messages[1].role to be a non-empty string"});
    cases.push_back({{message({{"role", s("user")}, {"content", Value::from_int(1)}})},
                     "ai_chat() requires messages[0].content to be a string"});
    // A name that is present but null is refused; leaving the key out is what makes it optional.
    cases.push_back({{message({{"role", s("user")}, {"content", s("x")}, {"name", Value()}})},
                     "ai_chat() requires messages[0].name to be a string when provided"});
    // A value that is not a dict gets the role message, since the role is the first field asked
    // for.
    cases.push_back({{Value::from_int(3)}, "ai_chat() requires messages[0].role to be a non-empty string"});
    for (const Case& c : cases) {
        auto got = ai_messages_from_values("ai_chat", c.messages);
        EXPECT_EQ(got ? std::string() : got.error(), c.expected);
    }
    auto named = ai_messages_from_values("ai_chat", std::vector<Value>{message({{"role", s("user")}, {"content", s("x")}, {"name", s("bo")}})});
    ASSERT_TRUE(named);
    EXPECT_EQ((*named)[0].name, std::optional<std::string>("bo"));
}

TEST(NativeConversions, DictEntries) {
    DictMap map;
    dict_insert(map, "a", value_string_from_str("x"));
    dict_insert(map, "n", Value::from_int(2));
    // The int entry is left out of the result and not turned into text.
    EXPECT_EQ(http_map_entry_strings(map), (std::vector<std::pair<std::string, std::string>>{{"a", "x"}}));
    // The keys are given in reverse order to show that the output follows this list and not the
    // map.
    std::vector<std::string> keys = {"n", "a"};
    EXPECT_EQ(dict_entries_to_repr_strings(keys, map), (std::vector<std::string>{"n: Int(2)", "a: String(\"x\")"}));
}

TEST(NativeConversions, JsonStringKeys) {
    auto keys = nlohmann::json::parse(R"(["id", 3])");
    auto first = next_string_key(keys[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "id");
    auto second = next_string_key(keys[1]);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "key must be string");
}

// Matches the capitalised spelling alone. The header is dropped below, so the filter must ask the
// predicate before it lowercases the name.
bool is_secret_header(std::string_view name) { return name == "Authorization"; }

TEST(NativeConversions, HeaderFilterLowersAndSkips) {
    // Lowercasing is limited to ASCII, so X-Ü becomes x-Ü with its last letter unchanged.
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", "text/plain"}, {"Authorization", "Bearer x"}, {"X-Ü", "v"}};
    auto kept = filter_strings_by_predicate(headers, is_secret_header);
    std::vector<std::pair<std::string, std::string>> expected = {{"content-type", "text/plain"}, {"x-Ü", "v"}};
    EXPECT_EQ(kept, expected);
}

TEST(NativeConversions, OrderedMapTextEntries) {
    // The int key is skipped, and each pair comes out as value first, then key. The order is that
    // of the keys, so a comes before b although it was listed later.
    std::map<std::variant<int64_t, std::string>, std::string> map = {{int64_t{1}, "one"}, {"b", "B"}, {"a", "A"}};
    std::vector<std::pair<std::string, std::string>> expected = {{"A", "a"}, {"B", "b"}};
    EXPECT_EQ(pdf_btree_entries(map), expected);
}

TEST(NativeConversions, CliListLeavesOutHidden) {
    // The second field marks an item as hidden; left out, it means the item is shown.
    std::vector<CliListItem> items = {{"vm"}, {"legacy", true}, {"dual"}};
    EXPECT_EQ(parse_cli_list_items(items), (std::vector<std::string>{"vm", "dual"}));
}

TEST(NativeConversions, SymbolEntriesByPathComponents) {
    // One entry survives for each rule tested. beta lies in another file, gamma is the symbol
    // asked about, and delta is in the excluded set. alpha stays because src//a.zorv and
    // src/a.zorv have the same components, which a plain string comparison would miss.
    std::map<std::string, std::set<std::string>> table = {
        {"alpha", {"src//a.zorv"}}, {"beta", {"src/b.zorv"}}, {"gamma", {"src/a.zorv"}}, {"delta", {"src/a.zorv"}}};
    std::set<std::string> excluded = {"delta"};
    std::set<std::string> paths = {"src/a.zorv"};
    EXPECT_EQ(lsp_symbol_entries(table, "gamma", excluded, paths), (std::vector<std::string>{"alpha"}));
}

}  // namespace
}  // namespace zorv
