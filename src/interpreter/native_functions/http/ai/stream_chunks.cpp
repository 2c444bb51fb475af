// ai_stream_chat's work apart from calling back: the exchange is complete
// and decoded before any chunk is taken, so both runtimes walk the same
// finished answer and differ only in how the callback is called.
#include "interpreter/native_functions/http/ai/stream_chunks.hpp"

#include <utility>

#include "interpreter/value_ops.hpp"

namespace zorv {

namespace {

// Also passed to execute_ai_request, where request.cpp compares it with the same literal to choose
// the Accept header. Changing one without the other would drop text/event-stream from the request.
constexpr std::string_view kSurface = "ai_stream_chat";

bool is_error_value(const Value& value) { return value.is(ValueTag::Error) || value.is(ValueTag::ErrorObject); }

// Takes a pointer so that a missing entry from dict_get can be passed straight in. The tag is
// tested before dict() is read.
bool is_nonempty_dict(const Value* value) { return value && value->is(ValueTag::Dict) && !value->dict().empty(); }

// The text of one choice element: "delta" decides alone when it is a Dict,
// then "message" likewise, then the element's own "text".
const Value* choice_text(const Value& element) {
    for (std::string_view holder : {"delta", "message"}) {
        const Value* inner = dict_get(element, holder);
        // An empty holder still ends the search: {"delta": {}, "message": {"content": "hi"}} has
        // no text. A "delta" that is absent or not a Dict lets "message" be tried.
        if (inner && inner->is(ValueTag::Dict)) return is_nonempty_dict(inner) ? dict_get(*inner, "content") : nullptr;
    }
    return dict_get(element, "text");
}

// Wraps the element in a one-entry "choices" array again, so a callback finds it under the same
// key as in the full answer. Everything is cloned, so the payload does not depend on the decoded
// answer.
Value chunk_payload(const Value& element, const Value* usage) {
    DictMap payload;
    dict_insert(payload, "choices", value_array({element.clone()}));
    if (usage) dict_insert(payload, "usage", usage->clone());
    return Value::new_dict(std::move(payload));
}

// The failure a response gives before any chunk is delivered, if any.
std::optional<Value> response_failure(const AiOptions& options, const AiProviderResponse& response) {
    // The status is tested before the JSON, because an error page is often not JSON and the status
    // tells the caller more.
    if (response.status < 200 || response.status > 299) {
        return ai_http_status_error(kSurface, options, response.status, response.headers, response.body_text);
    }
    if (!response.json) {
        return ai_decode_error(kSurface, options, response.decode_failure.value_or(unknown_error_text()),
                               response.body_text);
    }
    return std::nullopt;
}

std::vector<Value> chunk_texts(const std::vector<StreamChunk>& chunks) {
    std::vector<Value> texts;
    texts.reserve(chunks.size());
    for (const StreamChunk& chunk : chunks) texts.push_back(value_string_from_str(chunk.text));
    return texts;
}

}  // namespace

std::string unknown_error_text() { return "unknown error"; }

// An empty result means the answer has no usable choices. It is no error: both callers then fall
// back to the whole body text.
std::vector<StreamChunk> extract_stream_delta_text(const Value& decoded) {
    std::vector<StreamChunk> chunks;
    if (!decoded.is(ValueTag::Dict)) return chunks;
    const Value* choices = dict_get(decoded, "choices");
    if (!choices || !choices->is(ValueTag::Array) || choices->items().empty()) return chunks;
    const Value* usage = dict_get(decoded, "usage");
    const std::vector<Value>& elements = choices->items();
    for (size_t i = 0; i < elements.size(); ++i) {
        if (!is_nonempty_dict(&elements[i])) continue;
        const Value* text = choice_text(elements[i]);
        // Elements without a string are passed over, but an empty string still makes a chunk.
        if (!text || !text->is(ValueTag::Str)) continue;
        // Last by position in the array, not among the chunks produced. If the final element has
        // no text and is skipped, no payload carries "usage".
        bool last = i + 1 == elements.size();
        chunks.push_back({text->text(), chunk_payload(elements[i], last ? usage : nullptr)});
    }
    return chunks;
}

StreamCallbackOutcome stream_callback_answer(Value returned) {
    if (is_error_value(returned)) return fail(std::move(returned));
    // Only the boolean false stops. Other falsy values, such as a null or 0 from a callback
    // without a meaningful result, go on.
    if (returned.is(ValueTag::Bool) && !returned.is_truthy()) return StreamAnswer::Stop;
    return StreamAnswer::GoOn;
}

Result<std::vector<Value>, Value> deliver_stream_chunks(const AiProviderResponse& response,
                                                        const StreamCallbackCall& call) {
    // Needs a decoded response. run_ai_stream_exchange ensures this by failing when json is
    // absent.
    const Value& decoded = *response.json;
    std::vector<StreamChunk> chunks = extract_stream_delta_text(decoded);
    std::vector<Value> delivered;
    if (chunks.empty()) {
        // An answer without chunks is handed over whole, once.
        if (response.body_text.empty()) return delivered;
        // The payload here is the full decoded answer, not a one-element "choices" wrapper. Go on
        // or stop makes no difference, as nothing follows.
        auto answer = call(response.body_text, decoded);
        if (!answer) return fail(std::move(answer).error());
        delivered.push_back(value_string_from_str(response.body_text));
        return delivered;
    }
    for (const StreamChunk& chunk : chunks) {
        auto answer = call(chunk.text, chunk.payload);
        // The failure replaces the result, so texts delivered before it are not returned.
        if (!answer) return fail(std::move(answer).error());
        // Added before the stop test, so the chunk that was answered with false counts as
        // delivered: with three chunks and a stop at the second, two texts come back.
        delivered.push_back(value_string_from_str(chunk.text));
        if (*answer == StreamAnswer::Stop) break;
    }
    return delivered;
}

// Options are checked first, then messages, then the merged body. Nothing is sent until all of
// them hold, and on success the returned response has a 2xx status and decoded JSON.
Result<StreamChatExchange, Value> run_ai_stream_exchange(const Value& prompt_or_messages, const Value& options) {
    auto map = value_to_dict_map(options);
    if (!map) return fail(value_error("ai_stream_chat() requires an options dictionary as second argument"));
    auto parsed = parse_ai_options(*map, kSurface, true, true);
    if (!parsed) return fail(ai_options_failure(*map, kSurface, std::move(parsed).error()));
    auto messages = normalize_chat_messages(prompt_or_messages, kSurface);
    if (!messages) return fail(value_error(std::move(messages).error()));
    DictMap body;
    dict_insert(body, "model", value_string_from_str(parsed->model));
    dict_insert(body, "messages", value_array(std::move(messages).value()));
    dict_insert(body, "stream", Value::from_bool(true));
    // The names listed are the keys set just above. A key this function starts setting itself
    // belongs in the list too.
    if (auto merged = merge_ai_options_body(body, *map, {"model", "messages", "stream"}, kSurface); !merged) {
        return fail(value_error(std::move(merged).error()));
    }
    auto response = execute_ai_request(kSurface, *parsed, Value::new_dict(std::move(body)));
    if (!response) return fail(ai_transport_error(kSurface, *parsed, response.error()));
    // execute_ai_request succeeds for any completed exchange, so an error status or undecodable
    // body is caught only here.
    if (auto failure = response_failure(*parsed, *response)) return fail(std::move(*failure));
    // Both are moved out, which is possible only now: the failure tests above still read them.
    return StreamChatExchange{std::move(parsed).value(), std::move(response).value()};
}

Value build_ai_stream_chat_result(const AiOptions& options, const AiProviderResponse& response,
                                  std::optional<std::vector<Value>> chunks) {
    // Repeated here so that this function does not rely on its caller having tested the response;
    // the uses of response.json below depend on it.
    if (auto failure = response_failure(options, response)) return std::move(*failure);
    // Texts from a callback run are used as they are, so a run stopped early reports only what was
    // delivered. Without them all chunks of the answer are taken.
    std::vector<Value> texts = chunks ? std::move(*chunks) : chunk_texts(extract_stream_delta_text(*response.json));
    // The same fallback as in deliver_stream_chunks, so an answer without chunks gives one entry,
    // the whole body, with or without a callback.
    if (texts.empty() && !response.body_text.empty()) texts.push_back(value_string_from_str(response.body_text));
    DictMap result;
    dict_insert(result, "status", Value::from_int(response.status));
    dict_insert(result, "model", value_string_from_str(options.model));
    dict_insert(result, "chunks", value_array(std::move(texts)));
    // The body text as received, not the chunk texts joined together.
    dict_insert(result, "text", value_string_from_str(response.body_text));
    dict_insert(result, "headers", response.headers.clone());
    add_ai_response_fields(result, *response.json, options.provider, false);
    dict_insert(result, "json", response.json->clone());
    return value_ok(Value::new_dict(std::move(result)));
}

}  // namespace zorv
