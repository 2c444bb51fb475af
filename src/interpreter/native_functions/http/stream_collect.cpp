// http_stream_collect: drains the stream's events after every read, so the
// bounded queue never fills and the callback sees each event in order.
#include "interpreter/native_functions/http/stream_collect.hpp"

#include "bytecode/chunk.hpp"
#include "bytecode/compiled_function.hpp"
#include "interpreter/mod.hpp"
#include "interpreter/native_functions/http/stream.hpp"
#include "interpreter/value_ops.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Bytes at the end of `bytes` that start a sequence more bytes could still
// complete; 0 when the text ends on a whole character or invalid bytes.
size_t incomplete_tail_length(std::string_view bytes) {
    for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;
        size_t needed = byte < 0xC2 ? 0 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : byte < 0xF5 ? 4 : 0;
        if (needed <= back) return 0;
        // A completion exists when some second byte and then plain
        // continuation bytes make a valid sequence.
        for (char second : {'\x80', '\x90', '\xA0'}) {
            std::string padded(bytes.substr(bytes.size() - back));
            if (padded.size() == 1) padded.push_back(second);
            padded.resize(needed, '\x80');
            if (utf8_sequence_length(padded, 0) == needed) return back;
        }
        return 0;
    }
    return 0;
}

bool is_failure_value(const Value& v) { return v.is(ValueTag::Error) || v.is(ValueTag::ErrorObject); }

// One callback call; its failure is taken back from the interpreter, which
// would otherwise stop the calling statement at it: the collection reports it.
Value call_stream_callback(Interpreter& in, const Value& callback, Value event) {
    const bool stack_was_empty = in.error_stack.empty();
    Value result = in.call_function(callback, {std::move(event)});
    if (is_failure_value(result) && in.has_pending_error()) {
        in.pending.reset();
        if (stack_was_empty) in.error_stack.clear();
    }
    return result;
}

Value err_text(std::string message) { return value_err(value_string_from_owned(std::move(message))); }

// The state one collection carries from event to event.
struct Collection {
    Interpreter& interpreter;
    const Value& callback;
    uint16_t status;
    std::vector<uint8_t> pending;
};

// Hands one event to the callback with its newly decodable `text`; false
// when the callback asked to stop or failed.
bool deliver(Collection& collection, Value event, bool final) {
    auto entries = dict_entries(event);
    if (!entries) return true;
    DictMap map;
    std::string_view type;
    const Value* bytes = nullptr;
    for (const auto& [key, value] : *entries) {
        if (key == "type" && value.is(ValueTag::Str)) type = value.text();
        if (key == "bytes" && value.is(ValueTag::Bytes)) bytes = &value;
        dict_insert(map, key, value);
    }
    if (final) {
        dict_insert(map, "text", value_string_from_owned(decode_utf8_incrementally(collection.pending, true)));
    } else if (bytes) {
        const auto& chunk = bytes->payload<BytesObject>().bytes;
        collection.pending.insert(collection.pending.end(), chunk.begin(), chunk.end());
        dict_insert(map, "text", value_string_from_owned(decode_utf8_incrementally(collection.pending, false)));
    } else if (type == "complete") {
        dict_insert(map, "text", value_string_from_owned(decode_utf8_incrementally(collection.pending, true)));
    }
    dict_insert(map, "status", Value::from_int(collection.status));
    Value result = call_stream_callback(collection.interpreter, collection.callback, Value::new_dict(std::move(map)));
    if (result.is(ValueTag::Bool) && !result.as_bool()) return false;
    return !is_failure_value(result);
}

// Delivers what is waiting; false when the callback stopped the collection.
bool deliver_waiting(Collection& collection, HttpStreamState& state, bool final) {
    while (std::optional<Value> event = state.events.try_receive()) {
        if (!deliver(collection, std::move(*event), final)) {
            state.cancel->store(true);
            return false;
        }
    }
    return true;
}

Value collect_record(const HttpStreamingResponseObject& response, const std::vector<uint8_t>& body) {
    std::string text = lossy_utf8_text(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    DictMap headers;
    for (const auto& [name, value] : response.headers) dict_insert(headers, name, value_string_from_str(value));
    DictMap record;
    dict_insert(record, "status", Value::from_int(response.status));
    dict_insert(record, "_status", Value::from_int(response.status));
    dict_insert(record, "body", value_string_from_str(text));
    dict_insert(record, "_body", value_string_from_owned(std::move(text)));
    dict_insert(record, "headers", Value::new_dict(std::move(headers)));
    return value_ok(Value::new_dict(std::move(record)));
}

}  // namespace

std::string decode_utf8_incrementally(std::vector<uint8_t>& pending, bool final) {
    std::string_view bytes(reinterpret_cast<const char*>(pending.data()), pending.size());
    size_t kept = final ? 0 : incomplete_tail_length(bytes);
    std::string text = lossy_utf8_text(bytes.substr(0, bytes.size() - kept));
    pending.erase(pending.begin(), pending.end() - static_cast<ptrdiff_t>(kept));
    return text;
}

bool is_stream_callback(const Value& value) {
    if (value.is(ValueTag::BytecodeFunction)) {
        // The compiler keeps async functions as bytecode functions too.
        const auto& fn = static_cast<const BytecodeFunction&>(value.payload<CompiledFunction>());
        return !fn.chunk->is_async;
    }
    return value.is(ValueTag::Function) || value.is(ValueTag::NativeFunction);
}

Value http_stream_collect(NativeContext& context, const Value& response, const Value& callback) {
    if (!response.is(ValueTag::HttpStreamingResponse)) {
        return value_error("http_stream_collect requires an incremental HTTP response");
    }
    // A copy made as the base kind alone (no stream) reads as unavailable.
    const HttpStreamingPayload* streaming = http_streaming_payload(response);
    if (streaming && !streaming->forwarding_callback.is(ValueTag::Null)) {
        return err_text("http_stream_collect requires a response without a server-forwarding callback");
    }
    if (!is_stream_callback(callback)) return value_error("http_stream_collect callback must be a function");
    if (!context.interpreter) {
        return value_error("http_stream_collect cannot call a script function: no interpreter is running");
    }
    if (!streaming) return err_text("HTTP response stream unavailable");
    auto taken = take_http_stream(*streaming);
    if (!taken) return err_text(std::move(taken).error());
    std::unique_ptr<HttpStreamState> state = std::move(*taken);

    Collection collection{*context.interpreter, callback, streaming->status, {}};
    std::vector<uint8_t> body;
    for (;;) {
        if (!deliver_waiting(collection, *state, false)) return err_text("HTTP stream callback cancelled or failed");
        auto read = state->reader->read(body, kHttpStreamChunkBytes);
        if (!read) return err_text("HTTP stream read failed: " + std::move(read).error());
        if (*read == 0) break;
    }
    if (!deliver_waiting(collection, *state, true)) return err_text("HTTP stream callback cancelled or failed");
    return collect_record(*streaming, body);
}

}  // namespace zorv
