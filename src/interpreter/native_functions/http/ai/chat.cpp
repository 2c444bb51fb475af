// ai_chat, ai_embedding and ai_tool_loop: options and messages in, one
// request per step through execute_ai_request, the decoded answer read in
// the chat-completion shape. Provider-side failures come back as Err
// values; argument and option problems are raised before any request.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "builtins/json.hpp"
#include "interpreter/native_functions/http/ai/ai.hpp"
#include "interpreter/native_functions/http/arms.hpp"

namespace zorv {
namespace {

using Args = std::span<const Value>;
using OptionMap = std::vector<std::pair<std::string, Value>>;

// Upper bound for options.max_steps, and so for the requests one ai_tool_loop call can send. The
// error text is built from it too.
constexpr int64_t kMaxToolLoopSteps = 16;

// A key of a Dict value; nothing for a missing key or another kind.
const Value* dict_field(const Value& value, std::string_view key) {
    if (!value.is(ValueTag::Dict)) return nullptr;
    return value.dict().find(key);
}

// Takes a pointer so the result of a lookup can be passed straight in; null, another kind and an
// empty Dict all give false.
bool is_nonempty_dict(const Value* value) { return value && value->is(ValueTag::Dict) && !value->dict().empty(); }

// Toward zero, saturating at the integer limits; NaN gives 0.
int64_t truncate_float(double value) {
    if (std::isnan(value)) return 0;
    // As a double this literal rounds up to 2^63, one past the largest int64_t, so >= catches each
    // value whose cast would overflow. The lower limit, -2^63, is exact in both types.
    if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// The pointer refers into decoded, so it is valid only while that Value lives unchanged. A
// missing, non-array or empty "choices" gives null.
const Value* first_choice(const Value& decoded) {
    const Value* choices = dict_field(decoded, "choices");
    if (!choices || !choices->is(ValueTag::Array) || choices->items().empty()) return nullptr;
    return &choices->items().front();
}

// choices[0].message.content, else choices[0].text (the older form).
std::optional<std::string> assistant_content_text(const Value& decoded) {
    const Value* choice = first_choice(decoded);
    if (!choice || !choice->is(ValueTag::Dict)) return std::nullopt;
    const Value* message = dict_field(*choice, "message");
    // Content counts only when it is a string; null content, common in answers that call tools,
    // falls through to "text". An empty string is still content, so it returns "" and not nullopt.
    if (const Value* content = message ? dict_field(*message, "content") : nullptr;
        content && content->is(ValueTag::Str)) {
        return content->text();
    }
    const Value* text = dict_field(*choice, "text");
    if (text && text->is(ValueTag::Str)) return text->text();
    return std::nullopt;
}

// Stricter than first_choice: the decoded answer and the choice must both be non-empty Dicts and
// the message a Dict, so ai_tool_loop can look up fields on any non-null result.
const Value* first_choice_message(const Value& decoded) {
    if (!is_nonempty_dict(&decoded)) return nullptr;
    const Value* choice = first_choice(decoded);
    if (!is_nonempty_dict(choice)) return nullptr;
    const Value* message = dict_field(*choice, "message");
    return message && message->is(ValueTag::Dict) ? message : nullptr;
}

// data[0].embedding as floats; one non-number element gives nothing.
std::optional<std::vector<Value>> extract_embedding_vector(const Value& decoded) {
    const Value* data = dict_field(decoded, "data");
    if (!data || !data->is(ValueTag::Array) || data->items().empty()) return std::nullopt;
    const Value* embedding = dict_field(data->items().front(), "embedding");
    if (!embedding || !embedding->is(ValueTag::Array)) return std::nullopt;
    std::vector<Value> vector;
    vector.reserve(embedding->items().size());
    // Integers are widened so the vector holds floats only: [1, 0.5] becomes [1.0, 0.5], while [1,
    // "x"] gives nothing at all. An empty array gives an empty vector, which callers treat as
    // found.
    for (const Value& element : embedding->items()) {
        if (element.is(ValueTag::Int)) {
            vector.push_back(Value::from_float(static_cast<double>(element.as_int())));
        } else if (element.is(ValueTag::Float)) {
            vector.push_back(element);
        } else {
            return std::nullopt;
        }
    }
    return vector;
}

// Copies only the three known counts, and leaves "usage" out of the result when none of them is a
// number. Other members of the provider's usage are still reachable through the result's "json".
void add_usage(DictMap& result, const Value& decoded) {
    if (!is_nonempty_dict(&decoded)) return;
    const Value* usage = dict_field(decoded, "usage");
    if (!usage || !usage->is(ValueTag::Dict)) return;
    DictMap counts;
    for (std::string_view key : {"prompt_tokens", "completion_tokens", "total_tokens"}) {
        const Value* count = usage->dict().find(key);
        if (!count) continue;
        if (count->is(ValueTag::Int)) dict_insert(counts, key, *count);
        // Some JSON numbers arrive as floats, so 12.0 is stored as the integer 12.
        if (count->is(ValueTag::Float)) dict_insert(counts, key, Value::from_int(truncate_float(count->as_float())));
    }
    if (!counts.empty()) dict_insert(result, "usage", Value::new_dict(std::move(counts)));
}

// The last choice that names a finish reason gives it.
Value finish_reason(const Value& decoded) {
    const Value* choices = dict_field(decoded, "choices");
    if (!choices || !choices->is(ValueTag::Array)) return Value::null();
    const std::vector<Value>& items = choices->items();
    // Walks from the back and stops at the first string: reasons "stop" then "length" give
    // "length", and "stop" then null give "stop".
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (!is_nonempty_dict(&*it)) continue;
        const Value* reason = dict_field(*it, "finish_reason");
        if (reason && reason->is(ValueTag::Str)) return *reason;
    }
    return Value::null();
}

// Puts an empty string in place of anything missing or of another kind, so the id and name of a
// listed call are strings whatever the provider sent.
Value text_field(const Value* value) {
    return value && value->is(ValueTag::Str) ? *value : value_string_from_str("");
}

// choices[0].message.tool_calls as {id, name, arguments} Dicts.
Value tool_call_list(const Value& decoded) {
    std::vector<Value> calls;
    const Value* choice = first_choice(decoded);
    const Value* message = is_nonempty_dict(choice) ? dict_field(*choice, "message") : nullptr;
    const Value* raw = message ? dict_field(*message, "tool_calls") : nullptr;
    if (raw && raw->is(ValueTag::Array)) {
        // Malformed elements are skipped rather than reported, so the list may be shorter than the
        // provider's. This list only describes the answer; ai_tool_loop acts on the calls that
        // check_tool_calls returns.
        for (const Value& element : raw->items()) {
            if (!is_nonempty_dict(&element)) continue;
            const Value* function = dict_field(element, "function");
            if (!function || !function->is(ValueTag::Dict)) continue;
            Value arguments = value_string_from_str("");
            if (const Value* given = dict_field(*function, "arguments")) {
                // String arguments pass through untouched and unparsed. Any other kind is
                // serialized to JSON text, so a Dict still reaches the script as a string. Missing
                // or unserializable arguments stay "".
                if (given->is(ValueTag::Str)) {
                    arguments = *given;
                } else if (auto json = value_to_json_string(*given)) {
                    arguments = value_string_from_owned(std::move(json).value());
                }
            }
            DictMap call;
            dict_insert(call, "id", text_field(dict_field(element, "id")));
            dict_insert(call, "name", text_field(dict_field(*function, "name")));
            dict_insert(call, "arguments", std::move(arguments));
            calls.push_back(Value::new_dict(std::move(call)));
        }
    }
    return value_array(std::move(calls));
}

std::string count_message(std::string_view fn, std::string_view params, size_t given) {
    return std::string(fn) + "() expects 2 arguments (" + std::string(params) + "), got " + std::to_string(given);
}

// What a native's front half yields: the option map and parsed options,
// or the outcome that ends the call.
struct CallSetup {
    OptionMap map;
    AiOptions options;
};

// Runs before the first argument is examined in all three natives, so when both arguments are bad
// the options fault is the one reported. The failure side already holds the finished outcome,
// which the caller returns as it is.
Result<CallSetup, Value> setup_call(std::string_view fn, const Value& options_arg) {
    auto map = value_to_dict_map(options_arg);
    if (!map) return fail(value_error(std::string(fn) + "() requires an options dictionary as second argument"));
    auto options = parse_ai_options(*map, fn, true, true);
    if (!options) return fail(ai_options_failure(*map, fn, std::move(options).error()));
    // The raw map is kept beside the parsed options because request_body merges from it and
    // ai_tool_loop reads its own settings from it.
    return CallSetup{std::move(*map), std::move(options).value()};
}

// One request: transport errors, non-2xx statuses and undecodable bodies
// become the native's Err value.
Result<AiProviderResponse, Value> exchange(std::string_view fn, const AiOptions& options, const Value& body) {
    auto response = execute_ai_request(fn, options, body);
    if (!response) return fail(ai_transport_error(fn, options, response.error()));
    // Status is tested before decoding, so a 500 with an HTML page is reported as an HTTP error
    // and not as bad JSON.
    if (response->status < 200 || response->status > 299) {
        return fail(ai_http_status_error(fn, options, response->status, response->headers, response->body_text));
    }
    if (!response->json) {
        return fail(ai_decode_error(fn, options, response->decode_failure.value_or("unknown error"),
                                    response->body_text));
    }
    // From here on json is set, which is why callers dereference response->json without a test.
    return std::move(response).value();
}

// Takes the fields the native has set itself and merges the options' body into them. Callers name
// their own fields in reserved; one that starts setting a new field has to add it to that list
// too. A merge failure comes back as a value error before anything is sent.
Result<Value, Value> request_body(std::string_view fn, const CallSetup& setup, DictMap body,
                                  const std::vector<std::string_view>& reserved) {
    if (auto merged = merge_ai_options_body(body, setup.map, reserved, fn); !merged) {
        return fail(value_error(std::move(merged).error()));
    }
    return Value::new_dict(std::move(body));
}

void add_response_head(DictMap& result, const AiProviderResponse& response, const AiOptions& options) {
    dict_insert(result, "status", Value::from_int(response.status));
    // This is the model that was asked for; a model name in the provider's answer shows only in
    // "json".
    dict_insert(result, "model", value_string_from_str(options.model));
}

// Checks run in a fixed order: argument count, options, messages, body, and only then the request.
// Nothing is sent unless all of them pass.
NativeOutcome ai_chat(Args args) {
    constexpr std::string_view fn = "ai_chat";
    if (args.size() != 2) return native_failure(count_message(fn, "prompt_or_messages, options", args.size()));
    auto setup = setup_call(fn, args[1]);
    if (!setup) return std::move(setup).error();
    auto messages = normalize_chat_messages(args[0], fn);
    if (!messages) return native_failure(std::move(messages).error());
    DictMap fields;
    dict_insert(fields, "model", value_string_from_str(setup->options.model));
    dict_insert(fields, "messages", value_array(std::move(messages).value()));
    auto body = request_body(fn, *setup, std::move(fields), {"model", "messages"});
    if (!body) return std::move(body).error();
    const AiOptions& options = setup->options;
    auto response = exchange(fn, options, *body);
    if (!response) return std::move(response).error();
    const Value& decoded = *response->json;
    auto message = assistant_content_text(decoded);
    // Missing content is an error only with structured_errors on. Otherwise the call succeeds with
    // an empty "message", so a script can still read tool_calls from an answer that has no text.
    if (!message && options.structured_errors) {
        return ai_invalid_response_error(options, "ai_chat failed: response JSON missing assistant content");
    }
    DictMap result;
    add_response_head(result, *response, options);
    dict_insert(result, "message", value_string_from_owned(message.value_or("")));
    // "text" is the raw response body, not the assistant's words, which are in "message".
    dict_insert(result, "text", value_string_from_str(response->body_text));
    dict_insert(result, "headers", response->headers);
    add_ai_response_fields(result, decoded, options.provider, true);
    dict_insert(result, "json", decoded);
    return value_ok(Value::new_dict(std::move(result)));
}

// Returns the complaint, or nullopt when the input is usable. ["a", 3] names input[1], counting
// from zero, and an empty array passes.
std::optional<std::string> embedding_input_fault(const Value& input) {
    constexpr std::string_view fn = "ai_embedding";
    if (input.is(ValueTag::Str)) return std::nullopt;
    if (!input.is(ValueTag::Array)) return std::string(fn) + "() expects first argument to be a string or array of strings";
    const std::vector<Value>& items = input.items();
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].is(ValueTag::Str)) return std::string(fn) + "() requires input[" + std::to_string(i) + "] to be a string";
    }
    return std::nullopt;
}

