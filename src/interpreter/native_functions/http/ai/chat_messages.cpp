// A prompt or a messages array checked and rebuilt as the chat messages a
// provider request carries: content blocks and tool calls validated, keys
// the request does not know dropped.
#include <set>

#include "interpreter/native_functions/http/ai/ai.hpp"

namespace zorv {
namespace {

using Entries = std::vector<std::pair<std::string, Value>>;

// Takes the raw result of ai_option_entry, so a missing key (null pointer) and a value of the
// wrong type fail alike. Only a zero-length string counts as empty: " " passes.
bool is_nonempty_text(const Value* value) {
    return value != nullptr && value->is(ValueTag::Str) && !value->text().empty();
}

// Builds the common wording of the checks: "ai_message" and "role to be a string" give
// "ai_message() requires role to be a string".
std::string requires_text(std::string_view fn, std::string_view rest) {
    return std::string(fn) + "() requires " + std::string(rest);
}

// The checks of an image_url block's inner dictionary.
std::optional<std::string> image_url_fault(const Entries& block, std::string_view fn, const std::string& name) {
    const Value* inner = ai_option_entry(block, "image_url");
    // A missing key and a value that is no dictionary both end as nullopt here, so the two cases
    // share one message.
    auto image = inner != nullptr ? value_to_dict_map(*inner) : std::nullopt;
    if (!image) return requires_text(fn, name + ".image_url to be a dictionary");
    if (!is_nonempty_text(ai_option_entry(*image, "url"))) {
        return requires_text(fn, name + ".image_url.url to be a non-empty string");
    }
    // A key that is present with a Null value is still an entry, so it is refused; leaving detail
    // out is the way to say nothing.
    const Value* detail = ai_option_entry(*image, "detail");
    if (detail != nullptr && !detail->is(ValueTag::Str)) {
        return requires_text(fn, name + ".image_url.detail to be a string when provided");
    }
    return std::nullopt;
}

// Gives the error text of the first fault, or nullopt for a block that may be sent. The type is
// settled first because it decides which other key is required; a type other than "text" and
// "image_url" is refused instead of passed on.
std::optional<std::string> content_block_fault(const Value& block, std::string_view fn, const std::string& name) {
    auto entries = value_to_dict_map(block);
    if (!entries) return requires_text(fn, name + " to be a content block dictionary");
    const Value* type = ai_option_entry(*entries, "type");
    if (!is_nonempty_text(type)) return requires_text(fn, name + ".type to be a non-empty string");
    if (type->text() == "text") {
        const Value* text = ai_option_entry(*entries, "text");
        // Only the tag is tested, so an empty string is a valid text block, unlike the url of an
        // image block.
        if (text == nullptr || !text->is(ValueTag::Str)) {
            return requires_text(fn, name + ".text to be a string for text content blocks");
        }
        return std::nullopt;
    }
    if (type->text() == "image_url") return image_url_fault(*entries, fn, name);
    return std::string(fn) + "() does not support " + name + " content block type '" + type->text() + "'";
}

// Checks one call and records its id in seen_ids, which the caller keeps across the whole array.
// The id is recorded before the remaining checks run, so a call that fails later has still claimed
// it; check_tool_calls stops at the first failure, so that entry is not consulted again.
bool is_valid_tool_call(const Value& call, std::set<std::string>& seen_ids) {
    auto entries = value_to_dict_map(call);
    if (!entries) return false;
    const Value* id = ai_option_entry(*entries, "id");
    // insert() reports false in .second when the id is already in the set, which is how a
    // duplicate is found. The emptiness test must come first, since it also guards the dereference
    // of id.
    if (!is_nonempty_text(id) || !seen_ids.insert(id->text()).second) return false;
    const Value* type = ai_option_entry(*entries, "type");
    // An absent type is accepted; one that is present must be exactly the string "function".
    if (type != nullptr && !(type->is(ValueTag::Str) && type->text() == "function")) return false;
    const Value* function = ai_option_entry(*entries, "function");
    auto function_entries = function != nullptr ? value_to_dict_map(*function) : std::nullopt;
    if (!function_entries) return false;
    // arguments must be a string but may be empty, and its text is not parsed here, so malformed
    // JSON inside it passes.
    const Value* arguments = ai_option_entry(*function_entries, "arguments");
    return is_nonempty_text(ai_option_entry(*function_entries, "name")) && arguments != nullptr &&
           arguments->is(ValueTag::Str);
}

// Requires a call that is_valid_tool_call has accepted: every lookup is dereferenced without a
// test. The name is returned as its own string because the dictionary it is read from is local.
std::string function_name_of(const Value& call) {
    auto entries = value_to_dict_map(call);
    auto function = value_to_dict_map(*ai_option_entry(*entries, "function"));
    return ai_option_entry(*function, "name")->text();
}

// One element of a messages array, checked and rebuilt.
Result<Value, std::string> normalize_one_message(const Value& element, size_t i, std::string_view fn) {
    // The index goes into each message about this element, so the third one is reported as
    // "messages[2]", counted from zero.
    std::string name = "messages[" + std::to_string(i) + "]";
    auto entries = value_to_dict_map(element);
    if (!entries) return fail(requires_text(fn, name + " to be a dictionary with role/content fields"));
    const Value* role = ai_option_entry(*entries, "role");
    if (!is_nonempty_text(role)) return fail(requires_text(fn, name + ".role to be a non-empty string"));
    const Value* tool_calls = ai_option_entry(*entries, "tool_calls");
    bool has_tool_calls = false;
    // Tool calls are checked whatever the role is, and before content, because whether content may
    // be missing depends on them.
    if (tool_calls != nullptr) {
        auto refs = check_tool_calls(*tool_calls, fn);
        if (!refs) return fail(std::move(refs).error());
        // An empty tool_calls array is valid but counts as no calls, so such a message still needs
        // content.
        has_tool_calls = !refs.value().empty();
    }
    // Only an assistant message that carries at least one call may leave its content out or set it
    // to Null.
    bool calls_only = role->text() == "assistant" && has_tool_calls;
    const Value* content = ai_option_entry(*entries, "content");
    // Stays a default Value when an assistant message has calls but no content; the rebuilt
    // message then still has a "content" key.
    Value normalized;
    if (content == nullptr) {
        if (!calls_only) return fail(requires_text(fn, name + ".content to be a string or content block array"));
    } else if (!(calls_only && content->is(ValueTag::Null))) {
        // A Null content reaches this point unless calls_only holds, and is refused there because
        // it is neither a string nor an array.
        auto checked = normalize_chat_content(*content, fn, name + ".content");
        if (!checked) return fail(std::move(checked).error());
        normalized = std::move(checked).value();
    }
    // Starting from a new dictionary instead of a copy of the element is what drops unknown keys:
    // only what is inserted here and below survives.
    Value message = make_chat_message(role->text(), std::move(normalized));
    // Both keys are optional, but a present one must be a string. An empty string is kept, and
    // neither key is tied to a particular role.
    for (std::string_view key : {"name", "tool_call_id"}) {
        const Value* extra = ai_option_entry(*entries, key);
        if (extra == nullptr) continue;
        if (!extra->is(ValueTag::Str)) {
            return fail(requires_text(fn, name + "." + std::string(key) + " to be a string"));
        }
        dict_insert(message.mut_dict(), key, *extra);
    }
    // The array goes in as it was given, even when empty; unknown keys inside a call are not
    // removed, unlike those of the message itself.
    if (tool_calls != nullptr) dict_insert(message.mut_dict(), "tool_calls", *tool_calls);
    return message;
}

}  // namespace

// Checks neither argument: callers pass a role they have found non-empty, or the fixed "user", and
// content that has been validated.
Value make_chat_message(std::string_view role, Value content) {
    DictMap map;
    dict_insert(map, "role", value_string_from_str(role));
    dict_insert(map, "content", std::move(content));
    return Value::new_dict(std::move(map));
}

// A string is returned as it is, even when empty; an array is checked block by block, and the
// first fault ends the work. path only serves the messages: with "messages[2].content", the second
// block is reported as "messages[2].content[1]". An empty array passes and gives an empty array.
Result<Value, std::string> normalize_chat_content(const Value& content, std::string_view fn, std::string_view path) {
    if (content.is(ValueTag::Str)) return content;
    if (!content.is(ValueTag::Array)) {
        return fail(requires_text(fn, std::string(path) + " to be a string or array of content blocks"));
    }
    std::vector<Value> blocks;
    blocks.reserve(content.items().size());
    for (size_t j = 0; j < content.items().size(); ++j) {
        const Value& block = content.items()[j];
        std::string name = std::string(path) + "[" + std::to_string(j) + "]";
        if (auto fault = content_block_fault(block, fn, name)) return fail(std::move(*fault));
        // The block is kept whole, so keys that the checks did not look at stay in it.
        blocks.push_back(block);
    }
    return value_array(std::move(blocks));
}

// Returns the id and function name of each call in array order, or the message for the first bad
// call. An empty array gives an empty list, not an error.
Result<std::vector<ToolCallRef>, std::string> check_tool_calls(const Value& tool_calls, std::string_view fn) {
    if (!tool_calls.is(ValueTag::Array)) return fail(requires_text(fn, "tool_calls to be an array"));
    std::vector<ToolCallRef> refs;
    // The set lives for one array, so an id must be unique within a message but may come back in
    // another message.
    std::set<std::string> seen_ids;
    for (size_t j = 0; j < tool_calls.items().size(); ++j) {
        const Value& call = tool_calls.items()[j];
        if (!is_valid_tool_call(call, seen_ids)) {
            return fail(std::string(fn) + "() invalid tool_calls[" + std::to_string(j) +
                        "]: expected a unique non-empty id and function name/arguments strings");
        }
        // Both the id lookup and function_name_of skip their own tests, which relies on
        // is_valid_tool_call having just accepted this same call.
        refs.push_back(ToolCallRef{ai_option_entry(*value_to_dict_map(call), "id")->text(), function_name_of(call)});
    }
    return refs;
}

// A plain string, even an empty one, becomes a single "user" message. An array is rebuilt element
// by element in order, and one bad element fails the whole call, so a caller never gets a partial
// list. An empty array gives an empty list.
Result<std::vector<Value>, std::string> normalize_chat_messages(const Value& prompt_or_messages, std::string_view fn) {
    if (prompt_or_messages.is(ValueTag::Str)) return std::vector<Value>{make_chat_message("user", prompt_or_messages)};
    if (!prompt_or_messages.is(ValueTag::Array)) {
        return fail(std::string(fn) + "() expects first argument to be a prompt string or messages array");
    }
    std::vector<Value> messages;
    messages.reserve(prompt_or_messages.items().size());
    for (size_t i = 0; i < prompt_or_messages.items().size(); ++i) {
        auto message = normalize_one_message(prompt_or_messages.items()[i], i, fn);
        if (!message) return fail(std::move(message).error());
        messages.push_back(std::move(message).value());
    }
    return messages;
}

}  // namespace zorv
