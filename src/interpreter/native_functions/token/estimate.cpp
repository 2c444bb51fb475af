// The token estimate: a weight per character, divided by the profile's
// characters per token, plus fixed overheads per message.
#include "interpreter/native_functions/token/estimate.hpp"

#include "support/ascii_case.hpp"
#include "interpreter/value_ops.hpp"
#include "support/text_chars.hpp"

namespace zorv {
namespace {

// Only `text` is folded to lower case, so `prefix` must already be lower case or it can never
// match.
bool ascii_iequals_prefix(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (ascii_lower_char(text[i]) != prefix[i]) return false;
    }
    return true;
}

// Equal length plus a matching prefix is full equality; `lower` must be lower case for the same
// reason.
bool ascii_iequals(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && ascii_iequals_prefix(text, lower);
}

// Characters and weight in one pass: ASCII weighs 1, anything else 2.
struct TextWeight {
    // Kept apart because the limit applies to characters and the estimate to weight.
    uint64_t chars = 0;
    uint64_t weight = 0;
};

TextWeight weigh_text(std::string_view text) {
    // In pure ASCII each byte is one character of weight 1, so the length serves as both numbers.
    if (is_ascii_text(text)) return {text.size(), text.size()};
    TextWeight w;
    for (unsigned char byte : text) {
        // Characters are counted at their first byte, and UTF-8 continuation bytes (10xxxxxx) add
        // nothing. "aé" is 61 C3 A9: 61 adds 1 and 1, C3 adds 1 and 2, A9 is skipped, giving 2
        // characters of weight 3.
        if (byte < 0x80) {
            ++w.chars;
            ++w.weight;
        } else if ((byte & 0xC0) != 0x80) {
            ++w.chars;
            w.weight += 2;
        }
    }
    return w;
}

// The rest follows the dot directly, so it must begin with the key: index 2 with "content to be a
// string" ends in "messages[2].content to be a string".
std::string indexed(std::string_view fn, size_t i, std::string_view rest) {
    return std::string(fn) + "() requires messages[" + std::to_string(i) + "]." + std::string(rest);
}

// Role is checked before content and content before name, which decides the message when several
// are wrong. An empty content is accepted, an empty role is not.
Result<TokenMessage, std::string> collect_one(const Value& element, size_t i, std::string_view fn) {
    const Value* role = dict_get(element, "role");
    if (!role || !role->is(ValueTag::Str) || role->text().empty()) {
        return fail(indexed(fn, i, "role to be a non-empty string"));
    }
    const Value* content = dict_get(element, "content");
    if (!content || !content->is(ValueTag::Str)) return fail(indexed(fn, i, "content to be a string"));
    TokenMessage message{role->text(), content->text(), std::nullopt, element};
    if (const Value* name = dict_get(element, "name")) {
        if (!name->is(ValueTag::Str)) return fail(indexed(fn, i, "name to be a string when provided"));
        // An empty name is treated like a missing one, so it costs no name overhead in the
        // estimate.
        if (!name->text().empty()) message.name = name->text();
    }
    return message;
}

// The kept message as a new Dict of the three keys its source has.
Value kept_message(const Value& source) {
    // Reads the source value, not the parsed fields, so an empty name is still carried over, while
    // keys other than these three are left out.
    DictMap map;
    for (std::string_view key : {"role", "content", "name"}) {
        if (const Value* value = dict_get(source, key)) dict_insert(map, key, *value);
    }
    return Value::new_dict(std::move(map));
}

bool is_protected_role(std::string_view role) { return ascii_iequals(role, "system"); }

}  // namespace

// The values are characters per token, message overhead and name overhead, in that order. Case is
// ignored, and an empty or unknown model gets the last profile.
TokenEstimateProfile token_estimate_profile_for_model(std::string_view model) {
    if (ascii_iequals_prefix(model, "gpt")) return {4, 4, 1};
    if (ascii_iequals_prefix(model, "text-embedding")) return {4, 0, 0};
    return {4, 3, 1};
}

// Signed overflow is undefined in C++, so the builtin detects it and it becomes a failure instead
// of a wrong total.
Result<int64_t, std::string> add_token_counts(int64_t a, int64_t b, std::string_view fn) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return fail(std::string(fn) + "() estimated token count exceeds integer range");
    }
    return sum;
}

