// The token family's arms: argument checks in the order the messages are
// promised, then the estimate. No I/O, no grant.
#include "interpreter/native_functions/token/token.hpp"

#include <string>

#include "interpreter/native_functions/token/estimate.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {
namespace {

using Args = std::span<const Value>;

// The profile an options argument names, or the message of its fault.
Result<TokenEstimateProfile, std::string> profile_from_options(const Value& options, std::string_view fn) {
    // Both dictionary kinds are accepted. Keys other than `model` are not looked at, so they have
    // no effect and raise no error.
    if (!options.is(ValueTag::Dict) && !options.is(ValueTag::FixedDict)) {
        return fail(std::string(fn) + "() requires options to be a dictionary");
    }
    const Value* model = dict_get(options, "model");
    // A missing model gives the same default profile as an empty string.
    if (!model) return token_estimate_profile_for_model("");
    if (!model->is(ValueTag::Str)) {
        return fail(std::string(fn) + "() requires options.model to be a string when provided");
    }
    return token_estimate_profile_for_model(model->text());
}

// Checks the whole list before counting, so a malformed message is reported ahead of one that is
// too long. An empty array counts as 0. The sum is built as in fit_messages_to_budget, so both
// builtins agree on the same list and profile.
Result<int64_t, std::string> count_message_tokens(const Value& list, const TokenEstimateProfile& profile,
                                                  std::string_view fn) {
    auto messages = collect_token_messages(list, fn);
    if (!messages) return fail(std::move(messages).error());
    int64_t total = 0;
    for (const TokenMessage& message : *messages) {
        auto estimate = estimate_message_tokens(message, profile, fn);
        if (!estimate) return estimate;
        auto sum = add_token_counts(total, *estimate, fn);
        if (!sum) return sum;
        total = *sum;
    }
    return total;
}

NativeOutcome ai_count_tokens(Args args) {
    constexpr std::string_view fn = "ai_count_tokens";
    if (args.empty() || args.size() > 2) {
        return native_failure("ai_count_tokens() expects 1 to 2 arguments, got " + std::to_string(args.size()));
    }
    TokenEstimateProfile profile = token_estimate_profile_for_model("");
    // Options are examined before the first argument, so when both are wrong the options fault is
    // the one reported.
    if (args.size() == 2) {
        auto chosen = profile_from_options(args[1], fn);
        if (!chosen) return native_failure(std::move(chosen).error());
        profile = *chosen;
    }
    // Begins as the failure for a wrong type and is replaced when the argument is a string or an
    // array; for any other type it stands.
    Result<int64_t, std::string> count =
        fail(std::string(fn) + "() expects first argument to be a string or messages array");
    // Plain text is counted without message overhead: "hello" gives 2 here, but more as the
    // content of a message.
    if (args[0].is(ValueTag::Str)) count = estimate_text_tokens(args[0].text(), profile.chars_per_token, fn);
    if (args[0].is(ValueTag::Array)) count = count_message_tokens(args[0], profile, fn);
    if (!count) return native_failure(std::move(count).error());
    return Value::from_int(*count);
}

// Faults surface in a fixed order: argument count, messages, max_tokens, then options. Moving a
// check changes which message a call with several faults gets.
NativeOutcome ai_fit_context(Args args) {
    constexpr std::string_view fn = "ai_fit_context";
    if (args.size() < 2 || args.size() > 3) {
        return native_failure("ai_fit_context() expects 2 to 3 arguments, got " + std::to_string(args.size()));
    }
    auto messages = collect_token_messages(args[0], fn);
    if (!messages) return native_failure(std::move(messages).error());
    // Zero is allowed and makes the fit drop each message of nonzero estimate that is not
    // protected.
    if (!args[1].is(ValueTag::Int) || args[1].as_int() < 0) {
        return native_failure("ai_fit_context() requires max_tokens to be a non-negative integer");
    }
    int64_t max_tokens = args[1].as_int();
    TokenEstimateProfile profile = token_estimate_profile_for_model("");
    if (args.size() == 3) {
        auto chosen = profile_from_options(args[2], fn);
        if (!chosen) return native_failure(std::move(chosen).error());
        profile = *chosen;
    }
    auto fitted = fit_messages_to_budget(*messages, max_tokens, profile, fn);
    if (!fitted) return native_failure(std::move(fitted).error());
    DictMap result;
    // Moves only the kept list out; the two counts of `fitted` remain readable for the entries
    // below.
    dict_insert(result, "messages", value_array(std::move(fitted->kept)));
    dict_insert(result, "dropped", Value::from_int(fitted->dropped));
    dict_insert(result, "est_tokens", Value::from_int(fitted->est_tokens));
    // False when the protected messages alone are over budget. If a system message of 20 is all
    // that remains under a budget of 15, it is still returned, with est_tokens 20 and fits false.
    dict_insert(result, "fits", Value::from_bool(max_tokens >= fitted->est_tokens));
    return Value::new_dict(std::move(result));
}

}  // namespace

// Matches the exact name; any other is declined as not handled, which is different from a failure.
NativeOutcome call_token_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    if (name == "ai_count_tokens") return ai_count_tokens(args);
    if (name == "ai_fit_context") return ai_fit_context(args);
    return native_not_handled();
}

}  // namespace zorv
