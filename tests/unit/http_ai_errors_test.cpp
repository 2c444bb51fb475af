/*
 * Checks the failure side of AI calls: masking secrets in text, reading the retry delay from a
 * header, and building error values. The pieces meet in the status error, which takes its delay
 * from the reply headers and its excerpt and message from the masked body. Depending on
 * structured_errors, a failure is a dictionary with a kind or plain text, and several tests switch
 * that flag on the same options.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "interpreter/native_functions/http/ai/ai.hpp"
#include "interpreter/native_functions/http/ai/retry_after.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {
namespace {

// The key may be absent or empty; the masking table tries both, and neither may mask anything.
AiOptions with_secrets(std::optional<std::string> key, HttpHeaderList headers = {}) {
    AiOptions options;
    options.endpoint = "http://127.0.0.1:1/v1";
    options.model = "m";
    options.api_key = std::move(key);
    options.headers = std::move(headers);
    return options;
}

TEST(AiRedaction, OccurrencesCollapseOrRepeatAsTheyMeet) {
    struct Case {
        std::optional<std::string> key;
        HttpHeaderList headers;
        std::string text;
        std::string expected;
    };
    const std::string K = "sk-KEY-0123456789";
    const std::string ab = "sk-prefix-ab";
    const std::string aa(8, 'a');
    // Occurrences that overlap share one marker, while those that only touch get one each: nine
    // letters a hold an eight-letter secret at positions 0 and 1 and give one marker, but the key
    // written twice gives two. Matching is case-sensitive. Header values count as secrets by
    // header name, so the X-Trace value stays readable.
    const Case cases[] = {
        {K, {}, K + K, "[redacted][redacted]"},
        {ab + "c", {{"Authorization", ab}}, "x" + ab + "cx", "x[redacted]x"},
        {aa, {}, aa + "a", "[redacted]"},
        {aa, {}, aa + "-" + aa, "[redacted]-[redacted]"},
        {K, {{"X-Api-Key", "hk-0123456789"}, {"X-Trace", "plain"}}, K + " hk-0123456789 plain",
         "[redacted] [redacted] plain"},
        {std::nullopt, {{"X-Trace", "plain"}}, "plain text", "plain text"},
        {"", {}, "nothing here", "nothing here"},
        {"Key-0123456789", {}, "key-0123456789 KEY-0123456789", "key-0123456789 KEY-0123456789"},
        // A secret as short as a word is masked only where it stands as a
        // word: inside one, masking garbles the text and spells it out.
        {"k", {}, "ai_chat blocked by policy", "ai_chat blocked by policy"},
        {"sk-1234", {{"X-Api-Key", "o"}}, "connection to server sk-1234", "connection to server [redacted]"},
        {"e", {}, "bad key e here", "bad key [redacted] here"},
        {"sk-1", {}, "sk-1sk-1 (sk-1)", "sk-1sk-1 ([redacted])"},
        {K, {{"X-Api-Key", "o"}}, "no route to " + K, "no route to [redacted]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(redact_ai_secrets(c.text, with_secrets(c.key, c.headers), false), c.expected) << c.text;
    }
}

TEST(AiRedaction, ExcerptCountsCharactersAndMarkers) {
    // Masking has to come before cutting. After 236 letters only four characters fit in the limit
    // of 240, and a secret cut to four would no longer be recognized; instead the first four
    // characters of the marker remain.
    const std::string S = "S-0123456789";
    AiOptions options = with_secrets(S);
    std::string exact(240, 'x');
    EXPECT_EQ(redact_ai_secrets(exact, options, true), exact);
    EXPECT_EQ(redact_ai_secrets(exact + "y", options, true), exact + "...");
    // The letter takes two bytes in UTF-8, so 241 of them are 482 bytes. The limit counts
    // characters, which also keeps the cut from splitting a sequence.
    std::string wide;
    for (int i = 0; i < 241; ++i) wide += "é";
    std::string cut;
    for (int i = 0; i < 240; ++i) cut += "é";
    EXPECT_EQ(redact_ai_secrets(wide, options, true), cut + "...");
    // The marker itself is cut when it crosses the budget.
    EXPECT_EQ(redact_ai_secrets(std::string(236, 'x') + S, options, true), std::string(236, 'x') + "[red...");
    EXPECT_EQ(redact_ai_secrets(std::string(300, 'x'), options, false), std::string(300, 'x'));
}

TEST(AiRedaction, RedactedHeaderNames) {
    // Letter case is ignored, but the whole name must match: the second list refuses a longer name
    // and one with a trailing blank.
    for (const char* name : {"date", "API-KEY", "x-api-key", "User-Agent", "request-id", "X-Request-Id",
                             "authorization", "Idempotency-Key", "Proxy-Authorization"}) {
        EXPECT_TRUE(is_redacted_header(name)) << name;
    }
    for (const char* name : {"", "dates", "x-api-key ", "authorisation", "cookie", "retry-after"}) {
        EXPECT_FALSE(is_redacted_header(name)) << name;
    }
}

TEST(AiRetryAfter, SecondsAndDates) {
    using namespace std::chrono;
    // Tue, 15 Nov 1994 08:12:31 GMT
    auto now = system_clock::time_point{seconds{784887151}};
    struct Case {
        const char* value;
        std::optional<int64_t> expected;
    };
    // Measured from 08:12:31, the time 08:13:31 is 60 seconds ahead, and 08:13 without seconds is
    // 29 ahead. Times in the past and negative counts give 0. Zones are converted, so 03:13:31 EST
    // is the same instant as 08:13:31 GMT. The largest 64-bit count stays at that maximum instead
    // of overflowing when turned into milliseconds, and a longer number gives no value. A weekday
    // that contradicts the date is refused.
    const Case cases[] = {
        {"7", 7000},
        {"  7 ", 7000},
        {"-3", 0},
        {"+2", 2000},
        {"1.5", std::nullopt},
        {"9223372036854775807", 9223372036854775807},
        {"99999999999999999999", std::nullopt},
        {"Tue, 15 Nov 1994 08:13:31 GMT", 60000},
        {"15 Nov 1994 08:13:31 +0000", 60000},
        {"Tue, 15 Nov 1994 09:13:31 +0100", 60000},
        {"Tue, 15 Nov 1994 03:13:31 EST", 60000},
        {"Tue, 15 Nov 1994 08:13 GMT", 29000},
        {"Tue, 15 Nov 1994 08:12:00 GMT", 0},
        {"Wed, 15 Nov 1994 08:13:31 GMT", std::nullopt},
        {"Tuesday, 15-Nov-94 08:13:31 GMT", std::nullopt},
        {"Tue Nov 15 08:13:31 1994", std::nullopt},
        {"Tue, 31 Feb 1994 08:13:31 GMT", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(retry_after_ms(c.value, now), c.expected) << c.value;
    // The year 9999 lies beyond what a 64-bit count of nanoseconds since 1970 can hold, so the
    // difference must be formed in a coarser unit.
    EXPECT_EQ(retry_after_ms("Fri, 31 Dec 9999 23:59:59 GMT", now), int64_t{253402300799 - 784887151} * 1000);
}

Value headers_dict(std::initializer_list<std::pair<const char*, Value>> entries) {
    DictMap map;
    for (const auto& [name, value] : entries) dict_insert(map, name, value);
    return Value::new_dict(std::move(map));
}

// Looks up a member of a failed Result. A missing key is recorded as a test failure and yields a
// static null, so the test can carry on. The reference otherwise points into the argument, which
// must outlive its use.
const Value& member(const Value& err, const char* key) {
    EXPECT_TRUE(err.is(ValueTag::Result) && !err.flag());
    const Value* found = dict_get(err.inner(), key);
    EXPECT_NE(found, nullptr) << key;
    static const Value null;
    return found != nullptr ? *found : null;
}

TEST(AiErrors, StatusErrorsCarryRetryAfterAndProviderCode) {
    AiOptions options = with_secrets("sk-9-0123456789");
    options.structured_errors = true;
    // The header is found despite its capitals and its value is trimmed, so " 7 " becomes 7000
    // milliseconds.
    Value limited =
        ai_http_status_error("ai_chat", options, 429,
                             headers_dict({{"x", Value::from_int(1)}, {"RETRY-AFTER", value_string_from_str(" 7 ")}}),
                             R"({"error":{"code":"x","type":"y"},"echo":"sk-9-0123456789"})");
    // The six members are the ones checked one by one below, so an added member fails here.
    EXPECT_EQ(dict_entries(limited.inner())->size(), 6u);
    EXPECT_EQ(member(limited, "kind").text(), "rate_limited");
    EXPECT_EQ(member(limited, "http_status").as_int(), 429);
    EXPECT_EQ(member(limited, "retry_after_ms").as_int(), 7000);
    EXPECT_EQ(member(limited, "provider_code").text(), "x");
    EXPECT_EQ(member(limited, "body_excerpt").text(), R"({"error":{"code":"x","type":"y"},"echo":"[redacted]"})");
    EXPECT_EQ(member(limited, "message").text(),
              R"(ai_chat failed with HTTP status 429: {"error":{"code":"x","type":"y"},"echo":"[redacted]"})");

    struct Case {
        const char* body;
        std::optional<std::string> code;
    };
    // A code that is not a string is passed over for the type. When error is itself text, the code
    // beside it is used, and a body without either gives null.
    const Case bodies[] = {
        {R"({"error":{"code":5,"type":"y"}})", "y"},
        {R"({"error":"text","code":"z"})", "z"},
        {R"({"error":{"code":1}})", std::nullopt},
        {"not json", std::nullopt},
        {"[1]", std::nullopt},
    };
    for (const Case& c : bodies) {
        Value err = ai_http_status_error("ai_chat", options, 503, headers_dict({}), c.body);
        EXPECT_EQ(member(err, "kind").text(), "http_error");
        EXPECT_TRUE(member(err, "retry_after_ms").is(ValueTag::Null));
        const Value& code = member(err, "provider_code");
        // Turns a null member into an empty optional so both outcomes can be compared with the
        // table.
        EXPECT_EQ(code.is(ValueTag::Str) ? std::optional<std::string>(code.text()) : std::nullopt, c.code) << c.body;
    }
}

TEST(AiErrors, TransportKindsAndPlainForm) {
    AiOptions options = with_secrets("sk-9-0123456789");
    // The flag is off by default, so the failure is a Result holding just the masked message.
    Value plain = ai_transport_error("ai_chat", options, "ai_chat failed: refused sk-9-0123456789");
    ASSERT_TRUE(plain.is(ValueTag::Result) && !plain.flag());
    EXPECT_EQ(plain.inner().text(), "ai_chat failed: refused [redacted]");

    options.structured_errors = true;
    struct Case {
        const char* message;
        const char* kind;
    };
    // The kind tag counts only after the prefix of the function being called, so the ai_embedding
    // row falls back to network. A tag is tried before the timeout words, which is why a cassette
    // path containing "timeout" remains a replay_miss.
    const Case cases[] = {
        {R"(ai_chat failed: kind:"replay_miss" cassette 'timeout/x.json' was not found)", "replay_miss"},
        {R"(ai_chat failed: kind:"endpoint_denied" endpoint 'http://x' is not allowed)", "endpoint_denied"},
        {R"(ai_embedding failed: kind:"replay_miss" cassette)", "network"},
        {"ai_chat failed: operation Timed Out", "timeout"},
        {"ai_chat failed: connect TIMEOUT", "timeout"},
        {"ai_chat failed: connection refused", "network"},
    };
    for (const Case& c : cases) {
        Value err = ai_transport_error("ai_chat", options, c.message);
        EXPECT_EQ(member(err, "kind").text(), c.kind) << c.message;
        // Members without a value are present as null; leaving them out would make the lookup
        // fail.
        EXPECT_TRUE(member(err, "http_status").is(ValueTag::Null));
        EXPECT_TRUE(member(err, "body_excerpt").is(ValueTag::Null));
    }
    Value decode = ai_decode_error("ai_chat", options, "bad token", "sk-9-0123456789{");
    EXPECT_EQ(member(decode, "kind").text(), "decode_error");
    EXPECT_EQ(member(decode, "message").text(), "ai_chat failed: response was not valid JSON (bad token)");
    EXPECT_EQ(member(decode, "body_excerpt").text(), "[redacted]{");
    EXPECT_EQ(member(ai_invalid_response_error(options, "ai_chat failed: x"), "kind").text(), "invalid_response");
}

TEST(AiErrors, AllowListRefusalFollowsStructuredErrors) {
    std::vector<std::pair<std::string, Value>> options{{"structured_errors", Value::from_bool(true)}};
    // The options are passed as raw pairs, and the flag is read from them. A tagged refusal
    // becomes a structured Result, but a faulty argument stays an Error even with the flag on.
    Value denied = ai_options_failure(options, "ai_chat", R"(ai_chat failed: kind:"endpoint_denied" endpoint 'x')");
    EXPECT_EQ(member(denied, "kind").text(), "endpoint_denied");
    Value check = ai_options_failure(options, "ai_chat", "ai_chat() requires options.provider to be a string");
    EXPECT_TRUE(check.is(ValueTag::Error));
    options[0].second = Value::from_bool(false);
    // With the flag off, a failure that is not an argument check is an Error as well.
    EXPECT_TRUE(ai_options_failure(options, "ai_chat", "ai_chat failed: invalid URL 'x': y").is(ValueTag::Error));
}

}  // namespace
}  // namespace zorv
