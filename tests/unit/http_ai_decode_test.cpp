/*
 * Checks how an AI reply body becomes one value. A body that is a single JSON document is taken as
 * it is; otherwise an event stream is folded into one object, with the choices of its events
 * appended and other members taken from the latest event. Results are compared as compact JSON
 * text, errors as prefixed messages.
 */
#include <gtest/gtest.h>

#include <string>

#include "builtins/json.hpp"
#include "interpreter/native_functions/http/ai/ai.hpp"

namespace zorv {
namespace {

Value headers_with(std::string_view content_type) {
    DictMap map;
    // An empty argument leaves the header out altogether, so the body alone must reveal a stream.
    if (!content_type.empty()) dict_insert(map, "content-type", value_string_from_str(content_type));
    return Value::new_dict(std::move(map));
}

// The decoded value as compact JSON, or "error: ..." .
std::string decoded(std::string_view body, std::string_view content_type = "") {
    auto value = decode_ai_response_body(body, headers_with(content_type));
    if (!value) return "error: " + value.error();
    auto json = value_to_json_string(*value);
    return json ? *json : "unprintable: " + json.error();
}

TEST(AiResponseDecode, FoldingTable) {
    struct Case {
        const char* body;
        const char* content_type;
        const char* expected;
    };
    // The data lines of one event are joined before parsing, and nothing after the DONE marker is
    // parsed. Events that are not objects are skipped, while a later null does replace an earlier
    // usage. A stream without data gives empty choices.
    const Case cases[] = {
        // One JSON document wins whatever the content type says.
        {R"({"a":1})", "text/event-stream", R"({"a":1})"},
        {"data: {\"choices\":[{\"i\":1}]}", "", R"({"choices":[{"i":1}]})"},
        {"id: 1\ndata: {\"choices\":[{\"i\":1}]}\n\ndata: {\"choices\":[{\"i\":2}]}\n\n", "",
         R"({"choices":[{"i":1},{"i":2}]})"},
        {"data: {\"choices\":[]}\n\ndata: [DONE]\n\ndata: not json\n", "", R"({"choices":[]})"},
        {"data: {\"choices\":\ndata: [{\"i\":1}]}\n\n", "", R"({"choices":[{"i":1}]})"},
        {"data: {\"choices\":[{\"i\":1}]}\r\n\r\ndata: {\"choices\":[{\"i\":2}]}\r\n", "",
         R"({"choices":[{"i":1},{"i":2}]})"},
        {": comment\nevent: x\n\n", "Text/Event-Stream; charset=utf-8", R"({"choices":[]})"},
        {"data: {\"usage\":{\"t\":1}}\n\ndata: {\"usage\":null,\"choices\":[]}\n\n", "",
         R"({"choices":[],"usage":null})"},
        {"data: {\"usage\":{\"t\":1}}\n\ndata: [1,2]\n\ndata: \"text\"\n\n", "", R"({"choices":[],"usage":{"t":1}})"},
        {"prefix\ndata:{\"choices\":[{\"i\":3}]}", "", R"({"choices":[{"i":3}]})"},
    };
    for (const Case& c : cases) EXPECT_EQ(decoded(c.body, c.content_type), c.expected) << c.body;
}

TEST(AiResponseDecode, BadEventDataIsAnError) {
    std::string plain = decoded("data: plain words\n\n");
    EXPECT_TRUE(plain.starts_with("error: event-stream JSON decode error: ")) << plain;
    // One bad event fails the whole body; the choice already read is not returned.
    EXPECT_TRUE(decoded("data: {\"choices\":[{\"i\":1}]}\n\ndata: {oops\n\n").starts_with("error: event-stream"));
}

TEST(AiResponseDecode, NonStreamKeepsTheParseError) {
    std::string direct = decoded("not json at all");
    // Asking the parser for its message avoids fixing its wording here.
    std::string parse_error = "error: " + parse_json_text("not json at all").error();
    EXPECT_EQ(direct, parse_error);
}

}  // namespace
}  // namespace zorv
