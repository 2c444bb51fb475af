// Helpers for the value stack, arguments and results, calls through the
// VM and the strings compiled code keeps in the object table.
#include <string>
#include <string_view>
#include <vector>

#include "jit/helpers.hpp"
#include "jit/trace.hpp"
#include "support/utf8_text.hpp"
#include "vm/vm.hpp"

using namespace zorv;

namespace {

std::string debug_list(const std::vector<Value>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + jit_debug_text(values[i]);
    return out + "]";
}

// Each byte that starts no valid sequence becomes U+FFFD.
std::string decode_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            text.push_back(bytes[i++]);
            continue;
        }
        // A length of 0 means no valid sequence starts here. Only that one byte is replaced, so
        // decoding resumes at the very next byte: 0x41 0xFF 0x42 becomes "A", U+FFFD, "B". Each
        // replacement takes three bytes, so the text can outgrow the reserved size.
        size_t length = utf8_sequence_length(bytes, i);
        if (length == 0) {
            utf8_append(text, 0xFFFD);
            ++i;
            continue;
        }
        text.append(bytes.substr(i, length));
        i += length;
    }
    return text;
}

}  // namespace

extern "C" {

void jit_stack_push(JitContext* ctx, int64_t value) {
    if (ctx && ctx->value_stack) ctx->value_stack->push_back(Value::from_int(value));
}

// The top value is removed whatever its kind, but only an Int is returned. A 0 may therefore mean
// a stored zero, a value of another kind, an empty stack or a null context.
int64_t jit_stack_pop(JitContext* ctx) {
    if (!ctx || !ctx->value_stack || ctx->value_stack->empty()) return 0;
    Value top = std::move(ctx->value_stack->back());
    ctx->value_stack->pop_back();
    return top.is(ValueTag::Int) ? top.as_int() : 0;
}

int64_t jit_push_int(JitContext* ctx, int64_t value) {
    if (!ctx) return kJitNullContext;
    if (!ctx->value_stack) return kJitNullStack;
    ctx->value_stack->push_back(Value::from_int(value));
    return kJitDone;
}

// Reads at most four arguments, indices 0 to 3, even when arg_count is larger. An index out of
// range gives 0, just as a zero argument does.
int64_t jit_get_arg(JitContext* ctx, int64_t index) {
    if (!ctx || index < 0 || index > 3 || index >= ctx->arg_count) return 0;
    return ctx->args[index];
}

int64_t jit_set_return_int(JitContext* ctx, int64_t value) {
    if (!ctx) return kJitNullContext;
    ctx->return_int = value;
    ctx->has_return = true;
    return kJitDone;
}

int64_t jit_get_return_int(JitContext* ctx) { return ctx && ctx->has_return ? ctx->return_int : 0; }

// Expects the callee below its arguments, the last argument on top. With [f, 1, 2] and arg_count
// 2, it calls f with 1 and 2 and leaves [result]. The second parameter is ignored: the callee
// comes from the stack alone.
int64_t jit_call_function(JitContext* ctx, int64_t, int64_t arg_count) {
    if (!ctx) return kJitNullContext;
    if (!ctx->value_stack) return kJitNullStack;
    std::vector<Value>& stack = *ctx->value_stack;
    bool trace = jit_call_tracing();
    if (trace) {
        jit_trace("jit_call_function: stack before (len=" + std::to_string(stack.size()) + "): " + debug_list(stack) +
                  "\n");
        jit_trace("jit_call_function: arg_count=" + std::to_string(arg_count) + "\n");
    }
    // A negative count is taken as zero arguments.
    size_t n = arg_count > 0 ? static_cast<size_t>(arg_count) : 0;
    if (stack.size() < n) {
        stack.clear();
        return kJitTooFewArguments;
    }
    if (stack.size() == n) return kJitNoCallee;  // the arguments stay where they were
    std::vector<Value> args(std::make_move_iterator(stack.end() - static_cast<ptrdiff_t>(n)),
                            std::make_move_iterator(stack.end()));
    stack.resize(stack.size() - n);
    Value callee = std::move(stack.back());
    stack.pop_back();
    // Tested only after the callee and arguments are popped, so the 0 pushed here stands where the
    // result would.
    if (!ctx->vm) {
        stack.push_back(Value::from_int(0));
        return kJitNullVm;
    }
    if (trace) jit_trace("jit_call_function: function=" + jit_debug_text(callee) + ", args=" + debug_list(args) + "\n");
    VmResult result = ctx->vm->call_value(std::move(callee), std::move(args));
    // The call may have grown the stack's storage: use it afresh.
    std::vector<Value>& after = *ctx->value_stack;
    // Null takes the result's place, so the stack has the same depth as after a successful call.
    // The trace comes first because the error text is then moved into the side exit.
    if (!result.ok()) {
        if (trace) jit_trace("jit_call_function: error=" + result.error() + "\n");
        after.push_back(Value::null());
        jit_side_exit(ctx, kJitExitError, std::move(result).error());
        return kJitCallFailed;
    }
    if (trace) jit_trace("jit_call_function: result=" + jit_debug_text(result.value()) + "\n");
    after.push_back(std::move(result).value());
    return kJitDone;
}

// The handle is the complement of the table index: index 0 gives -1, index 2 gives -3. Handles are
// thus negative, and 0 is free to mean failure.
int64_t jit_obj_push_string(JitContext* ctx, int64_t bytes, int64_t length) {
    if (!ctx || bytes == 0 || length < 0 || !ctx->objects) return 0;
    std::string_view raw(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    ctx->objects->push_back(value_string_from_owned(decode_lossy(raw)));
    return ~static_cast<int64_t>(ctx->objects->size() - 1);
}

int64_t jit_obj_to_vm_stack(JitContext* ctx, int64_t handle) {
    if (!ctx || handle >= 0 || !ctx->objects || !ctx->value_stack) return 0;
    auto index = static_cast<uint64_t>(~handle);
    if (index >= ctx->objects->size()) return 0;
    // Copied, not moved: the table keeps its entry, so the same handle can be pushed again.
    ctx->value_stack->push_back((*ctx->objects)[index]);
    return 1;
}

}  // extern "C"
