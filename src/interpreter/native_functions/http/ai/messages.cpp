// The AI natives that touch no network: the message and content block
// builders, and ai_request_hash, which names the cassette ai_chat would use.
#include "interpreter/native_functions/http/ai/ai.hpp"
#include "interpreter/native_functions/http/arms.hpp"

namespace zorv {
namespace {

using Args = std::span<const Value>;

// Example: "ai_text", "1 argument", "content" and 2 give "ai_text() expects 1 argument (content),
// got 2".
std::string count_message(std::string_view name, std::string_view expected, std::string_view params, size_t given) {
    return std::string(name) + "() expects " + std::string(expected) + " (" + std::string(params) + "), got " +
           std::to_string(given);
}

// An empty string is accepted, in line with content_block_fault, so each block built here also
// passes that check later.
NativeOutcome ai_text(Args args) {
    if (args.size() != 1) return native_failure(count_message("ai_text", "1 argument", "content", args.size()));
    if (!args[0].is(ValueTag::Str)) return native_failure("ai_text() requires content to be a string");
    DictMap block;
    dict_insert(block, "type", value_string_from_str("text"));
    dict_insert(block, "text", args[0]);
    return Value::new_dict(std::move(block));
}

// Puts content through the same check as a messages array, so a bad block fails when the message
// is built, not when it is sent. Content is always required here, since there is no argument for
// tool calls that could stand in for it.
NativeOutcome ai_message(Args args) {
    if (args.size() != 2) {
        return native_failure(count_message("ai_message", "2 arguments", "role, content_or_blocks", args.size()));
    }
    if (!args[0].is(ValueTag::Str) || args[0].text().empty()) {
        return native_failure("ai_message() requires role to be a non-empty string");
    }
    // The path is the parameter's name, so a fault in the first block is reported as
    // "content_or_blocks[0]".
    auto content = normalize_chat_content(args[1], "ai_message", "content_or_blocks");
    if (!content) return native_failure(std::move(content).error());
    return make_chat_message(args[0].text(), std::move(content).value());
}

// The checks mirror image_url_fault, so its result is accepted as a content block. The url only
// has to be non-empty; its form is not examined.
NativeOutcome ai_image_url(Args args) {
    if (args.size() != 1 && args.size() != 2) {
        return native_failure(count_message("ai_image_url", "1 or 2 arguments", "url, detail?", args.size()));
    }
    if (!args[0].is(ValueTag::Str) || args[0].text().empty()) {
        return native_failure("ai_image_url() requires url to be a non-empty string");
    }
    if (args.size() == 2 && !args[1].is(ValueTag::Str)) {
        return native_failure("ai_image_url() requires detail to be a string when provided");
    }
    DictMap inner;
    dict_insert(inner, "url", args[0]);
    // Without a second argument the key is left out, not set to Null, because image_url_fault
    // refuses a detail that is not a string.
    if (args.size() == 2) dict_insert(inner, "detail", args[1]);
    DictMap block;
    dict_insert(block, "type", value_string_from_str("image_url"));
    dict_insert(block, "image_url", Value::new_dict(std::move(inner)));
    return Value::new_dict(std::move(block));
}

// The same options, messages and body steps as ai_chat, then the hash.
NativeOutcome ai_request_hash(Args args) {
    constexpr std::string_view fn = "ai_request_hash";
    if (args.size() != 2) {
        return native_failure(count_message(fn, "2 arguments", "prompt_or_messages, options", args.size()));
    }
    // The entries are kept beside the parsed options because merge_ai_options_body later reads the
    // raw "body" option from them.
    auto entries = value_to_dict_map(args[1]);
    if (!entries) return native_failure("ai_request_hash() requires an options dictionary as second argument");
    // The two false arguments skip the cassette options and the endpoint allow list: nothing is
    // sent from here, so a hash can be computed for an endpoint that a request would be refused.
    auto options = parse_ai_options(*entries, fn, false, false);
    if (!options) return native_failure(std::move(options).error());
    // Options are checked before messages, so when both are wrong the error about the options is
    // the one reported.
    auto messages = normalize_chat_messages(args[0], fn);
    if (!messages) return native_failure(std::move(messages).error());
    DictMap body;
    dict_insert(body, "model", value_string_from_str(options->model));
    dict_insert(body, "messages", value_array(std::move(messages).value()));
    // Adds the remaining fields from options.body. Both keys set above are reserved, so the extra
    // fields cannot replace them and make the hash describe another model or conversation.
    if (auto merged = merge_ai_options_body(body, *entries, {"model", "messages"}, fn); !merged) {
        return native_failure(std::move(merged).error());
    }
    // The hash depends on the normalized options as well as the body, so a change to the body
    // steps above changes the hash for the same arguments.
    auto hash = hash_normalized_ai_request(normalize_ai_request(*options, Value::new_dict(std::move(body))));
    if (!hash) return native_failure("ai_request_hash() failed to serialize normalized request: " + hash.error());
    return value_string_from_owned(std::move(hash).value());
}

}  // namespace

// Picks the native by name and reports any other name as not handled, which differs from a
// failure: the name simply belongs to no arm here. The context is unnamed because none of these
// natives needs it.
NativeOutcome call_http_ai_message_arms(NativeContext&, std::string_view name, std::span<const Value> args) {
    if (name == "ai_text") return ai_text(args);
    if (name == "ai_message") return ai_message(args);
    if (name == "ai_image_url") return ai_image_url(args);
    if (name == "ai_request_hash") return ai_request_hash(args);
    return native_not_handled();
}

}  // namespace zorv
