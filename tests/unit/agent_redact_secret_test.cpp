/*
 * Tests the masking of a key in text: plain occurrences, escaped and encoded forms, and the
 * variant that also trims. A last test pins the message for a provider without a key. Expected
 * texts are compared whole, so what surrounds a mask must survive unchanged.
 */
#include "agent_project/live_bridge.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zorv {
namespace {

// Keys of 8 bytes or more are masked even inside a longer word. In the last row the 4-byte key
// stays everywhere: its copies touch each other, an underscore or a non-ASCII letter, so none
// stands as a word.
TEST(AgentRedactSecret, ReplacesEveryOccurrenceFromTheStart) {
    struct Case {
        std::string text;
        std::string key;
        std::string expected;
    };
    const Case cases[] = {
        {"key sk-1 and sk-1.", "sk-1", "key [REDACTED] and [REDACTED]."},
        {"sk-live-01sk-live-01", "sk-live-01", "[REDACTED][REDACTED]"},
        {"aaaaaaaaa", "aaaaaaaa", "[REDACTED]a"},  // non-overlapping, leftmost first
        {"nothing here", "sk-1", "nothing here"},
        {"sk-", "sk-1", "sk-"},  // a prefix at the end stays
        {"text", "", "text"},  // an empty key hides nothing
        {"", "sk-1", ""},
        {"s\xC3\xA9kr\xC3\xA9t-long!", "\xC3\xA9kr\xC3\xA9t-lo", "s[REDACTED]ng!"},
        // A key shorter than 8 bytes is masked only where it stands as a word.
        {"bad key e here", "e", "bad key [REDACTED] here"},
        {"e", "e", "[REDACTED]"},
        {"sk-1sk-1 _sk-1 sk-1\xC3\xA9", "sk-1", "sk-1sk-1 _sk-1 sk-1\xC3\xA9"},
    };
    for (const Case& c : cases) EXPECT_EQ(redact_secret(c.text, c.key), c.expected) << c.text;
}

TEST(AgentRedactSecret, MasksEveryShownFormOfTheKey) {
    struct Case {
        std::string text;
        std::string key;
        std::string expected;
    };
    // In this raw string the backslash and the "t" are two characters, not a tab, so the key holds
    // a quote and a backslash to escape.
    const std::string quoted = R"(sk-q"uo\te)";
    const Case cases[] = {
        {R"({"auth":"sk-q\"uo\\te"})", quoted, R"({"auth":"[REDACTED]"})"},
        {R"({"body":"{\"auth\":\"sk-q\\\"uo\\\\te\"}"})", quoted, R"({"body":"{\"auth\":\"[REDACTED]\"}"})"},
        {R"(a sk-q\u0022uo\u005cte b sk-q\u0022uo\u005Cte)", quoted, "a [REDACTED] b [REDACTED]"},
        {"a sk-q%22uo%5Cte b sk-q%22uo%5cte", quoted, "a [REDACTED] b [REDACTED]"},
        {R"(t sk-tab\tkey9 sk-tab\u0009key9)", "sk-tab\tkey9", "t [REDACTED] [REDACTED]"},
        {"p sk-a%20b%21c p sk-a+b!c", "sk-a b!c", "p [REDACTED] p [REDACTED]"},
        {R"(u sk-\u00e9t\u00e9-01 sk-\u00E9t\u00E9-01)", "sk-\xC3\xA9t\xC3\xA9-01", "u [REDACTED] [REDACTED]"},
        {R"(s sk-\ud83d\ude00-01)", "sk-\xF0\x9F\x98\x80-01", "s [REDACTED]"},
    };
    for (const Case& c : cases) EXPECT_EQ(redact_secret(c.text, c.key), c.expected) << c.text;
}

TEST(AgentRedactSecret, TrimmedDecodesRedactsThenTrims) {
    EXPECT_EQ(redact_secret_trimmed("  \n bad sk-1 \t\n", "sk-1"), "bad [REDACTED]");
    // The invalid byte becomes U+FFFD and the key right after it is still found.
    EXPECT_EQ(redact_secret_trimmed("x\xFFsk-live-01", "sk-live-01"), "x\xEF\xBF\xBD[REDACTED]");
    // Trimming comes after redaction, so a key with blanks around it is found whole.
    EXPECT_EQ(redact_secret_trimmed(" sk-1 ", " sk-1 "), "[REDACTED]");
    EXPECT_EQ(redact_secret_trimmed(" \n ", "sk-1"), "");
}

TEST(AgentRedactSecret, NotConfiguredNamesTheProviderTwice) {
    EXPECT_EQ(provider_not_configured_error("X_KEY", Json::parse(R"({"provider": "deepseek"})")).message,
              "X_KEY is not configured. Run `zorv agent auth set deepseek` or `zorv agent auth set deepseek "
              "--project`.");
    // A provider that is not a string is named "custom" in both commands.
    AgentError custom = provider_not_configured_error("X_KEY", Json::parse(R"({"provider": 3})"));
    EXPECT_EQ(custom.message,
              "X_KEY is not configured. Run `zorv agent auth set custom` or `zorv agent auth set custom --project`.");
    EXPECT_EQ(custom.exit_code, 1);
}

}  // namespace
}  // namespace zorv
