// ai_stream_chat with a bytecode callback, served by the VM itself so each
// chunk's call runs on this VM's own stack; the exchange, the chunks and
// the result are the interpreter's, shared. Every other form of the call
// goes to the native registry.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builtins/registry.hpp"
#include "interpreter/native_functions/http/ai/stream_chunks.hpp"
#include "vm/vm.hpp"

namespace zorv {

namespace {

// The grants the native call entry would have asked for.
std::optional<Value> capability_refusal(const CapabilityFlags& granted) {
    const BuiltinFacts* facts = builtin_facts("ai_stream_chat");
    if (!facts) return std::nullopt;
    for (Capability capability : facts->capabilities) {
        if (!granted.granted(capability)) return value_error(capability_denied_message(capability, facts->canonical));
    }
    return std::nullopt;
}

Result<std::vector<Value>, Value> deliver_stream_chunk_vm(Vm& vm, const AiProviderResponse& response,
                                                          const Value& on_chunk) {
    return deliver_stream_chunks(response, [&](std::string_view text, const Value& payload) -> StreamCallbackOutcome {
        auto go_on = vm.call_stream_callback(on_chunk, text, payload);
        if (!go_on) return fail(std::move(go_on).error());
        return *go_on ? StreamAnswer::GoOn : StreamAnswer::Stop;
    });
}

Value ai_stream_chat_vm(std::vector<Value>& args, Vm& vm, Value on_chunk) {
    auto exchange = run_ai_stream_exchange(args[0], args[1]);
    if (!exchange) return std::move(exchange).error();
    auto delivered = deliver_stream_chunk_vm(vm, exchange->response, on_chunk);
    if (!delivered) return std::move(delivered).error();
    return build_ai_stream_chat_result(exchange->options, exchange->response, std::move(delivered).value());
}

}  // namespace

std::optional<Value> Vm::serve_ai_stream_chat(std::vector<Value>& args) {
    if (args.size() != 3 || !args[2].is(ValueTag::BytecodeFunction)) return std::nullopt;
    if (std::optional<Value> refused = capability_refusal(interp.capabilities)) return refused;
    return ai_stream_chat_vm(args, *this, args[2]);
}

Result<bool, Value> Vm::call_stream_callback(const Value& callback, std::string_view text, const Value& payload) {
    std::vector<Value> args;
    args.reserve(2);
    args.push_back(value_string_from_str(text));
    args.push_back(payload.clone());
    VmResult result = call_value(callback.clone(), std::move(args));
    if (!result) return fail(value_error(std::move(result).error()));
    auto answer = stream_callback_answer(std::move(result).value());
    if (!answer) return fail(std::move(answer).error());
    return *answer == StreamAnswer::GoOn;
}

}  // namespace zorv
