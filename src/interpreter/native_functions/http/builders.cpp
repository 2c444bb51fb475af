// The response builders and server values of script HTTP servers. None of
// them touches the network or a file; each returns a new value and leaves
// its arguments as they were.
#include <string>

#include "builtins/json.hpp"
#include "builtins/numbers.hpp"
#include "interpreter/native_functions/http/arms.hpp"
#include "interpreter/native_functions/http/builders_headers.hpp"
#include "interpreter/native_functions/http/stream.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {
namespace {

using Args = std::span<const Value>;

// Gives for example "set_header() expects 3 arguments (response, name, value), got 2".
std::string count_message(std::string_view name, std::string_view expects, size_t given) {
    return std::string(name) + "() expects " + std::string(expects) + ", got " + std::to_string(given);
}

// Scripts can hold a dictionary in either of two representations, and testing for Dict alone would
// refuse the other.
bool is_dictionary(const Value& value) { return value.is(ValueTag::Dict) || value.is(ValueTag::FixedDict); }

// Statuses keep the integer's low 16 bits, without a range check.
uint16_t status_bits(const Value& status) { return static_cast<uint16_t>(status.as_int()); }

std::vector<uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The common end of the four builders of buffered responses. It takes headers and body by value
// and moves them in, so the new object shares nothing with the caller's arguments.
Value response_value(uint16_t status, ResponseHeaders headers, std::vector<uint8_t> body) {
    auto response = Ref<HttpResponseObject>::make();
    response->status = status;
    response->headers = std::move(headers);
    response->body = std::move(body);
    return host_value(std::move(response));
}

// No Content-Type is set, unlike in json_response and html_response; a script adds its own with
// set_header.
NativeOutcome http_response(Args args) {
    if (args.size() != 2) {
        return native_failure(count_message("http_response", "2 arguments (status, body)", args.size()));
    }
    const Value& body = args[1];
    // The tags are tested before as_int, text or payload is read, since those accessors are meant
    // for a value of the matching kind. The other builders keep the same order.
    if (!args[0].is(ValueTag::Int) || !(body.is(ValueTag::Str) || body.is(ValueTag::Bytes))) {
        return native_failure("http_response requires status code and string or bytes body");
    }
    // Bytes are copied out of the argument, so the script's own value stays independent of the
    // response.
    std::vector<uint8_t> bytes =
        body.is(ValueTag::Str) ? text_bytes(body.text()) : body.payload<BytesObject>().bytes;
    // Keeping the low 16 bits means 404 stays 404, while 65736 becomes 200 and -1 becomes 65535.
    return response_value(status_bits(args[0]), {}, std::move(bytes));
}

NativeOutcome json_response(Args args) {
    if (args.size() != 2) {
        return native_failure(count_message("json_response", "2 arguments (status, data)", args.size()));
    }
    if (!args[0].is(ValueTag::Int)) return native_failure("json_response requires status code and data");
    // A value of any kind is accepted as long as it serializes. A string is encoded too: the two
    // letters hi become four bytes, with the quotes.
    auto json = value_to_json_string(args[1]);
    if (!json) return native_failure("json_response failed to serialize data: " + json.error());
    return response_value(status_bits(args[0]), {{"Content-Type", "application/json"}}, text_bytes(*json));
}

NativeOutcome html_response(Args args) {
    if (args.size() != 2) {
        return native_failure(count_message("html_response", "2 arguments (status, html)", args.size()));
    }
    // Only a string is taken as the body; bytes, which http_response accepts, are refused here.
    if (!args[0].is(ValueTag::Int) || !args[1].is(ValueTag::Str)) {
        return native_failure("html_response requires status code and HTML string");
    }
    return response_value(status_bits(args[0]), {{"Content-Type", "text/html; charset=utf-8"}},
                          text_bytes(args[1].text()));
}

// Sets every string entry of a dictionary; a name or value that fails the
// header check refuses the whole call, so no header is half-applied.
std::optional<std::string> set_string_entries(ResponseHeaders& headers, const Value& dictionary, std::string_view fn) {
    // The caller must have tested the value with is_dictionary, because the entries are used
    // without a test for their absence.
    auto entries = dict_entries(dictionary);
    for (const auto& [name, value] : *entries) {
        // Other values are skipped without an error: {"X-A": 1, "X-B": "b"} sets only X-B.
        if (!value.is(ValueTag::Str)) continue;
        // Entries before the failing one are already in `headers` at this point. The call has no
        // partial effect because each caller passes a local list and drops it on failure.
        if (!is_valid_response_header(name, value.text())) return invalid_header_message(fn);
        set_response_header(headers, name, value.text());
    }
    return std::nullopt;
}

NativeOutcome redirect_response(Args args) {
    constexpr std::string_view fn = "redirect_response";
    if (args.empty() || args.size() > 2) {
        return native_failure(count_message(fn, "1-2 arguments (url, headers?)", args.size()));
    }
    if (!args[0].is(ValueTag::Str)) return native_failure("redirect_response requires a URL string");
    const std::string& url = args[0].text();
    // The URL goes into a header, so it must pass the same check as any header value before the
    // response is built.
    if (!is_valid_response_header("Location", url)) return native_failure(invalid_header_message(fn));
    ResponseHeaders headers{{"Location", url}};
    // A second argument that is not a dictionary is ignored, not refused. Its entries are applied
    // after Location, so a "Location" among them goes through set_response_header as well.
    if (args.size() == 2 && is_dictionary(args[1])) {
        if (auto fault = set_string_entries(headers, args[1], fn)) return native_failure(std::move(*fault));
    }
    // The status is fixed at 302, and the body is a short text naming the target.
    return response_value(302, std::move(headers), text_bytes("Redirecting to " + url));
}

bool is_response(const Value& value) {
    return value.is(ValueTag::HttpResponse) || value.is(ValueTag::HttpStreamingResponse);
}

// Call only after is_response: a value that is not an HttpResponse is read as a streaming one. The
// list is returned as a copy, which the setters can change without touching the original response.
ResponseHeaders headers_of(const Value& response) {
    if (response.is(ValueTag::HttpResponse)) return response.payload<HttpResponseObject>().headers;
    return response.payload<HttpStreamingResponseObject>().headers;
}

// A copy of the response with other headers: an HttpResponse copies its
// body; a streaming one keeps sharing its stream and callback.
Value with_headers(const Value& response, ResponseHeaders headers) {
    if (!response.is(ValueTag::HttpResponse)) return streaming_response_with_headers(response, std::move(headers));
    // The argument is const and must stay as it was, so the new headers go into a clone.
    Value copy = response.clone();
    copy.mut_payload<HttpResponseObject>().headers = std::move(headers);
    return copy;
}

NativeOutcome set_header(Args args) {
    constexpr std::string_view fn = "set_header";
    if (args.size() != 3) return native_failure(count_message(fn, "3 arguments (response, name, value)", args.size()));
    if (!args[1].is(ValueTag::Str) || !args[2].is(ValueTag::Str)) {
        return native_failure("set_header requires response, header name, and header value");
    }
    // Must come before headers_of, which does not test the kind of its argument itself.
    if (!is_response(args[0])) return native_failure("set_header requires an HTTP response as first argument");
    if (!is_valid_response_header(args[1].text(), args[2].text())) return native_failure(invalid_header_message(fn));
    // The change is made on a copied list and then put into a new response. A script therefore has
    // to use the returned value; the response it passed in keeps its old headers.
    ResponseHeaders headers = headers_of(args[0]);
    set_response_header(headers, args[1].text(), args[2].text());
    return with_headers(args[0], std::move(headers));
}

NativeOutcome set_headers(Args args) {
    constexpr std::string_view fn = "set_headers";
    if (args.size() != 2) return native_failure(count_message(fn, "2 arguments (response, headers)", args.size()));
    if (!is_dictionary(args[1])) return native_failure("set_headers requires response and headers dictionary");
    if (!is_response(args[0])) return native_failure("set_headers requires an HTTP response as first argument");
    ResponseHeaders headers = headers_of(args[0]);
    // On a fault only the local list has changed, so the script's response is untouched and none
    // of the new headers take effect.
    if (auto fault = set_string_entries(headers, args[1], fn)) return native_failure(std::move(*fault));
    return with_headers(args[0], std::move(headers));
}

// Only describes a server; no socket is opened here. The port keeps its low 16 bits, as statuses
// do: 8080 stays 8080 and 65616 becomes 80.
Value server_value(std::string host, const Value& port) {
    auto server = Ref<HttpServerObject>::make();
    server->host = std::move(host);
    server->port = static_cast<uint16_t>(port.as_int());
    return host_value(std::move(server));
}

NativeOutcome http_server(Args args) {
    if (args.size() != 1) return native_failure(count_message("http_server", "1 argument (port)", args.size()));
    if (!args[0].is(ValueTag::Int)) return native_failure("http_server requires a port number");
    return server_value("0.0.0.0", args[0]);
}

NativeOutcome http_listen(Args args) {
    if (args.size() != 2) return native_failure(count_message("http_listen", "2 arguments (host, port)", args.size()));
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Int)) {
        return native_failure("http_listen requires host string and port number");
    }
    // A view into the argument's text, valid for the length of this call; it is copied into a
    // string when the server value is made. Trimming first means a host of blanks only is refused
    // as empty.
    std::string_view host = trim_unicode_space(args[0].text());
    if (host.empty()) return native_failure("http_listen requires a non-empty host string");
    return server_value(std::string(host), args[1]);
}

}  // namespace

// Names are compared exactly, and an unknown one is reported as not handled, which differs from a
// failure: the call can then be offered to another group. The context is unnamed because no
// builder needs the interpreter.
NativeOutcome call_http_builder_arms(NativeContext&, std::string_view name, std::span<const Value> args) {
    if (name == "http_response") return http_response(args);
    if (name == "json_response") return json_response(args);
    if (name == "html_response") return html_response(args);
    if (name == "redirect_response") return redirect_response(args);
    if (name == "set_header") return set_header(args);
    if (name == "set_headers") return set_headers(args);
    if (name == "http_server") return http_server(args);
    if (name == "http_listen") return http_listen(args);
    return native_not_handled();
}

}  // namespace zorv