Result<int64_t, std::string> estimate_text_tokens(std::string_view text, uint64_t chars_per_token,
                                                  std::string_view fn) {
    TextWeight w = weigh_text(text);
    // Counts characters, so the byte length may be larger. It also bounds the weight to 4000000,
    // which keeps the cast below in range.
    if (w.chars > kTokenTextCharLimit) {
        return fail(std::string(fn) + "() text exceeds character limit (" + std::to_string(kTokenTextCharLimit) + ")");
    }
    // Rounds up: weight 5 at 4 per token gives (5 + 3) / 4 = 2, and empty text gives 0. The
    // divisor must not be zero; the profiles above all use 4.
    return static_cast<int64_t>((w.weight + chars_per_token - 1) / chars_per_token);
}

// With overheads 3 and 1, role "user" (1), content "hello" (2) and the message overhead (3) make
// 6. A name "bob" adds 1 for the overhead and 1 for its text, making 8.
Result<int64_t, std::string> estimate_message_tokens(const TokenMessage& message,
                                                     const TokenEstimateProfile& profile, std::string_view fn) {
    auto role = estimate_text_tokens(message.role, profile.chars_per_token, fn);
    if (!role) return role;
    auto content = estimate_text_tokens(message.content, profile.chars_per_token, fn);
    if (!content) return content;
    auto total = add_token_counts(*role, static_cast<int64_t>(profile.message_overhead), fn);
    if (total) total = add_token_counts(*total, *content, fn);
    // Returns both a failed sum and the finished total of a message without a name.
    if (!total || !message.name) return total;
    auto name = estimate_text_tokens(*message.name, profile.chars_per_token, fn);
    if (!name) return name;
    total = add_token_counts(*total, static_cast<int64_t>(profile.name_overhead), fn);
    if (!total) return total;
    return add_token_counts(*total, *name, fn);
}

Result<std::vector<TokenMessage>, std::string> collect_token_messages(const Value& value, std::string_view fn) {
    if (!value.is(ValueTag::Array)) return fail(std::string(fn) + "() requires messages to be an array");
    const std::vector<Value>& items = value.items();
    // Tested before the reserve, so an oversized list costs neither memory nor element checks.
    if (items.size() > kTokenMessageLimit) {
        return fail(std::string(fn) + "() messages exceeds message limit (" + std::to_string(kTokenMessageLimit) +
                    ")");
    }
    std::vector<TokenMessage> messages;
    messages.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        auto message = collect_one(items[i], i, fn);
        if (!message) return fail(std::move(message).error());
        messages.push_back(std::move(message).value());
    }
    return messages;
}

// Sums up all messages first, then walks from the oldest and drops until the total fits. With
// estimates 10, 6, 8 and a budget of 15, the total 24 falls to 14 after the first drop and the
// other two stay.
Result<FittedMessages, std::string> fit_messages_to_budget(const std::vector<TokenMessage>& messages,
                                                           int64_t max_tokens, const TokenEstimateProfile& profile,
                                                           std::string_view fn) {
    std::optional<size_t> last_user;
    // The decrement sits in the condition, so the unsigned index reaches 0 without wrapping below
    // it.
    for (size_t i = messages.size(); i-- > 0;) {
        if (ascii_iequals(messages[i].role, "user")) {
            last_user = i;
            break;
        }
    }
    // Kept by message index, so a drop subtracts exactly what that message added.
    std::vector<int64_t> estimates;
    estimates.reserve(messages.size());
    int64_t total = 0;
    for (const TokenMessage& message : messages) {
        auto estimate = estimate_message_tokens(message, profile, fn);
        if (!estimate) return fail(std::move(estimate).error());
        auto sum = add_token_counts(total, *estimate, fn);
        if (!sum) return fail(std::move(sum).error());
        total = *sum;
        estimates.push_back(*estimate);
    }
    FittedMessages fitted;
    for (size_t i = 0; i < messages.size(); ++i) {
        // Without any user message `last_user` is empty and equals no index, so only the role
        // protects.
        bool kept_by_role = i == last_user || is_protected_role(messages[i].role);
        // The total is tested anew for each message, so once it fits everything later is kept, in
        // its original order.
        if (total > max_tokens && !kept_by_role) {
            total -= estimates[i];
            ++fitted.dropped;
            continue;
        }
        fitted.kept.push_back(kept_message(messages[i].source));
    }
    // Can still be above the budget when the protected messages alone exceed it; that is not a
    // failure here.
    fitted.est_tokens = total;
    return fitted;
}

}  // namespace zorv
