/*
 * Pins how the agent helpers find a JSON value in mixed text, limit what they parse, read a
 * required string, judge agent names and lay out reports. The tables compare whole results and
 * messages, so a reworded error fails them too. taken() folds value and failure into one string
 * for that purpose.
 */
#include "agent_project/agent_error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zorv {
namespace {

// The JSON text of what parse_json_output took, or its failure.
std::string taken(std::string_view text) {
    auto value = parse_json_output(text, "Probe result");
    if (!value) return value.error().message + " (" + std::to_string(value.error().exit_code) + ")";
    return value->dump();
}

// A value spread over lines is found when only blanks surround it. Among other text a value must
// fill one line, and the last such line wins: {"a": 1} then {"b": 2} gives b. The broken-up object
// followed by "log" fails, as none of its lines is JSON alone.
TEST(AgentJsonHelpers, ParseJsonOutputTable) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"log line\n{\"a\": 1}\nanother log\n", "{\"a\":1}"},
        {"{\"a\": 1}\n{\"b\": 2}\n", "{\"b\":2}"},
        {"{\n  \"a\": [\n    1\n  ]\n}\n", "{\"a\":[1]}"},
        {"", "Probe result was not valid JSON. (1)"},
        {"{\n  \"a\": 1\n}\nlog\n", "Probe result was not valid JSON. (1)"},
        {"start\r\n  true  \r\n", "true"},
        {"noise\n42\ntrailing words\n", "42"},
        {"  \t[1, 2]  \n", "[1,2]"},
    };
    for (const Case& c : cases) EXPECT_EQ(taken(c.text), c.expected) << c.text;
}

// Both nested texts are balanced, so depth alone separates 128 from 129.
TEST(AgentJsonHelpers, ParseJsonBytesDepthLimit) {
    std::string at_limit = std::string(128, '[') + std::string(128, ']');
    std::string over = std::string(129, '[') + std::string(129, ']');
    EXPECT_TRUE(parse_json_bytes(at_limit).has_value());
    EXPECT_FALSE(parse_json_bytes(over).has_value());
    EXPECT_FALSE(parse_json_bytes("{} x").has_value());
    // The explicit length 3 keeps the zero byte; without it the text would be a valid "{}".
    EXPECT_FALSE(parse_json_bytes(std::string("{}\0", 3)).has_value());
    EXPECT_TRUE(parse_json_bytes(" null \n").has_value());
}

// Blanks count when testing for emptiness, U+3000 included, but the value comes back untrimmed.
TEST(AgentJsonHelpers, RequireNonemptyStringTable) {
    struct Case {
        const char* json;
        const char* expected;
    };
    const Case cases[] = {
        {"{\"k\": \"  v \"}", "  v "},
        {"{\"k\": \"  \"}", "X requires a non-empty 'k' string."},
        {"{\"k\": 3}", "X requires a non-empty 'k' string."},
        {"[\"k\"]", "X requires a non-empty 'k' string."},
        {"{\"k\": \"\\u3000\"}", "X requires a non-empty 'k' string."},
    };
    for (const Case& c : cases) {
        auto value = require_nonempty_string(Json::parse(c.json), "X", "k");
        EXPECT_EQ(value ? *value : value.error().message, c.expected) << c.json;
    }
}

TEST(AgentJsonHelpers, AgentNameRule) {
    for (const char* good : {"demo", "a-b_C9", "X"}) EXPECT_TRUE(validate_agent_name(good)) << good;
    for (const char* bad : {"", ".", "..", "a b", "a/b", "a\\b", "caf\xc3\xa9"}) {
        auto checked = validate_agent_name(bad);
        // Stops the test before error() is read from a success.
        ASSERT_FALSE(checked) << bad;
        EXPECT_EQ(checked.error().exit_code, 2);
    }
}

TEST(AgentJsonHelpers, ReportLayoutSortsAndReplaces) {
    // Keys are sorted at both levels, and the invalid byte 0xFF comes out as U+FFFD.
    Json value = {{"b", 1}, {"a", {{"z", true}, {"c", std::string("\xff")}}}};
    EXPECT_EQ(agent_json_text(value), "{\n  \"a\": {\n    \"c\": \"\xef\xbf\xbd\",\n    \"z\": true\n  },\n  \"b\": 1\n}");
}

}  // namespace
}  // namespace zorv