NativeOutcome ai_embedding(Args args) {
    constexpr std::string_view fn = "ai_embedding";
    if (args.size() != 2) return native_failure(count_message(fn, "input, options", args.size()));
    auto setup = setup_call(fn, args[1]);
    if (!setup) return std::move(setup).error();
    if (auto fault = embedding_input_fault(args[0])) return native_failure(std::move(*fault));
    DictMap fields;
    dict_insert(fields, "model", value_string_from_str(setup->options.model));
    // A string or an array goes out in the shape the script gave it; even for several inputs only
    // data[0] is read back as "vector".
    dict_insert(fields, "input", args[0]);
    auto body = request_body(fn, *setup, std::move(fields), {"model", "input"});
    if (!body) return std::move(body).error();
    const AiOptions& options = setup->options;
    auto response = exchange(fn, options, *body);
    if (!response) return std::move(response).error();
    const Value& decoded = *response->json;
    auto vector = extract_embedding_vector(decoded);
    if (!vector) {
        return ai_invalid_response_error(options,
                                         "ai_embedding failed: response JSON missing data[0].embedding numeric array");
    }
    DictMap result;
    add_response_head(result, *response, options);
    dict_insert(result, "vector", value_array(std::move(*vector)));
    dict_insert(result, "text", value_string_from_str(response->body_text));
    dict_insert(result, "headers", response->headers);
    // The false keeps "tool_calls" out of an embedding result.
    add_ai_response_fields(result, decoded, options.provider, false);
    dict_insert(result, "json", decoded);
    return value_ok(Value::new_dict(std::move(result)));
}

