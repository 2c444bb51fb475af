#include "agent_project/live_bridge.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zorv {
namespace {

TEST(AgentRedactSecret, ReplacesEveryOccurrenceFromTheStart) {
    struct Case {
        std::string text;
        std::string key;
        std::string expected;
    };
    const Case cases[] = {
        {"key sk-1 and sk-1.", "sk-1", "key [REDACTED] and [REDACTED]."},
        {"sk-1sk-1", "sk-1", "[REDACTED][REDACTED]"},
        {"aaa", "aa", "[REDACTED]a"},  // non-overlapping, leftmost first
        {"nothing here", "sk-1", "nothing here"},
        {"sk-", "sk-1", "sk-"},  // a prefix at the end stays
        {"text", "", "text"},  // an empty key hides nothing
        {"", "sk-1", ""},
        {"s\xC3\xA9kr\xC3\xA9t!", "\xC3\xA9kr", "s[REDACTED]\xC3\xA9t!"},
    };
    for (const Case& c : cases) EXPECT_EQ(redact_secret(c.text, c.key), c.expected) << c.text;
}

TEST(AgentRedactSecret, TrimmedDecodesRedactsThenTrims) {
    EXPECT_EQ(redact_secret_trimmed("  \n bad sk-1 \t\n", "sk-1"), "bad [REDACTED]");
    EXPECT_EQ(redact_secret_trimmed("x\xFFsk-1", "sk-1"), "x\xEF\xBF\xBD[REDACTED]");
    // Trimming comes after redaction, so a key with blanks around it is found whole.
    EXPECT_EQ(redact_secret_trimmed(" sk-1 ", " sk-1 "), "[REDACTED]");
    EXPECT_EQ(redact_secret_trimmed(" \n ", "sk-1"), "");
}

TEST(AgentRedactSecret, NotConfiguredNamesTheProviderTwice) {
    EXPECT_EQ(provider_not_configured_error("X_KEY", Json::parse(R"({"provider": "deepseek"})")).message,
              "X_KEY is not configured. Run `zorv agent auth set deepseek` or `zorv agent auth set deepseek "
              "--project`.");
    AgentError custom = provider_not_configured_error("X_KEY", Json::parse(R"({"provider": 3})"));
    EXPECT_EQ(custom.message,
              "X_KEY is not configured. Run `zorv agent auth set custom` or `zorv agent auth set custom --project`.");
    EXPECT_EQ(custom.exit_code, 1);
}

}  // namespace
}  // namespace zorv
