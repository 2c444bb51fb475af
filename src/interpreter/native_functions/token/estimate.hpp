#pragma once
// The character-based token estimate behind ai_count_tokens and
// ai_fit_context: a fixed rule, not a tokenizer, so a prompt can be
// budgeted without asking a provider.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

inline constexpr uint64_t kTokenTextCharLimit = 2000000;
inline constexpr size_t kTokenMessageLimit = 100000;

struct TokenEstimateProfile {
    uint64_t chars_per_token = 4;
    uint64_t message_overhead = 3;
    uint64_t name_overhead = 1;
};

// One chat message that passed the checks; `source` is the message value.
struct TokenMessage {
    std::string role;
    std::string content;
    std::optional<std::string> name;  // absent when empty
    Value source;
};

// What fitting a message list to a budget leaves.
struct FittedMessages {
    std::vector<Value> kept;  // new Dicts of role, content and name
    int64_t dropped = 0;
    int64_t est_tokens = 0;
};

TokenEstimateProfile token_estimate_profile_for_model(std::string_view model);

// The sum of two counts, or the integer-range failure of builtin `fn`.
Result<int64_t, std::string> add_token_counts(int64_t a, int64_t b, std::string_view fn);

Result<int64_t, std::string> estimate_text_tokens(std::string_view text, uint64_t chars_per_token,
                                                  std::string_view fn);

Result<int64_t, std::string> estimate_message_tokens(const TokenMessage& message,
                                                     const TokenEstimateProfile& profile, std::string_view fn);

// The messages of an Array, each checked, in order; the first fault ends it.
Result<std::vector<TokenMessage>, std::string> collect_token_messages(const Value& value, std::string_view fn);

// Drops the oldest unprotected messages while the estimate is over budget;
// the last user message and system messages always stay.
Result<FittedMessages, std::string> fit_messages_to_budget(const std::vector<TokenMessage>& messages,
                                                           int64_t max_tokens, const TokenEstimateProfile& profile,
                                                           std::string_view fn);

}  // namespace zorv
