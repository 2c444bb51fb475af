// Thrown errors and the exception-handler stack. A throw becomes an
// ErrorObject that unwinds frames, global scopes and the operand stack to
// the innermost handler; with none left it ends the run with its message.
#include <string>

#include "vm/data_ops.hpp"
#include "vm/handlers.hpp"

namespace zorv {

namespace {

// Gives a printable text in either case: when rendering the value fails, the failure's own text
// stands in, so describing a caught value cannot itself fail.
std::string debug_text_of(const Value& value) {
    auto text = value.debug_string();
    return text ? std::move(*text) : std::move(text).error();
}

// The ErrorObject a thrown value becomes.
Value error_object_of(Vm& vm, Value value) {
    switch (value.tag()) {
        case ValueTag::ErrorObject: {
            // An error object that already carries a stack is passed on untouched, so throwing a
            // caught one again keeps the call stack of its first throw. One without a stack gets
            // the current one below.
            if (!value.payload<ErrorObjectPayload>().stack.empty()) return value;
            ErrorObjectPayload& payload = value.mut_payload<ErrorObjectPayload>();
            payload.stack = vm.call_stack_texts();
            return value;
        }
        default: {
            // Any other value is first turned into a message and an optional cause. The call stack
            // is taken here, before throw_value pops any frame, or the frames that led to the
            // throw would be missing from it.
            ThrownError thrown = thrown_error_of(value);
            return value_error_object(std::move(thrown.message), vm.call_stack_texts(), std::nullopt,
                                      std::move(thrown.cause));
        }
    }
}

}  // namespace

Flow Vm::throw_value(Value value) {
    Value error = error_object_of(*this, std::move(value));
    // Handlers up to base_handlers belong to the code outside the current run and must not be
    // taken here: with base_handlers 2 and two handlers left, the error ends this run. A nested
    // run also keeps the whole error object in nested_error, since end_with receives only the
    // message.
    if (handlers.size() <= base_handlers) {
        if (nested_run) nested_error = error;
        return end_with(error.payload<ErrorObjectPayload>().message);
    }
    // The handler is copied and removed before its except code runs, so a throw from inside that
    // code reaches the next outer handler instead of looping back to this one.
    HandlerEntry handler = handlers.back();
    handlers.pop_back();
    // Pops the frames entered since the try began: with frame_count 1 and three frames open, two
    // go. Each gives back its local slots and its share of call_depth.
    while (frames.size() > handler.frame_count) {
        CallFrame& frame = frames.back();
        // Read before pop_back, which ends the life of `frame`.
        ChunkRuntime* saved = frame.saved_chunk;
        if (call_depth > 0) call_depth -= 1;
        local_slots.shrink(frame.locals_base);
        frames.pop_back();
        drop_kept_name();
        // Only the last frame popped leads back to the handler's own frame, so only its saved
        // chunk is installed; those of the frames above would be replaced at once.
        if (frames.size() == handler.frame_count && saved) install_chunk(saved);
    }
    // The slots have shrunk and another frame may be current, so the view of the locals has to be
    // set again before any instruction uses it.
    refresh_locals();
    {
        std::lock_guard lock(globals->mutex);
        // Scopes opened inside the try are closed, but the outermost one stays whatever depth the
        // handler recorded.
        while (globals->environment.scope_count() > handler.scope_depth &&
               globals->environment.scope_count() > 1) {
            globals->environment.pop_scope();
        }
    }
    // Drops operands left half used by the interrupted code, then pushes the error as the single
    // extra entry, which op_begin_catch takes from the top.
    shrink_stack(handler.stack_len);
    stack.push_back(std::move(error));
    ip = handler.catch_ip;
    return Flow::Next;
}

Flow Vm::throw_message(std::string message) { return throw_value(value_error(std::move(message))); }

namespace {

// Greatest nesting depth of a value, walked without recursion; stops as
// soon as the limit is passed.
size_t nesting_depth(const Value& root, size_t limit) {
    // The work list holds pointers into `root`, which must stay unchanged during the walk. The
    // root counts as depth 0, so a scalar gives 0 and an array holding an array of numbers gives
    // 2.
    std::vector<std::pair<const Value*, size_t>> work{{&root, 0}};
    size_t deepest = 0;
    while (!work.empty()) {
        auto [value, depth] = work.back();
        work.pop_back();
        if (depth > deepest) deepest = depth;
        if (deepest > limit) return deepest;
        switch (value->tag()) {
            case ValueTag::Array:
            case ValueTag::Set:
            case ValueTag::Stack:
            case ValueTag::DenseIntDict:
                for (const Value& item : value->items()) work.push_back({&item, depth + 1});
                break;
            case ValueTag::Dict:
                for (const auto& entry : value->dict()) work.push_back({&entry.value, depth + 1});
                break;
            case ValueTag::Struct:
            case ValueTag::Tagged:
                for (const auto& entry : value->payload<RecordObject>().fields) {
                    work.push_back({&entry.value, depth + 1});
                }
                break;
            case ValueTag::FixedDict:
                for (const Value& item : value->payload<FixedDictObject>().values) work.push_back({&item, depth + 1});
                break;
            case ValueTag::IntDict:
                for (const auto& entry : value->payload<IntDictObject>().map) work.push_back({&entry.value, depth + 1});
                break;
            case ValueTag::Queue:
                for (const Value& item : value->payload<QueueObject>().items) work.push_back({&item, depth + 1});
                break;
            case ValueTag::Return:
            case ValueTag::Result:
            case ValueTag::Option:
                // An Option is followed only when its flag is set; Return and Result are followed
                // whatever theirs says.
                if (value->tag() != ValueTag::Option || value->flag()) work.push_back({&value->inner(), depth + 1});
                break;
            default: break;
        }
    }
    return deepest;
}

}  // namespace

Flow Vm::push_with_depth_check(Value value, std::string_view context) {
    // A value exactly at the limit still passes. A deeper one goes to end_with, not throw_value,
    // so no handler is looked up for it.
    if (nesting_depth(value, kMaxDataNesting) > kMaxDataNesting) {
        return end_with(data_nesting_message(context));
    }
    stack.push_back(std::move(value));
    return Flow::Next;
}

// ---- instructions ------------------------------------------------------------

Flow op_begin_try(Vm& vm, const Instruction& ins) {
    size_t scopes;
    {
        std::lock_guard lock(vm.globals->mutex);
        scopes = vm.globals->environment.scope_count();
    }
    // These are the marks throw_value unwinds to: the catch position, then the operand, frame and
    // scope counts as they stand before the try body runs.
    vm.handlers.push_back({ins.a, vm.stack.size(), vm.frames.size(), scopes});
    return Flow::Next;
}

// Reached when the body finishes without a throw; after a throw, throw_value has already removed
// the entry.
Flow op_end_try(Vm& vm, const Instruction&) {
    if (vm.handlers.empty()) return vm.abort_with("EndTry without matching BeginTry");
    vm.handlers.pop_back();
    return Flow::Next;
}

Flow op_throw(Vm& vm, const Instruction&) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow in Throw");
    // Taken off the stack first, so the unwinding that cuts the stack back cannot destroy the
    // value being thrown.
    Value thrown = std::move(vm.stack.back());
    vm.stack.pop_back();
    return vm.throw_value(std::move(thrown));
}

