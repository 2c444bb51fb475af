// Calls, returns and native calls. A bytecode call pushes a frame and goes
// on in the same loop; everything else completes inside the instruction.
#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <new>
#include <string>
#include <utility>

#include "benchmarks/runtime_measurements.hpp"
#include "builtins/registry.hpp"
#include "interpreter/native_functions/collections/in_place_items.hpp"
#include "interpreter/native_functions/mod.hpp"
#include "interpreter/native_methods.hpp"
#include "interpreter/value_ops.hpp"
#include "vm/argument_block.hpp"
#include "vm/builtin_methods.hpp"
#include "vm/frame_ops.hpp"
#include "vm/generators.hpp"
#include "vm/handlers.hpp"
#include "vm/interpreter_bridge.hpp"
#include "vm/plain_frames.hpp"
#include "vm/tasks.hpp"

namespace zorv {

namespace {

std::string non_callable_message() {
    return "Cannot call non-function; the value being called is not callable. Pass a function, closure, or "
           "imported callable value instead.";
}

const char* function_label(const BytecodeChunk& chunk) { return chunk.name ? chunk.name->c_str() : "<anonymous>"; }

std::string depth_error(const BytecodeChunk& chunk) {
    return "Maximum VM call stack depth of " + std::to_string(kMaxFrames) + " exceeded while calling " +
           function_label(chunk);
}

bool is_method_name(const BytecodeChunk& chunk) {
    return chunk.name && chunk.name->find('.') != std::string::npos;
}

// The frame's name list, from the pool when one is spare.
NamedList take_named_list(Vm& vm) {
    if (vm.spare_named.empty()) return {};
    NamedList list = std::move(vm.spare_named.back());
    vm.spare_named.pop_back();
    return list;
}

// Pushes a frame for `runtime` with fresh Null slots; binding is left to
// the caller.
CallFrame& push_frame(Vm& vm, Value function, ChunkRuntime* runtime) {
    const BytecodeChunk& chunk = *runtime->chunk;
    CallFrame frame;
    frame.locals_base = vm.local_slots.size();
    frame.local_count = chunk.local_count;
    frame.saved_chunk = vm.chunk;
    frame.chunk = runtime;
    frame.named_values = take_named_list(vm);
    frame.function = std::move(function);
    frame.return_ip = vm.ip;
    frame.stack_base = vm.stack.size();
    vm.local_slots.grow(chunk.local_count);
    vm.frames.push_back(std::move(frame));
    if (runtime->self_name) {
        vm.frames.back().named_values.push_back({runtime->self_name, vm.frames.back().function, BindingKind::Mutable});
    }
    vm.refresh_locals();
    return vm.frames.back();
}

// Binds a name into the frame by name and into its first slot of that name.
void bind_into_frame(Vm& vm, CallFrame& frame, const std::string& name, const Value& value) {
    if (NamedValue* named = frame.find_named(name)) {
        named->value = value;
        named->kind = BindingKind::Mutable;
    } else {
        frame.named_values.push_back({make_text(name), value, BindingKind::Mutable});
    }
    const BytecodeChunk& chunk = *frame.chunk->chunk;
    for (size_t j = 0; j < chunk.local_names.size(); ++j) {
        if (chunk.local_names[j] != name) continue;
        if (j < frame.local_count) {
            vm.locals[j] = value;
            vm.locals_init[j] = 1;
        }
        break;
    }
}

}  // namespace

void trace_capture_names(const CallFrame& frame) {
    std::string line = "CallFrame has ";
    const CaptureMap* cells = frame.capture_cells();
    line += std::to_string(cells ? cells->size() : 0) + " captured variables: [";
    bool first = true;
    if (cells) {
        for (const auto& entry : *cells) {
            if (!first) line += ", ";
            first = false;
            line += "\"" + entry.key + "\"";
        }
    }
    line += "]\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::vector<const char*> Vm::call_names() const {
    std::vector<const char*> names;
    size_t from = 0;
    if (kept_names) {
        names = kept_names->names;
        from = std::min(kept_names->frames, frames.size());
    }
    for (size_t i = from; i < frames.size(); ++i) {
        if (!frames[i].unnamed) names.push_back(frames[i].chunk->call_name);
    }
    return names;
}

Result<std::vector<Value>, std::string> Vm::bind_call_arguments(const Value& callee, std::vector<Value> args) {
    const BytecodeChunk& chunk = *callee.payload<BytecodeFunction>().chunk;
    std::string name = chunk.name ? *chunk.name : "<lambda>";
    // A call of an async function starts a task, whose refusal names a
    // nameless callee as the interpreter's does.
    if (chunk.is_async && name == "<lambda>") name = "task function";
    const std::vector<std::string>& params = chunk.params;
    if (is_method_name(chunk) && !args.empty() && args.front().is(ValueTag::Struct)) {
        bool has_self = !params.empty() && params.front() == "self";
        size_t expected = has_self ? params.size() - 1 : params.size();
        if (args.size() - 1 != expected) {
            return fail(name + " expects " + std::to_string(expected) + " arguments, got " +
                        std::to_string(args.size() - 1));
        }
        if (!has_self) args.erase(args.begin());
        return args;
    }
    if (args.size() != params.size()) {
        return fail(name + " expects " + std::to_string(params.size()) + " arguments, got " +
                    std::to_string(args.size()));
    }
    return args;
}

std::optional<std::string> Vm::call_bytecode_function(Value callee, std::vector<Value> call_args,
                                                      std::vector<Value> bound_args) {
    if (!callee.is(ValueTag::BytecodeFunction)) return std::string("Expected BytecodeFunction");
    const ChunkRef& chunk_ref = callee.payload<BytecodeFunction>().chunk;
    const BytecodeChunk& chunk = *chunk_ref;
    if (chunk.is_async && !std::exchange(run_next_async_call_in_place, false)) {
        // A method without self reads its receiver's fields, so its task
        // gets the receiver too and binds them when the body starts.
        bool keeps_receiver = is_method_name(chunk) && call_args.size() == chunk.params.size() + 1 &&
                              call_args.front().is(ValueTag::Struct) &&
                              (chunk.params.empty() || chunk.params.front() != "self");
        return start_async_call(*this, std::move(callee), std::move(keeps_receiver ? call_args : bound_args));
    }
    if (frames.size() >= kMaxFrames || call_depth >= kMaxFrames) return depth_error(chunk);
    ChunkRuntime* runtime = runtime_for(chunk_ref);
    CallFrame& frame = push_frame(*this, std::move(callee), runtime);
    if (is_method_name(chunk) && !(!chunk.params.empty() && chunk.params.front() == "self")) {
        const Value* receiver = nullptr;
        if (call_args.size() == chunk.params.size() + 1) {
            receiver = &call_args.front();
        } else if (call_args.empty() && stack.size() > frame.stack_base - 0 && !stack.empty()) {
            receiver = &stack.back();
        }
        if (receiver && receiver->is(ValueTag::Struct)) {
            Value held = *receiver;
            for (const auto& field : held.payload<RecordObject>().fields) {
                bind_into_frame(*this, frame, field.key->text, field.value);
            }
        }
    }
    size_t count = std::min(bound_args.size(), chunk.params.size());
    for (size_t i = 0; i < count; ++i) {
        size_t slot = runtime->param_slots[i];
        if (runtime->params_by_name || slot == std::string::npos) {
            bind_into_frame(*this, frame, chunk.params[i], bound_args[i]);
        } else {
            locals[slot] = std::move(bound_args[i]);
            locals_init[slot] = 1;
        }
    }
    if (debug_vm) trace_capture_names(frame);
    if (chunk.is_generator) {
        detach_frame_into_generator(*this);
        return std::nullopt;
    }
    enter_frame(*this, runtime);
    return std::nullopt;
}

[[gnu::flatten]] void Vm::pop_frame() {
    shrink_stack(frames.back().stack_base);
    leave_call_frame(*this);
}

[[gnu::flatten]] void Vm::pop_frame_and_push(Value returned) {
    pop_frame();
    stack.push_back(std::move(returned));
}

[[gnu::flatten]] void Vm::pop_frame_keeping_top() { return_keeping_top(*this); }

Value Vm::call_builtin(std::string_view name, std::vector<Value> args) {
    NativeContext context{interp.capabilities, interp.captured_output, &interp};
    VmHostScope host(*this);
    return call_native(context, name, std::move(args));
}

Value Vm::call_routed_builtin(NativeRoute& route, std::span<const Value> args) {
    NativeContext context{interp.capabilities, interp.captured_output, &interp};
    VmHostScope host(*this);
    return call_routed_native(context, route, args);
}

namespace {

// Whether `call_native_function` would hand the name straight to the native
// entry once the Call handler's in-place and inline forms declined, and
// none of them is tried after the routed entry.
bool takes_entry_only(std::string_view name) {
    if (name.starts_with("__") || is_vm_import_name(name) || is_callback_native_name(name)) return false;
    return taking_builtin(name) == Taking::None;
}

}  // namespace

Vm::NativeSite& Vm::native_site_miss(size_t at, const Value& callee) {
    NativeSite& first = native_sites[at];
    native_sites_before[at] = std::move(first);
    first = NativeSite{};
    return resolve_native_site(first, callee);
}

Vm::NativeSite& Vm::resolve_native_site(NativeSite& site, const Value& callee) {
    site.callee = callee;
    const std::string& name = site.callee.text();
    std::optional<NativeRoute> route = resolve_native_route(name);
    site.routed = route && takes_entry_only(name);
    site.growing = growing_builtin(name);
    site.taking = taking_builtin(name);
    site.grows = site.growing != Growing::None;
    site.takes = site.taking != Taking::None;
    site.route = route ? *route : NativeRoute{};
    site.fewest_args = 0;
    site.most_args = UINT16_MAX;
    if (route && route->facts && route->facts->signature) {
        // Counts beyond the field's range are refused by the routed entry.
        const SignatureView& signature = *route->facts->signature;
        site.fewest_args = static_cast<uint16_t>(std::min<size_t>(signature.min_args, UINT16_MAX));
        if (signature.max_args) site.most_args = static_cast<uint16_t>(std::min<size_t>(*signature.max_args, UINT16_MAX - 1));
    }
    site.kernel = route && route->facts && route->facts->capabilities.empty() ? native_kernel(route->canonical) : nullptr;
    return site;
}

namespace {

// A `for` over a bytecode generator iterates the generator itself.
bool iterates_itself(std::string_view name, const Value& iterable) {
    return iterable.is(ValueTag::BytecodeGenerator) && name == "__vm_for_iterable";
}

}  // namespace

Value Vm::call_native_function(const Value& callee, std::vector<Value> args) {
    const std::string& name = callee.text();
    if (is_vm_import_name(name)) return run_import(name, std::move(args));
    if (args.size() == 1 && iterates_itself(name, args[0])) return std::move(args[0]);
    if (std::optional<Value> method = call_builtin_object_method(*this, name, args)) return std::move(*method);
    if (std::optional<Value> served = serve_callback_native(name, args)) return std::move(*served);
    return call_builtin(name, std::move(args));
}

namespace {

bool try_fast_bytecode_call(Vm& vm, size_t argc);

// A callback's call of a plain function: the arguments go on the stack
// and the loop's own call path enters the frame; false when the function
// needs the general binding (then nothing was moved).
bool enter_plain_call(Vm& vm, Value& callee, std::vector<Value>& args) {
    const ChunkRuntime* runtime = vm.runtime_for(callee.payload<BytecodeFunction>().chunk);
    if (runtime->plain_arity != args.size()) return false;
    if (vm.frames.size() >= kMaxFrames || vm.call_depth >= kMaxFrames) return false;
    for (Value& arg : args) vm.stack.push_back(std::move(arg));
    vm.stack.push_back(std::move(callee));
    return try_fast_bytecode_call(vm, args.size());
}

}  // namespace

// A nested run of the loop for one bytecode call: it ends when the callee
// returns to the frame count it started from. A failure unwinds what the
// callee left, so the caller's state is as before the call.
VmResult Vm::call_value(Value callee, std::vector<Value> args) {
    switch (callee.tag()) {
        case ValueTag::BytecodeFunction: {
            NestedMark mark = nested_mark();
            if (!enter_plain_call(*this, callee, args)) {
                auto bound = bind_call_arguments(callee, args);
                if (!bound) return fail(std::move(bound).error());
                if (auto error = call_bytecode_function(std::move(callee), std::move(args), std::move(*bound))) {
                    return fail(std::move(*error));
                }
                if (frames.size() == mark.frames) {  // a generator value was pushed
                    Value made = std::move(stack.back());
                    stack.pop_back();
                    return made;
                }
            }
            return run_nested(mark);
        }
        case ValueTag::NativeFunction: {
            Value result = call_native_function(callee, std::move(args));
            if (result.is(ValueTag::Error)) return fail(result.text());
            if (result.is(ValueTag::ErrorObject)) return fail(result.payload<ErrorObjectPayload>().message);
            return result;
        }
        case ValueTag::Function:
        case ValueTag::AsyncFunction:
        case ValueTag::GeneratorDef: return call_interpreter_function(callee, std::move(args));
        default: return fail(non_callable_message());
    }
}

[[gnu::always_inline]] inline VmResult Vm::finish_nested(const NestedMark& mark, const NestedBases& outer, Flow flow) {
    restore_bases(outer);
    if (flow == Flow::Fail) {
        if (std::exchange(nested_stack_kept, ~size_t{0}) != mark.frames) nested_error_stack = call_names();
        while (frames.size() > mark.frames) {
            CallFrame& frame = frames.back();
            local_slots.shrink(frame.locals_base);
            if (call_depth > 0) call_depth -= 1;
            frames.pop_back();
            drop_kept_name();
        }
        refresh_locals();
        if (handlers.size() > mark.handlers) handlers.resize(mark.handlers);
        shrink_stack(mark.stack);
        ip = mark.ip;
        install_chunk(mark.chunk);
        jit_refresh_running_slots();
        return fail(std::move(run_error));
    }
    jit_refresh_running_slots();
    return std::move(run_result);
}

VmResult Vm::close_nested(const NestedMark& mark, const NestedBases& outer, Flow flow) {
    return finish_nested(mark, outer, flow);
}

VmResult Vm::run_nested(const NestedMark& mark, JitFunctionUnit* unit) {
    NestedBases outer = open_nested(mark);
    Flow flow = unit ? jit_run_handing_back(*unit) : jit_run_pushed_frame();
    if (flow == Flow::Next) flow = run_loop();
    return finish_nested(mark, outer, flow);
}

VmResult Vm::call_value_with(const Value& callee, std::span<const Value> args) {
    if (callee.is(ValueTag::BytecodeFunction)) {
        const ChunkRuntime* runtime = runtime_for(callee.payload<BytecodeFunction>().chunk);
        if (runtime->plain_arity == args.size() && frames.size() < kMaxFrames && call_depth < kMaxFrames) {
            for (const Value& arg : args) stack.push_back(arg);
            return call_pushed_plainly(callee, args.size());
        }
    }
    return call_value(callee, std::vector<Value>(args.begin(), args.end()));
}

VmResult Vm::call_pushed_plainly(const Value& callee, size_t argc) {
    NestedMark mark = nested_mark();
    mark.stack -= argc;
    enter_plain_frame(*this, callee, argc, false);
    return run_nested(mark);
}

// As `call_value` unwinds a nested run that failed: the frames down to
// and with the operator method's, their handlers, slots and stack part,
// and the caller's chunk and position put back.
bool Vm::leave_operator_frame() {
    size_t at = frames.size();
    while (at > base_frames && !frames[at - 1].runs_operator) --at;
    if (at == base_frames) return false;
    CallFrame& boundary = frames[at - 1];
    if (boundary.walks) walks.pop_back();
    size_t stack_before = boundary.stack_base, ip_before = boundary.return_ip;
    ChunkRuntime* chunk_before = boundary.saved_chunk;
    if (handlers.size() > base_handlers) handlers.resize(base_handlers);
    base_handlers = boundary.outer_base_handlers;
    nested_run = boundary.outer_nested;
    settle_plain_floor();
    while (frames.size() >= at) {
        local_slots.shrink(frames.back().locals_base);
        if (call_depth > 0) call_depth -= 1;
        frames.pop_back();
        drop_kept_name();
    }
    refresh_locals();
    shrink_stack(stack_before);
    ip = ip_before;
    install_chunk(chunk_before);
    run_aborted = false;
    return true;
}

// ---- instructions ------------------------------------------------------------

namespace {

[[gnu::flatten]] bool try_fast_bytecode_call(Vm& vm, size_t argc) {
    return enter_plain_frame(vm, vm.stack.back(), argc, true);
}

}  // namespace

[[gnu::flatten, gnu::noinline]] bool enter_global_call(Vm& vm, const Value& callee, size_t argc) {
    if (!enter_plain_frame(vm, callee, argc, false)) return false;
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    return true;
}

// The plain entries' few address sums stay scalar: paired into vector
// registers they take twice the instructions.
#if defined(__clang__)
#define ZORV_SCALAR_SUMS
#else
#define ZORV_SCALAR_SUMS gnu::optimize("no-tree-slp-vectorize")
#endif

[[gnu::flatten, ZORV_SCALAR_SUMS]] bool enter_held_call(Vm& vm, const Value& callee, size_t argc) {
    const BytecodeFunction& function = callee.payload<BytecodeFunction>();
    const auto& cached = vm.runtime_cache[Vm::runtime_cache_slot(function.chunk.get())];
    ChunkRuntime* runtime = cached.second;
    if (cached.first != function.chunk.get() || runtime->entry_arity != argc || too_deep(vm) ||
        !function.captures.empty() || !has_room_for_frame(vm, runtime->local_count))
        [[unlikely]] {
        return enter_global_call(vm, callee, argc);
    }
    push_plain_frame(vm, runtime, argc, false, vm.ip);
    return true;
}

[[gnu::flatten, ZORV_SCALAR_SUMS]] bool enter_known_call(Vm& vm, const Value& callee, ChunkRuntime* runtime,
                                                         size_t argc, size_t return_ip) {
    const BytecodeFunction& function = callee.payload<BytecodeFunction>();
    if (too_deep(vm) || !function.captures.empty() || !has_room_for_frame(vm, runtime->local_count)) [[unlikely]] {
        vm.ip = return_ip;
        return enter_global_call(vm, callee, argc);
    }
    push_plain_frame(vm, runtime, argc, false, return_ip);
    return true;
}

[[gnu::flatten, ZORV_SCALAR_SUMS]] bool enter_pushed_call(Vm& vm, size_t argc) {
    const BytecodeFunction& function = vm.stack.back().payload<BytecodeFunction>();
    const auto& cached = vm.runtime_cache[Vm::runtime_cache_slot(function.chunk.get())];
    ChunkRuntime* runtime = cached.second;
    if (cached.first != function.chunk.get() || runtime->entry_arity != argc || too_deep(vm) ||
        !has_room_for_frame(vm, runtime->local_count)) [[unlikely]] {
        return enter_bytecode_call(vm, argc);
    }
    push_plain_frame(vm, runtime, argc, true, vm.ip);
    return true;
}

namespace {

// The rest of a plain return's release from an object whose reference
// is not simply counted down (the last one, or values shared between
// threads): reached by a tail jump, so the return itself calls nothing
// and saves no registers.
[[gnu::noinline]] bool release_rest(Object* object, Value* next, Value* end, Object* function) {
    release_object(object);
    for (; next < end; ++next) {
        if (next->has_object()) {
            Value dead(std::move(*next));
        }
    }
    if (function) release_object(function);
    return true;
}

// Counts down a reference that is neither the last nor shared between
// threads; false leaves the object untouched for `release_object`.
[[gnu::always_inline]] inline bool count_down(Object* object) noexcept {
    uint32_t refs = object->refs.load(std::memory_order_acquire);
    if (refs >= kImmortalRefs) return true;
    if (refs == 1 || values_shared()) return false;
    object->refs.store(refs - 1, std::memory_order_relaxed);
    return true;
}

// The end of a plain return: what it left is unflagged, then what holds
// objects released, slots first, as `release_object` would. The flags
// go first and in words: nothing claims slots before this ends.
[[gnu::always_inline]] inline bool finish_plain_return(Vm& vm, LeftToRelease left) {
    size_t top = vm.local_slots.size();
    if (left.slots != 0) {
        LocalSlots::clear_flags(vm.local_slots.flags() + top, left.slots);
        Value* at = vm.local_slots.values() + top;
        Value* end = at + left.slots;
        do {
            if (!at->has_object()) continue;
            Object* object = at->object();
            new (at) Value();  // its reference is `object`'s now
            if (!count_down(object)) return release_rest(object, at + 1, end, left.function);
        } while (++at < end);
    }
    if (left.function && !count_down(left.function)) return release_rest(left.function, nullptr, nullptr, nullptr);
    return true;
}

}  // namespace

// The loop has told that a frame is current and runs no operator.
[[gnu::flatten, ZORV_SCALAR_SUMS]] bool return_top_plainly(Vm& vm) {
    // The one value above the frame's part, by address: no size divided out.
    if (!returns_plainly(vm) || vm.stack.data() + vm.frames.back().stack_base + 1 != std::to_address(vm.stack.end())) {
        return false;
    }
    return finish_plain_return(vm, leave_plain_frame(vm));
}

// The stack had the arguments above the frame's part, so with room for one
// value it grows no array: the slot's value is moved there, as a load
// would have copied it before the slot's release. The step is only in
// chunks with no try: a handler a BeginTry of this frame pushed is never
// left.
[[gnu::flatten, ZORV_SCALAR_SUMS]] bool return_slot_plainly(Vm& vm, uint32_t slot) {
    Value* top = std::to_address(vm.stack.end());
    if (!returns_plainly(vm, false) || vm.stack.data() + vm.frames.back().stack_base != top ||
        vm.stack.size() == vm.stack.capacity()) {
        return false;
    }
    vm.stack.push_back(std::move(vm.locals[slot]));
    return finish_plain_return(vm, leave_plain_frame(vm));
}

[[gnu::flatten, ZORV_SCALAR_SUMS]] bool return_none_plainly(Vm& vm) {
    if (!returns_plainly(vm) || vm.stack.size() != vm.frames.back().stack_base) return false;
    return finish_plain_return(vm, leave_plain_frame(vm));
}

[[gnu::noinline]] bool enter_bytecode_call(Vm& vm, size_t argc) {
    if (!try_fast_bytecode_call(vm, argc)) return false;
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    return true;
}

namespace {

std::vector<Value> pop_arguments(Vm& vm, size_t count) {
    std::vector<Value> args;
    args.reserve(count);
    size_t from = vm.stack.size() - count;
    for (size_t i = from; i < vm.stack.size(); ++i) args.push_back(std::move(vm.stack[i]));
    vm.shrink_stack(from);
    return args;
}

}  // namespace

Flow push_or_throw(Vm& vm, Value result) {
    if (result.is(ValueTag::Error) || result.is(ValueTag::ErrorObject)) return vm.throw_value(std::move(result));
    vm.stack.push_back(std::move(result));
    return Flow::Next;
}

namespace {

// The routed entry of a resolved site. The callee is held here: a call
// back into the VM may take the site for another builtin, so the route is
// used as a copy and its memory kept only if the site is still this one's.
Value call_site_route(Vm& vm, Vm::NativeSite& site, std::span<const Value> args) {
    Value callee = site.callee;
    NativeRoute route = site.route;
    Value result = vm.call_routed_builtin(route, args);
    if (site.callee.object() == callee.object()) site.route = route;
    return result;
}

}  // namespace

Flow call_routed_native_site(Vm& vm, Vm::NativeSite& site, size_t argc, bool callee_on_stack) {
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    size_t from = vm.stack.size() - argc - (callee_on_stack ? 1 : 0);
    Value result;
    {
        // Moved out of the VM stack: a builtin that calls back into the VM
        // may grow the stack under them.
        ArgumentBlock<kRoutedNativeArgs> args;
        for (size_t i = 0; i < argc; ++i) args.add(std::move(vm.stack[from + i]));
        vm.shrink_stack(from);
        result = call_site_route(vm, site, args.span());
    }
    return push_or_throw(vm, std::move(result));
}

namespace {

// The answer of the route's handler by name for arguments it may take where
// they lie; nothing for a denied capability or a decline, which the routed
// entry words or sends on.
[[gnu::always_inline]] inline NativeOutcome direct_answer(Vm& vm, Vm::NativeSite& site, std::span<const Value> args) {
    for (Capability capability : site.route.facts->capabilities) {
        if (!vm.interp.capabilities.granted(capability)) return std::nullopt;
    }
    NativeContext context{vm.interp.capabilities, vm.interp.captured_output, &vm.interp};
    return site.route.direct(context, site.route.canonical, args);
}

}  // namespace

std::optional<Flow> call_direct_native(Vm& vm, Vm::NativeSite& site, size_t argc, bool callee_on_stack) {
    size_t from = vm.stack.size() - argc - (callee_on_stack ? 1 : 0);
    NativeOutcome outcome = direct_answer(vm, site, {vm.stack.data() + from, argc});
    if (!outcome) return std::nullopt;
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    vm.shrink_stack(from);
    return push_or_throw(vm, std::move(*outcome));
}

namespace {

// The handler by name's answer for the arguments on top, unless it declined
// or refused (the Call then meets the refusal on the routed entry).
bool direct_native_args_call(Vm& vm, Vm::NativeSite& site, size_t argc) {
    size_t from = vm.stack.size() - argc;
    NativeOutcome outcome = direct_answer(vm, site, {vm.stack.data() + from, argc});
    if (!outcome || outcome->is(ValueTag::Error) || outcome->is(ValueTag::ErrorObject)) return false;
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    vm.shrink_stack(from);
    vm.stack.push_back(std::move(*outcome));
    return true;
}

}  // namespace

bool native_args_call(Vm& vm, Vm::NativeSite& site, size_t argc) {
    size_t n = vm.stack.size();  // ... arguments
    if (argc == 0 || n < argc) return false;
    if (site.kernel && kernel_answer(vm, site.kernel, n - argc, argc)) return true;
    return site.direct_takes(argc) && direct_native_args_call(vm, site, argc);
}

std::optional<Flow> call_native_site(Vm& vm, size_t argc) {
    size_t n = vm.stack.size();  // ... arguments, callee
    Vm::NativeSite& site = vm.native_site(vm.stack.back());
    if (site.kernel && argc > 0 && n > argc && kernel_answer(vm, site.kernel, n - 1 - argc, argc)) return Flow::Next;
    if (site.direct_takes(argc)) {
        if (std::optional<Flow> flow = call_direct_native(vm, site, argc, true)) return flow;
    }
    if (site.routed && argc <= kRoutedNativeArgs) return call_routed_native_site(vm, site, argc, true);
    return std::nullopt;
}

Value call_native_in_hand(Vm& vm, const Value& callee, std::span<const Value> args) {
    Vm::NativeSite& site = vm.native_site(callee);
    Value result;
    if (site.kernel && !args.empty() && site.kernel(args.data(), args.size(), result)) return result;
    if (site.direct_takes(args.size())) {
        if (NativeOutcome outcome = direct_answer(vm, site, args)) return std::move(*outcome);
    }
    if (site.routed && args.size() <= kRoutedNativeArgs) return call_site_route(vm, site, args);
    return vm.call_native_function(callee, std::vector<Value>(args.begin(), args.end()));
}

Flow op_call(Vm& vm, const Instruction& ins) {
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    if (vm.stack.empty()) return vm.abort_with("Stack underflow in Call");
    size_t argc = ins.a;
    if (vm.stack.size() - 1 < argc) {
        vm.stack.clear();
        return vm.abort_with("Stack underflow in Call args");
    }
    ValueTag tag = vm.stack.back().tag();
    if (tag == ValueTag::BytecodeFunction && (try_fast_bytecode_call(vm, argc) || make_plain_generator(vm, argc))) {
        return Flow::Next;
    }
    // The generator stays where it lies, as the call's result.
    if (tag == ValueTag::NativeFunction && argc == 1 && iterates_itself(vm.stack.back().text(), vm.stack.end()[-2])) {
        vm.stack.pop_back();
        return Flow::Next;
    }
    if (tag == ValueTag::NativeFunction) {
        if (std::optional<Flow> walked = start_callback_walk(vm, argc)) return *walked;
    }
    Value callee = std::move(vm.stack.back());
    vm.stack.pop_back();
    std::vector<Value> args = pop_arguments(vm, argc);
    switch (tag) {
        case ValueTag::BytecodeFunction: {
            auto bound = vm.bind_call_arguments(callee, args);
            if (!bound) return vm.end_with(std::move(bound).error());
            if (auto error = vm.call_bytecode_function(std::move(callee), std::move(args), std::move(*bound))) {
                return vm.end_with(std::move(*error));
            }
            return Flow::Next;
        }
        case ValueTag::Function:
        case ValueTag::AsyncFunction:
        case ValueTag::GeneratorDef: {
            auto result = vm.call_interpreter_function(callee, std::move(args));
            if (!result && vm.bridged_error_stack) [[unlikely]] {
                std::vector<std::string> stack = std::move(*vm.bridged_error_stack);
                vm.bridged_error_stack.reset();
                return vm.throw_value(value_error_object(std::move(result).error(), std::move(stack), std::nullopt, std::nullopt));
            }
            if (!result) return vm.throw_message(std::move(result).error());
            vm.stack.push_back(std::move(*result));
            return Flow::Next;
        }
        case ValueTag::NativeFunction: {
            Value result = vm.call_native_function(callee, std::move(args));
            return push_or_throw(vm, std::move(result));
        }
        default: return vm.end_with(non_callable_message());
    }
}

namespace {

// Ends a return: the run's result at top level or at the end of a nested
// run, else back into the caller.
Flow finish_return(Vm& vm, Value returned) {
    if (!vm.frames.empty() && vm.frames.back().walks) return step_callback_walk(vm, std::move(returned));
    if (vm.in_generator && vm.frames.size() == 1) {
        vm.run_result = Value::null();
        // A body its caller's loop stepped: that loop goes on past it.
        if (vm.inline_step) return vm.settle_inline_step(Flow::Done);
        return Flow::Done;
    }
    if (vm.frames.size() <= vm.base_frames) {
        vm.run_result = std::move(returned);
        return Flow::Done;
    }
    // The last frame of a nested run: its value is the run's result, and
    // never goes through the stack.
    if (vm.nested_run && vm.frames.size() == vm.base_frames + 1) {
        vm.pop_frame();
        vm.run_result = std::move(returned);
        return Flow::Done;
    }
    vm.pop_frame_and_push(std::move(returned));
    return Flow::Next;
}

}  // namespace

Flow op_return(Vm& vm, const Instruction&) {
    add_runtime_counter(RuntimeCounter::VmReturnOpcodes);
    if (vm.stack.empty()) {
        return vm.abort_with(vm.in_generator && vm.frames.size() == 1 ? "Stack underflow in generator return"
                                                                      : "Stack underflow in return");
    }
    Value returned = std::move(vm.stack.back());
    vm.stack.pop_back();
    return finish_return(vm, std::move(returned));
}

Flow op_return_none(Vm& vm, const Instruction&) {
    add_runtime_counter(RuntimeCounter::VmReturnOpcodes);
    return finish_return(vm, Value::null());
}

namespace {

// The builtin named "Head.member" while nothing binds Head, as a call of
// its function value would run it; else the stack the method call needs.
Flow dotted_call(Vm& vm, std::vector<Value> args) {
    std::string builtin = args[0].text();
    std::string_view head = std::string_view(builtin).substr(0, builtin.find('.'));
    std::optional<Value> receiver = vm.lookup_name(head);
    if (!receiver) {
        std::optional<Value> native = vm.lookup_global(builtin);
        if (!native) return vm.end_with("Undefined variable: " + builtin);
        Value result = vm.call_native_function(*native, std::vector<Value>(std::make_move_iterator(args.begin() + 1),
                                                                           std::make_move_iterator(args.end())));
        if (result.is(ValueTag::Error) || result.is(ValueTag::ErrorObject)) return vm.throw_value(std::move(result));
        vm.stack.push_back(std::move(result));
        vm.stack.push_back(Value::from_bool(true));
        return Flow::Next;
    }
    vm.stack.push_back(*receiver);
    for (size_t i = 1; i < args.size(); ++i) vm.stack.push_back(std::move(args[i]));
    vm.stack.push_back(std::move(*receiver));
    vm.stack.push_back(Value::from_bool(false));
    return Flow::Next;
}

// The member a struct or dictionary receiver holds under one of the
// names the compiler runs as natives: its field or entry, its type's
// method, a module's export. Null when it has none.
std::optional<Value> receiver_member(Vm& vm, const Value& receiver, const std::string& name) {
    if (receiver.is(ValueTag::Struct)) {
        const RecordObject& record = receiver.payload<RecordObject>();
        if (const Value* field = record.fields.find(name)) return *field;
        return struct_method(vm, record, make_text(name), nullptr);
    }
    if (const Value* entry = dict_get(receiver, name)) return *entry;
    return std::nullopt;
}

// `x.name(args)` for those names: a member of the receiver is called as
// a method is, the receiver first, as FieldGet and Call would have; a
// struct without one has no such method. Null leaves the call to the
// native.
std::optional<Flow> call_receiver_member(Vm& vm, const std::string& name, std::vector<Value>& args) {
    const Value& receiver = args[0];
    if (!receiver.is(ValueTag::Struct) && !receiver.is(ValueTag::Dict) && !receiver.is(ValueTag::FixedDict)) {
        return std::nullopt;
    }
    std::optional<Value> member = receiver_member(vm, receiver, name);
    if (!member) {
        if (!receiver.is(ValueTag::Struct)) return std::nullopt;
        bool module = receiver.payload<RecordObject>().name.starts_with("__module_namespace_");
        return vm.end_with(module ? "Module has no export '" + name + "'" : "Unknown method: " + name);
    }
    size_t argc = args.size();
    for (Value& arg : args) vm.stack.push_back(std::move(arg));
    vm.stack.push_back(std::move(*member));
    return op_call(vm, Instruction(Opcode::Call, argc));
}

}  // namespace

Flow op_call_native(Vm& vm, const Instruction& ins) {
    add_runtime_counter(RuntimeCounter::VmNativeCallOpcodes);
    size_t argc = ins.b;
    if (vm.stack.size() < argc) {
        vm.stack.clear();
        return vm.abort_with("Stack underflow in CallNative");
    }
    const std::string& name = vm.chunk->chunk->text(ins);
    if (argc == 2 && vm.stack.back().is(ValueTag::Int)) {
        if (name == kPatternItemNative) return pattern_item(vm);
        if (name == kPatternRestNative) return pattern_rest(vm);
    }
    if (argc == 2 && vm.stack.back().is(ValueTag::Str) && name == kOptionalFieldNative) [[unlikely]] {
        return optional_field(vm);
    }
    std::vector<Value> args = pop_arguments(vm, argc);
    if (is_vm_import_name(name)) return push_or_throw(vm, vm.run_import(name, std::move(args)));
    if (name == kMakeTaggedNative) return make_tagged(vm, std::move(args));
    if (name == kMakeStructDefNative) [[unlikely]] return make_struct_def(vm, std::move(args));
    if (name == kDottedCallNative && !args.empty() && args[0].is(ValueTag::Str)) return dotted_call(vm, std::move(args));
    if (!args.empty() && is_native_method_name(name)) {
        if (std::optional<Flow> called = call_receiver_member(vm, name, args)) return *called;
    }
    if (is_iterator_method_form(name, args)) return push_or_throw(vm, call_iterator_method_form(vm, name, std::move(args)));
    return push_or_throw(vm, vm.call_builtin(name, std::move(args)));
}

}  // namespace zorv