// The loop's own options, read before the messages.
struct ToolLoopSettings {
    int64_t max_steps = 4;
    std::optional<Value> tools;
    std::optional<OptionMap> tool_results;
};

// Checks all three settings before the first request, so a bad option costs no provider call. An
// absent option leaves its default: four steps, no tools, no results.
Result<ToolLoopSettings, std::string> read_tool_loop_settings(const OptionMap& map) {
    ToolLoopSettings settings;
    if (const Value* steps = ai_option_entry(map, "max_steps")) {
        std::optional<int64_t> count;
        if (steps->is(ValueTag::Int)) count = steps->as_int();
        // Floats are truncated before the range test: 3.9 counts as 3 and 16.9 as 16, while 0.5
        // and NaN become 0 and are refused. Huge values saturate and fail the upper bound. Other
        // kinds leave count empty and are refused as well.
        if (steps->is(ValueTag::Float)) count = truncate_float(steps->as_float());
        if (!count || *count < 1 || *count > kMaxToolLoopSteps) {
            return fail("ai_tool_loop() requires options.max_steps to be an integer between 1 and " +
                        std::to_string(kMaxToolLoopSteps));
        }
        settings.max_steps = *count;
    }
    if (const Value* tools = ai_option_entry(map, "tools")) {
        if (!tools->is(ValueTag::Array)) return fail(std::string("ai_tool_loop() requires options.tools to be an array when provided"));
        settings.tools = *tools;
    }
    if (const Value* results = ai_option_entry(map, "tool_results")) {
        // The results are supplied up front, keyed by function name; the loop looks tools up here
        // and never runs one.
        settings.tool_results = value_to_dict_map(*results);
        if (!settings.tool_results) {
            return fail(std::string("ai_tool_loop() requires options.tool_results to be a dictionary when provided"));
        }
    }
    return settings;
}