namespace {

Value string_array(const std::vector<std::string>& names) {
    std::vector<Value> items;
    items.reserve(names.size());
    for (const std::string& name : names) items.push_back(value_string_from_str(name));
    return value_array(std::move(items));
}

// The "Error" struct the except variable receives.
Value caught_struct(const Value& caught) {
    DictMap fields;
    if (caught.is(ValueTag::ErrorObject)) {
        const ErrorObjectPayload& error = caught.payload<ErrorObjectPayload>();
        dict_insert(fields, "message", value_string_from_str(error.message));
        dict_insert(fields, "stack", string_array(error.stack));
        // An error without a known line reports 0, so the field is present either way, while
        // "cause" is added only when there is one.
        dict_insert(fields, "line", Value::from_int(static_cast<int64_t>(error.line.value_or(0))));
        if (error.cause) dict_insert(fields, "cause", *error.cause);
    } else {
        // Error and Str values give their own text as the message; other kinds are shown in their
        // debug form.
        std::string message = caught.is(ValueTag::Error) || caught.is(ValueTag::Str) ? caught.text()
                                                                                      : debug_text_of(caught);
        dict_insert(fields, "message", value_string_from_owned(std::move(message)));
        dict_insert(fields, "stack", value_array({}));
        dict_insert(fields, "line", Value::from_int(0));
    }
    return value_struct("Error", std::move(fields));
}

}  // namespace

Flow op_begin_catch(Vm& vm, const Instruction& ins) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow in BeginCatch");
    Value caught = std::move(vm.stack.back());
    vm.stack.pop_back();
    Value error = caught_struct(caught);
    // Here the struct stays on the stack and no name is bound, so operand a is not used as a name
    // index.
    if (ins.b == kCatchIntoStack) {
        vm.stack.push_back(std::move(error));
        return Flow::Next;
    }
    const StrRef& name = vm.chunk->chunk->names[ins.a];
    if (CallFrame* frame = vm.current_frame()) {
        // Inside a function the name is looked up in the frame: a binding already there is
        // overwritten and keeps its kind, and otherwise a mutable one is added to the frame's
        // list.
        if (NamedValue* named = frame->find_named(name->text)) {
            named->value = std::move(error);
        } else {
            frame->named_values.push_back({name, std::move(error), BindingKind::Mutable});
        }
        return Flow::Next;
    }
    // Outside functions the except block's own scope is open: the variable
    // shadows any outer one of that name instead of overwriting it.
    std::lock_guard lock(vm.globals->mutex);
    vm.globals->environment.define(name->text, std::move(error), BindingKind::Mutable);
    return Flow::Next;
}

// Nothing to undo: the handler went in throw_value and the caught value in op_begin_catch.
Flow op_end_catch(Vm&, const Instruction&) { return Flow::Next; }

}  // namespace zorv
