// ai_stream_chat in the tree-walking interpreter: the argument checks,
// then the shared exchange, and each chunk handed to the script's function
// on this thread once the answer is complete.
#include <string>
#include <utility>
#include <vector>

#include "interpreter/mod.hpp"
#include "interpreter/native_functions/http/ai/stream_chunks.hpp"
#include "interpreter/native_functions/http/arms.hpp"

namespace zorv {

namespace {

// Calls the function and takes a raised failure back from the interpreter
// (it would otherwise stop the calling statement there); the native
// returns it as its own outcome.
StreamCallbackOutcome invoke_stream_callback(Interpreter& in, const Value& on_chunk, std::string_view text,
                                             const Value& payload) {
    const bool stack_was_empty = in.error_stack.empty();
    Value returned = in.call_function(on_chunk, {value_string_from_str(text), payload.clone()});
    if ((returned.is(ValueTag::Error) || returned.is(ValueTag::ErrorObject)) && in.has_pending_error()) {
        in.pending.reset();
        if (stack_was_empty) in.error_stack.clear();
    }
    return stream_callback_answer(std::move(returned));
}

Value ai_stream_chat(Interpreter& in, std::span<const Value> args, const Value& on_chunk) {
    auto exchange = run_ai_stream_exchange(args[0], args[1]);
    if (!exchange) return std::move(exchange).error();
    auto delivered = deliver_stream_chunks(exchange->response, [&](std::string_view text, const Value& payload) {
        return invoke_stream_callback(in, on_chunk, text, payload);
    });
    if (!delivered) return std::move(delivered).error();
    return build_ai_stream_chat_result(exchange->options, exchange->response, std::move(delivered).value());
}

NativeOutcome ai_stream_chat_arm(NativeContext& context, std::span<const Value> args) {
    if (args.size() < 2 || args.size() > 3) {
        return native_failure(
            "ai_stream_chat() expects 2 or 3 arguments (prompt_or_messages, options, on_chunk), got " +
            std::to_string(args.size()));
    }
    if (args.size() == 3) {
        if (args[2].is(ValueTag::BytecodeFunction)) {
            return native_failure("ai_stream_chat() bytecode callbacks are only supported by the VM");
        }
        if (!args[2].is(ValueTag::Function)) {
            return native_failure("ai_stream_chat() third argument must be a function");
        }
        if (!value_to_dict_map(args[1])) {
            return native_failure("ai_stream_chat() requires an options dictionary as second argument");
        }
        if (!context.interpreter) return native_failure("ai_stream_chat() callback dispatch failed");
        return ai_stream_chat(*context.interpreter, args, args[2]);
    }
    auto exchange = run_ai_stream_exchange(args[0], args[1]);
    if (!exchange) return std::move(exchange).error();
    return build_ai_stream_chat_result(exchange->options, exchange->response, std::nullopt);
}

}  // namespace

NativeOutcome call_http_ai_stream_arms(NativeContext& context, std::string_view name, std::span<const Value> args) {
    if (name != "ai_stream_chat") return native_not_handled();
    return ai_stream_chat_arm(context, args);
}

}  // namespace zorv