// The tool messages answering one response's calls, or the Err that ends
// the loop.
Result<std::vector<Value>, Value> answer_tool_calls(const std::vector<ToolCallRef>& calls,
                                                    const ToolLoopSettings& settings, const AiOptions& options) {
    // Tested only once a model has made calls, so a conversation that needs no tools works without
    // options.tool_results.
    if (!settings.tool_results) {
        return fail(ai_invalid_response_error(
            options, "ai_tool_loop requires options.tool_results to resolve tool_calls in model responses"));
    }
    std::vector<Value> answers;
    for (const ToolCallRef& call : calls) {
        // The lookup uses the name alone, not the arguments or id. Two calls to the same function
        // get the same content and differ only in tool_call_id. One missing result discards the
        // answers built so far and ends the whole loop.
        const Value* result = ai_option_entry(*settings.tool_results, call.function_name);
        if (!result) {
            return fail(ai_invalid_response_error(options, "ai_tool_loop missing tool result for '" +
                                                               call.function_name + "'"));
        }
        if (!result->is(ValueTag::Str)) {
            return fail(ai_invalid_response_error(
                options, "ai_tool_loop requires options.tool_results['" + call.function_name + "'] to be a string"));
        }
        DictMap message;
        dict_insert(message, "role", value_string_from_str("tool"));
        dict_insert(message, "name", value_string_from_str(call.function_name));
        dict_insert(message, "tool_call_id", value_string_from_str(call.id));
        dict_insert(message, "content", *result);
        answers.push_back(Value::new_dict(std::move(message)));
    }
    return answers;
}

