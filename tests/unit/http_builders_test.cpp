// The header maps and bodies of built responses: scripts see only a
// response's status and body length, so the rest is checked here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/mod.hpp"
#include "interpreter/native_functions/mod.hpp"

namespace zorv {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

Value str(const char* text) { return value_string_from_str(text); }

struct Runtime {
    CapabilityFlags capabilities = CapabilityFlags::all_granted();
    CapturedOutputHandle output = std::make_shared<CapturedOutput>();

    // Each call gets a fresh context, so calls made through one Runtime share nothing here but the
    // granted capabilities and the captured output.
    Value call(std::string_view name, std::vector<Value> args) {
        NativeContext context{capabilities, output};
        return call_native(context, name, std::move(args));
    }
};

// Entries go in one by one in the order written, and each value is moved out of the by-value list
// into the map.
Value dict_of(std::vector<std::pair<const char*, Value>> entries) {
    DictMap map;
    for (auto& [key, value] : entries) dict_insert(map, key, std::move(value));
    return Value::new_dict(std::move(map));
}

// A wrong tag is reported together with the error's own text, so a failed builder call explains
// itself in the test log. The result is a reference, so callers keep the Value in a local while
// they look at it.
const HttpResponseObject& response(const Value& v) {
    EXPECT_TRUE(v.is(ValueTag::HttpResponse)) << (v.is(ValueTag::Error) ? v.text() : "");
    return v.payload<HttpResponseObject>();
}

std::string body(const Value& v) {
    const auto& bytes = response(v).body;
    return {bytes.begin(), bytes.end()};
}

TEST(HttpBuilders, BuildersSetOnlyTheirOwnHeaders) {
    Runtime rt;
    Value plain = rt.call("http_response", {Value::from_int(200), str("")});
    EXPECT_EQ(response(plain).headers, Headers{});
    // The keys go in as b then a, while the expected body has a before b: the output does not
    // follow insertion order.
    Value json = rt.call("json_response", {Value::from_int(201), dict_of({{"b", Value::null()}, {"a", Value::from_int(1)}})});
    EXPECT_EQ(response(json).headers, (Headers{{"Content-Type", "application/json"}}));
    EXPECT_EQ(body(json), "{\"a\":1,\"b\":null}");
    Value html = rt.call("html_response", {Value::from_int(200), str("<p>")});
    EXPECT_EQ(response(html).headers, (Headers{{"Content-Type", "text/html; charset=utf-8"}}));
    EXPECT_EQ(body(html), "<p>");
}

TEST(HttpBuilders, RedirectHeadersAndBody) {
    Runtime rt;
    Value plain = rt.call("redirect_response", {str("/x")});
    EXPECT_EQ(response(plain).status, 302);
    EXPECT_EQ(response(plain).headers, (Headers{{"Location", "/x"}}));
    EXPECT_EQ(body(plain), "Redirecting to /x");
    // A Location among the extra headers takes the place of the default one, but the body still
    // names the first argument. N holds an integer, so it is dropped without an error.
    Value moved = rt.call("redirect_response", {str("/x"), dict_of({{"Location", str("/y")}, {"N", Value::from_int(1)}})});
    EXPECT_EQ(response(moved).headers, (Headers{{"Location", "/y"}}));
    EXPECT_EQ(body(moved), "Redirecting to /x");
}

TEST(HttpBuilders, SetHeaderComparesNamesExactlyAndCopies) {
    Runtime rt;
    Value json = rt.call("json_response", {Value::from_int(200), Value::from_int(1)});
    // The name differs only in case, so nothing is replaced and a second header is appended.
    Value lower = rt.call("set_header", {json, str("content-type"), str("text/plain")});
    EXPECT_EQ(response(lower).headers,
              (Headers{{"Content-Type", "application/json"}, {"content-type", "text/plain"}}));
    // An exact match changes the value in place: Content-Type stays first in the list.
    Value replaced = rt.call("set_header", {lower, str("Content-Type"), str("a")});
    EXPECT_EQ(response(replaced).headers, (Headers{{"Content-Type", "a"}, {"content-type", "text/plain"}}));
    EXPECT_EQ(body(replaced), "1");
    // The arguments are left as they were.
    EXPECT_EQ(response(json).headers, (Headers{{"Content-Type", "application/json"}}));
    EXPECT_EQ(response(lower).headers.size(), 2u);
}

TEST(HttpBuilders, SetHeadersSkipsNonStringValues) {
    Runtime rt;
    Value plain = rt.call("http_response", {Value::from_int(200), str("")});
    // B holds an integer and is passed over, while A from the same dict is still set.
    Value set = rt.call("set_headers", {plain, dict_of({{"A", str("1")}, {"B", Value::from_int(2)}})});
    EXPECT_EQ(response(set).headers, (Headers{{"A", "1"}}));
    // A refused entry leaves no header behind on any value.
    Value refused = rt.call("set_headers", {set, dict_of({{"C", str("ok")}, {"D", str("a\r\nE: b")}})});
    // The CR LF inside D would begin a header line of its own, so the whole call yields an Error,
    // even though C is valid.
    ASSERT_TRUE(refused.is(ValueTag::Error));
    EXPECT_EQ(refused.text(), "set_headers requires a valid HTTP header name and value");
    EXPECT_EQ(response(set).headers, (Headers{{"A", "1"}}));
}

TEST(HttpBuilders, StreamingResponseKeepsStatusAndHeaders) {
    Runtime rt;
    // The streaming object is filled by hand, so its status and header are known before set_header
    // runs.
    auto stream = Ref<HttpStreamingResponseObject>::make();
    stream->status = 206;
    stream->headers = {{"X-A", "1"}};
    Value original = host_value(std::move(stream));
    Value set = rt.call("set_header", {original, str("X-B"), str("2")});
    ASSERT_TRUE(set.is(ValueTag::HttpStreamingResponse));
    EXPECT_EQ(set.payload<HttpStreamingResponseObject>().status, 206);
    EXPECT_EQ(set.payload<HttpStreamingResponseObject>().headers, (Headers{{"X-A", "1"}, {"X-B", "2"}}));
    // The original still has one header, which shows that the new value does not share its header
    // list.
    EXPECT_EQ(original.payload<HttpStreamingResponseObject>().headers, (Headers{{"X-A", "1"}}));
}

}  // namespace
}  // namespace zorv
