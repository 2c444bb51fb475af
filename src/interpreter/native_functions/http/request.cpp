// http_request and http_stream_collect. Argument-form problems are raised;
// everything after them (options, transport, stream) comes back as Err.
#include "interpreter/native_functions/http/arms.hpp"
#include "interpreter/native_functions/http/request_spec.hpp"
#include "interpreter/native_functions/http/stream.hpp"
#include "interpreter/native_functions/http/stream_collect.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {

namespace {

using Args = std::span<const Value>;
using Entries = std::vector<std::pair<std::string, Value>>;

// Turns a failure message into the Err value a script can inspect, as opposed to native_failure,
// which raises.
Value err_text(std::string message) { return value_err(value_string_from_owned(std::move(message))); }

bool is_dictionary(const Value& v) { return v.is(ValueTag::Dict) || v.is(ValueTag::FixedDict); }

// An empty text is blank too, since the search finds nothing in it. Just these six ASCII
// characters count as blank, so a no-break space makes a text non-blank.
bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos; }

// The URL and the options of the three forms, or the raised message.
Result<std::pair<std::string, Entries>, std::string> request_form(Args args) {
    // The caller has already limited the count to 1-3, which is why args[1] can be read further
    // down without a check. In this form the request dictionary doubles as the options, so its
    // 'url' entry stays among them; the options reader looks keys up by name and passes over it.
    if (args.size() == 1) {
        if (!is_dictionary(args[0])) return fail(std::string("http_request() single-argument form requires a request dictionary"));
        const Value* url = dict_get(args[0], "url");
        if (!url || !url->is(ValueTag::Str) || is_blank(url->text())) {
            return fail(std::string("http_request() request dictionary requires a non-empty 'url' string"));
        }
        // The blank test only rejects; it does not trim, so spaces around a URL travel on with it.
        return std::pair{url->text(), *dict_entries(args[0])};
    }
    if (!args[0].is(ValueTag::Str)) return fail(std::string("http_request() requires a URL string as first argument"));
    if (!is_dictionary(args[1])) return fail(std::string("http_request() requires an options dictionary as second argument"));
    return std::pair{args[0].text(), *dict_entries(args[1])};
}

NativeOutcome native_http_request(NativeContext& context, Args args) {
    if (args.empty() || args.size() > 3) {
        return native_failure(
            "http_request() expects 1-3 arguments ((request), (url, options), or (url, options, on_stream_event)), "
            "got " + std::to_string(args.size()));
    }
    const bool has_callback = args.size() == 3;
    if (has_callback && !is_stream_callback(args[2])) return native_failure("http_request() third argument must be a function");
    auto form = request_form(args);
    if (!form) return native_failure(std::move(form).error());

    bool collect = false;
    // Fills `collect` as well as the spec. A problem marked raised becomes a native failure, any
    // other the call's Err value.
    auto spec = read_http_request_spec(std::move(form->first), form->second, has_callback, collect);
    if (!spec) {
        if (spec.error().raised) return native_failure(std::move(spec.error().message));
        return err_text(std::move(spec.error().message));
    }
    // Saved now because the next line moves the spec away, and the streaming branch still needs
    // the cap.
    const uint64_t max_response_bytes = spec->max_response_bytes;
    auto outcome = run_http_request_worker(std::move(*spec));
    if (!outcome) return err_text(std::move(outcome).error());
    // A buffered outcome means no callback was given: the options reader refuses a callback unless
    // the response streams.
    if (auto* buffered = std::get_if<HttpBufferedResponse>(&*outcome)) {
        return value_ok(buffered_http_response_value(*buffered));
    }
    // The callback is stored in the response only for response_stream=true. With "collect" it is
    // called right here instead, so storing it as well would give the events two takers.
    Value forwarding = has_callback && !collect ? args[2] : Value::null();
    auto streaming = open_streaming_response(std::move(std::get<HttpOpenResponse>(*outcome)), max_response_bytes,
                                             std::move(forwarding));
    if (!streaming) return err_text(std::move(streaming).error());
    if (!collect) return value_ok(std::move(*streaming));
    // args[2] exists here, because "collect" is accepted only together with a callback.
    return http_stream_collect(context, *streaming, args[2]);
}

NativeOutcome native_http_stream_collect(NativeContext& context, Args args) {
    if (args.size() != 2) return native_failure("http_stream_collect expects (response, callback)");
    return http_stream_collect(context, args[0], args[1]);
}

}  // namespace

// A name that matches neither native returns the not-handled outcome rather than an error.
NativeOutcome call_http_request_arms(NativeContext& context, std::string_view name, Args args) {
    if (name == "http_request") return native_http_request(context, args);
    if (name == "http_stream_collect") return native_http_stream_collect(context, args);
    return native_not_handled();
}

}  // namespace zorv