// Sends the conversation, answers the tool calls in the reply from the supplied results, and
// repeats until a reply has no calls or max_steps requests were made. The messages list grows with
// each step and is returned at the end, so a script can carry the conversation on. Any error on
// the way returns at once, without the messages gathered so far.
NativeOutcome ai_tool_loop(Args args) {
    constexpr std::string_view fn = "ai_tool_loop";
    if (args.size() != 2) return native_failure(count_message(fn, "prompt_or_messages, options", args.size()));
    auto setup = setup_call(fn, args[1]);
    if (!setup) return std::move(setup).error();
    auto settings = read_tool_loop_settings(setup->map);
    if (!settings) return native_failure(std::move(settings).error());
    auto normalized = normalize_chat_messages(args[0], fn);
    if (!normalized) return native_failure(std::move(normalized).error());
    const AiOptions& options = setup->options;
    std::vector<Value> messages = std::move(normalized).value();
    // Empty only until the first response. The loop body runs at least once, so the code after the
    // loop can dereference it.
    std::optional<AiProviderResponse> last;
    std::string last_text;
    int64_t steps = 0;
    while (true) {
        DictMap fields;
        dict_insert(fields, "model", value_string_from_str(options.model));
        // Passed as a copy, because messages is extended after this step and sent again in the
        // next one.
        dict_insert(fields, "messages", value_array(messages));
        if (settings->tools) dict_insert(fields, "tools", *settings->tools);
        // The reply is read as one JSON document, so streaming is turned off explicitly and
        // "stream" is listed as reserved.
        dict_insert(fields, "stream", Value::from_bool(false));
        auto body = request_body(fn, *setup, std::move(fields), {"model", "messages", "tools", "stream"});
        if (!body) return std::move(body).error();
        auto response = exchange(fn, options, *body);
        if (!response) return std::move(response).error();
        // Stored before any pointer into it is taken: message, tool_calls and content below all
        // point inside last->json and stay valid until the next pass assigns last again.
        last = std::move(response).value();
        last_text = assistant_content_text(*last->json).value_or("");
        ++steps;
        const Value* message = first_choice_message(*last->json);
        const Value* tool_calls = message ? dict_field(*message, "tool_calls") : nullptr;
        std::vector<ToolCallRef> calls;
        if (tool_calls) {
            // Calls that fail this check end the loop, since a call that cannot be read cannot be
            // answered. An absent "tool_calls" skips the check and leaves calls empty.
            auto checked = check_tool_calls(*tool_calls, fn);
            if (!checked) return ai_invalid_response_error(options, checked.error());
            calls = std::move(checked).value();
        }
        // A reply without calls is the final answer. Its text is added as a plain assistant
        // message, "" if it had none, so the returned conversation is complete.
        if (calls.empty()) {
            messages.push_back(make_chat_message("assistant", value_string_from_str(last_text)));
            break;
        }
        const Value* content = dict_field(*message, "content");
        Value assistant = make_chat_message("assistant", content ? *content : Value::null());
        // The provider's calls are echoed back unchanged, so their ids match the tool_call_id of
        // the answers. This assistant message has to come before those answers in the
        // conversation.
        if (assistant.is(ValueTag::Dict)) dict_insert(assistant.mut_dict(), "tool_calls", *tool_calls);
        messages.push_back(std::move(assistant));
        auto answers = answer_tool_calls(calls, *settings, options);
        if (!answers) return std::move(answers).error();
        for (Value& answer : answers.value()) messages.push_back(std::move(answer));
        // The limit is tested after the answers are appended. With max_steps 1 and a reply that
        // calls a tool, one request is sent and the returned messages end with tool answers the
        // model has not seen; "message" then holds that reply's text, often "".
        if (steps == settings->max_steps) break;
    }
    DictMap result;
    add_response_head(result, *last, options);
    // Counts the requests made, from 1 to max_steps. The fields beside it describe the last
    // response only; earlier replies survive in "messages".
    dict_insert(result, "steps", Value::from_int(steps));
    dict_insert(result, "message", value_string_from_owned(last_text));
    dict_insert(result, "text", value_string_from_str(last->body_text));
    dict_insert(result, "headers", last->headers);
    add_ai_response_fields(result, *last->json, options.provider, true);
    dict_insert(result, "json", *last->json);
    dict_insert(result, "messages", value_array(std::move(messages)));
    return value_ok(Value::new_dict(std::move(result)));
}

}  // namespace

// "finish_reason" is present even when the provider gave none, as null, whereas "usage" appears
// only if a count was found.
void add_ai_response_fields(DictMap& result, const Value& decoded, std::string_view provider, bool with_tool_calls) {
    add_usage(result, decoded);
    dict_insert(result, "finish_reason", finish_reason(decoded));
    if (with_tool_calls) dict_insert(result, "tool_calls", tool_call_list(decoded));
    dict_insert(result, "provider", value_string_from_str(provider));
}

// An unknown name is answered with not-handled instead of an error, leaving it to the caller to
// try elsewhere.
NativeOutcome call_http_ai_chat_arms(NativeContext&, std::string_view name, std::span<const Value> args) {
    if (name == "ai_chat") return ai_chat(args);
    if (name == "ai_embedding") return ai_embedding(args);
    if (name == "ai_tool_loop") return ai_tool_loop(args);
    return native_not_handled();
}

}  // namespace zorv
