// Helpers that reach the VM's variables by name, call through the VM and
// index a dictionary in a local slot, each by the VM's own rules. Whatever
// they cannot answer as a word is a side exit that changed nothing, so the
// VM runs that instruction itself.
#include <bit>
#include <cmath>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "jit/helpers.hpp"
#include "jit/global_call_values.hpp"
#include "jit/slot_stores.hpp"
#include "jit/pending_callees.hpp"
#include "jit/site_kinds.hpp"
#include "jit/word_arguments.hpp"
#include "interpreter/value_ops.hpp"
#include "vm/argument_block.hpp"
#include "vm/data_ops.hpp"
#include "vm/frame_ops.hpp"
#include "vm/global_elements.hpp"
#include "vm/handlers.hpp"
#include "vm/jit_closure_leaves.hpp"
#include "vm/jit_frameless.hpp"
#include "vm/jit_tiers.hpp"
#include "vm/vm.hpp"

using namespace zorv;

namespace {

// LoadVar's order: the frame's captures, its named values, the globals
// (then the builtins); LoadGlobal's: the globals only.
std::optional<Value> resolve_name(JitContext* ctx, const std::string& name, bool global_only) {
    Vm* vm = ctx->vm;
    if (!global_only) {
        if (CallFrame* frame = vm->current_frame()) {
            const CaptureMap* cells = frame->capture_cells();
            if (cells && !cells->empty())
                if (const CaptureCellRef* cell = cells->find(name)) {
                    std::lock_guard lock((*cell)->mutex);
                    return (*cell)->value;
                }
            if (NamedValue* named = frame->find_named(name)) return named->value;
        }
    }
    return vm->lookup_global(name);
}

// A load's value as LoadVar (or LoadGlobal) finds it: through the chunk's
// cache of the global when only a global can be meant here, else by name.
// `name` is the text of the running chunk's name `index` when the unit
// loads from its own chunk.
std::optional<Value> resolve_operand(JitContext* ctx, const std::string& name, int64_t index, bool global_only) {
    Vm& vm = *ctx->vm;
    bool own = vm.chunk && index >= 0 && static_cast<uint64_t>(index) < vm.chunk->global_slots.size() &&
               &vm.chunk->chunk->names[static_cast<size_t>(index)]->text == &name;
    auto at = static_cast<uint32_t>(index);
    if (own && (global_only || (!vm.debug_vm && name_means_global(vm, at)))) return lookup_global_operand(vm, at);
    return resolve_name(ctx, name, global_only);
}

// The simple cases of StoreVar and StoreGlobal: an existing mutable
// binding is assigned. Anything else (a capture, a new name, a refused
// reassignment) is left to the VM.
bool store_simple(JitContext* ctx, const std::string& name, bool global_only, Value value) {
    Vm* vm = ctx->vm;
    CallFrame* frame = global_only ? nullptr : vm->current_frame();
    if (frame) {
        const CaptureMap* cells = frame->capture_cells();
        if (cells && !cells->empty() && cells->find(name)) return false;
        if (NamedValue* named = frame->find_named(name)) {
            if (named->kind != BindingKind::Mutable) return false;
            named->value = std::move(value);
            return true;
        }
    }
    std::lock_guard lock(vm->globals->mutex);
    Binding* binding = visible_global(*vm, name);
    if (!binding || binding->kind != BindingKind::Mutable) return false;
    return static_cast<bool>(assign_visible_global(*vm, name, std::move(value)));
}

// A call's word arguments as values, made in place (at most 32).
using WordArguments = ArgumentBlock<32>;

void add_words(WordArguments& args, int64_t argc, const int64_t* words, int64_t masks) {
    for (int64_t i = 0; i < argc; ++i) args.add(jit_call_argument(i, words, masks));
}

// A callee's failure thrown on by the compiled caller: the error its
// raise made (with the stack it had) when that is the failure, else one of
// the message. Should no handler of the run take it, the run ends showing
// the stack of the failure (a raise, or an error the VM ended the callee's
// run with), as it would had the VM made the call.
void raise_on(JitContext* ctx, std::string message) {
    Vm& vm = *ctx->vm;
    Value raised = std::exchange(vm.nested_error, Value::null());
    bool same = raised.is(ValueTag::ErrorObject) && raised.payload<ErrorObjectPayload>().message == message;
    bool ended = raised.is(ValueTag::Null) && !vm.nested_error_stack.empty();
    bool handled = vm.handlers.size() > vm.base_handlers;
    if ((same || ended) && !handled) {
        if (!vm.nested_run) vm.keep_call_names(vm.nested_error_stack);
        else vm.nested_stack_kept = vm.base_frames;
    }
    if (same) {
        ctx->pending_error = std::move(raised);
    } else if (ended && handled) {
        // A handler that takes it sees the stack of the failure, as the
        // VM's own throw inside the callee would have made it.
        std::vector<std::string> stack(vm.nested_error_stack.begin(), vm.nested_error_stack.end());
        ctx->pending_error = value_error_object(message, std::move(stack), std::nullopt, std::nullopt);
    } else {
        ctx->pending_error = value_error(message);
    }
    jit_side_exit(ctx, kJitExitError, std::move(message));
}

bool usable(const JitContext* ctx) { return ctx && ctx->vm && ctx->value_stack; }

// Whether `name`, operand `name_index` of the running chunk, means the
// global there, as an element run's load decides.
[[gnu::always_inline]] inline bool names_global(const Vm& vm, const std::string* name, int64_t name_index,
                                               int64_t global_only) {
    if (!vm.chunk || !name || name_index < 0 || static_cast<uint64_t>(name_index) >= vm.chunk->global_slots.size())
        return false;
    if (&vm.chunk->chunk->names[static_cast<size_t>(name_index)]->text != name) return false;
    return global_only != 0 || (!vm.debug_vm && name_means_global(vm, static_cast<uint32_t>(name_index)));
}

// A call's result for the compiled caller: its word of the expected
// kind; a failure thrown on; any other value waits on the VM stack for
// the VM to go on with.
int64_t word_outcome(JitContext* ctx, Value&& value, int64_t* site, int64_t expected) {
    if (expected == kWordDiscarded) return 0;
    if (expected == kWordInt && value.is(ValueTag::Int)) return value.as_int();
    int64_t word = 0;
    if (jit_site_word(ctx, site, expected, value, word)) return word;
    ctx->value_stack->push_back(std::move(value));
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

[[gnu::always_inline]] inline int64_t call_outcome(JitContext* ctx, VmResult&& result, int64_t* site,
                                                   int64_t expected) {
    if (!result.ok()) {
        raise_on(ctx, std::move(result).error());
        return 0;
    }
    return word_outcome(ctx, std::move(result).value(), site, expected);
}

// The plain call of a global bytecode function, as call_value_with makes
// it (nothing is held for it), with the words written straight into the
// callee's slots; null when the call is not plain. Inlined into each
// helper that calls, as one helper's code has them.
[[gnu::always_inline]] inline ChunkRuntime* plain_runtime(Vm& vm, const Value& callee, int64_t argc) {
    ChunkRuntime* runtime = vm.runtime_for(callee.payload<BytecodeFunction>().chunk);
    // Frameless calls not built yet count as their frames would.
    size_t pending = vm.jit_frameless_pending;
    bool plain = runtime->plain_arity == static_cast<size_t>(argc) && vm.frames.size() + pending < kMaxFrames &&
                 vm.call_depth + pending < kMaxFrames;
    return plain ? runtime : nullptr;
}

// The global bytecode function a call by name means now, when its call is
// plain (its runtime set), or null: any other callee takes the general path.
[[gnu::always_inline]] inline const Value* plain_global_callee(JitContext* ctx, const std::string* name,
                                                              int64_t name_index, int64_t global_only, int64_t argc,
                                                              const int64_t* words, ChunkRuntime** runtime) {
    if (!usable(ctx) || argc < 0 || argc > static_cast<int64_t>(WordArguments::kMost) || (argc > 0 && !words) ||
        !names_global(*ctx->vm, name, name_index, global_only))
        return nullptr;
    Vm& vm = *ctx->vm;
    auto index = static_cast<uint32_t>(name_index);
    const GlobalSlot* slot = cached_global(vm, index);
    if (!slot) slot = resolved_global(vm, index);
    if (!slot || !slot->value->is(ValueTag::BytecodeFunction)) return nullptr;
    *runtime = plain_runtime(vm, *slot->value, argc);
    return *runtime ? slot->value : nullptr;
}

// What an earlier callee's failure left for raise_on, cleared before a
// call; most calls find nothing there and write nothing.
[[gnu::always_inline]] inline void forget_nested_failure(Vm& vm) {
    if (!vm.nested_error.is(ValueTag::Null)) [[unlikely]] vm.nested_error = Value::null();
    if (!vm.nested_error_stack.empty()) [[unlikely]] vm.nested_error_stack.clear();
    vm.nested_stack_kept = ~size_t{0};
}

[[gnu::always_inline]] inline std::optional<VmResult> call_global_plainly(JitContext* ctx, const Value& callee,
                                                                          ChunkRuntime* runtime, int64_t argc,
                                                                          const int64_t* words, int64_t masks) {
    Vm& vm = *ctx->vm;
    forget_nested_failure(vm);
    return vm.call_words_plainly(*ctx, callee, runtime, static_cast<size_t>(argc), words, masks);
}

// The same for a callee which runs with no frame of its own where it can.
[[gnu::always_inline]] inline std::optional<VmResult> call_global_function(JitContext* ctx, const Value& callee,
                                                                           ChunkRuntime* runtime, int64_t argc,
                                                                           const int64_t* words, int64_t masks) {
    Vm& vm = *ctx->vm;
    if (JitFunctionUnit* unit = jit_unit_handing_back(*runtime); unit && jit_frameless_call_applies(vm, *unit, callee)) {
        forget_nested_failure(vm);
        return vm.call_frameless(*ctx, *unit, static_cast<size_t>(argc), words, masks);
    }
    return call_global_plainly(ctx, callee, runtime, argc, words, masks);
}

// The return a compiled callee left in the caller's context, as its word.
[[gnu::always_inline]] inline int64_t returned_word(JitContext* ctx, int64_t* site, int64_t expected) {
    bool returned = std::exchange(ctx->has_return, false);
    if (expected == kWordDiscarded) {
        // A held Value goes as the VM's Pop would drop it.
        if (returned && ctx->return_kind == kWordValue) jit_returned_value(*ctx);
        return 0;
    }
    if (returned && ctx->return_kind == expected && (expected == kWordInt || expected == kWordFloat))
        return ctx->return_int;
    if (returned && ctx->return_kind == expected && expected == kWordBool) return int64_t{ctx->return_int != 0};
    return word_outcome(ctx, returned ? jit_returned_value(*ctx) : Value::null(), site, expected);
}

// A leaf call's result for the compiled caller, as returned_word gives it.
int64_t leaf_word(JitContext* ctx, const JitLeafResult& result, int64_t* site, int64_t expected) {
    if (expected == kWordDiscarded) return 0;
    if (result.kind == expected) return result.word;
    return word_outcome(ctx, jit_word_value(result.word, result.kind), site, expected);
}

Value* frame_slot(JitContext* ctx, int64_t slot) {
    if (!usable(ctx) || ctx->vm->frames.empty() || slot < 0) return nullptr;
    if (static_cast<uint64_t>(slot) >= ctx->vm->locals_count) return nullptr;
    return ctx->vm->locals + slot;
}

}  // namespace

extern "C" {

int64_t jit_load_name_int(JitContext* ctx, const std::string* name, int64_t global_only) {
    return jit_load_name_kind(ctx, name, global_only, nullptr, kWordInt);
}

int64_t jit_load_name_kind(JitContext* ctx, const std::string* name, int64_t global_only, int64_t* site,
                           int64_t expected) {
    int64_t word = 0;
    if (usable(ctx) && name) {
        std::optional<Value> value = resolve_name(ctx, *name, global_only != 0);
        if (value && jit_site_word(ctx, site, expected, *value, word)) return word;
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_load_name_operand_kind(JitContext* ctx, const std::string* name, int64_t name_index,
                                   int64_t global_only, int64_t* site, int64_t expected) {
    if (usable(ctx) && names_global(*ctx->vm, name, name_index, global_only)) {
        const GlobalSlot* slot = resolved_global(*ctx->vm, static_cast<uint32_t>(name_index));
        int64_t word = 0;
        if (slot && slot->binding) {
            if (jit_site_word(ctx, site, expected, *slot->value, word)) return word;
            jit_side_exit(ctx, kJitExitNotWord);
            return 0;
        }
    }
    return jit_load_name_kind(ctx, name, global_only, site, expected);
}

int64_t jit_store_name_word(JitContext* ctx, const std::string* name, int64_t global_only, int64_t word,
                            int64_t kind) {
    if (usable(ctx) && name && store_simple(ctx, *name, global_only != 0, jit_word_value(word, kind))) return 1;
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_store_name_operand_word(JitContext* ctx, const std::string* name, int64_t name_index,
                                    int64_t global_only, int64_t word, int64_t kind) {
    if (usable(ctx) && names_global(*ctx->vm, name, name_index, global_only)) {
        Vm& vm = *ctx->vm;
        auto index = static_cast<uint32_t>(name_index);
        if (resolved_global(vm, index))
            if (Binding* binding = mutable_global_binding(vm, index)) {
                binding->value = jit_word_value(word, kind);
                return 1;
            }
    }
    return jit_store_name_word(ctx, name, global_only, word, kind);
}

// Only a cache hit of the VM's own fast path answers; the rest is the
// operand helpers' work, so compiled code takes the word itself and calls
// them for everything else.
const Value* jit_global_value_at(JitContext* ctx, const std::string* name, int64_t name_index, int64_t global_only) {
    if (!usable(ctx) || !names_global(*ctx->vm, name, name_index, global_only)) return nullptr;
    const GlobalSlot* slot = cached_global(*ctx->vm, static_cast<uint32_t>(name_index));
    return slot && slot->binding ? slot->value : nullptr;
}

Value* jit_global_binding_at(JitContext* ctx, const std::string* name, int64_t name_index, int64_t global_only) {
    if (!usable(ctx) || !names_global(*ctx->vm, name, name_index, global_only)) return nullptr;
    // mutable_global_binding's test, inline: straight-line callees ask at every call.
    Vm& vm = *ctx->vm;
    const GlobalSlot* slot = cached_global(vm, static_cast<uint32_t>(name_index));
    if (!slot || !slot->binding || slot->binding->kind != BindingKind::Mutable) return nullptr;
    if (vm.globals->environment.tracker()) return nullptr;
    return &slot->binding->value;
}

int64_t jit_load_callee(JitContext* ctx, const std::string* name, int64_t global_only, int64_t name_index) {
    std::optional<Value> value;
    if (usable(ctx) && name) value = resolve_operand(ctx, *name, name_index, global_only != 0);
    if (!value) {
        jit_side_exit(ctx, kJitExitNotWord);
        return 0;
    }
    return jit_hold_callee(std::move(*value));
}

int64_t jit_call_callee(JitContext* ctx, int64_t handle, int64_t argc, const int64_t* words, int64_t bool_mask,
                        int64_t float_mask) {
    return jit_call_callee_kind(ctx, handle, argc, words, bool_mask | float_mask << 32, nullptr, kWordInt);
}

}  // extern "C"

namespace {

// A plain bytecode callee (a method, say) called as jit_call_global calls
// one: its compiled code, if any, runs on this context. Out of line, so
// the global call's path keeps its own inlining.
[[gnu::noinline]] std::optional<Value> call_held_plainly(JitContext* ctx, const Value& callee, ChunkRuntime* runtime,
                                                         int64_t argc, const int64_t* words, int64_t masks) {
    std::optional<VmResult> outcome = call_global_function(ctx, callee, runtime, argc, words, masks);
    if (!outcome) return std::exchange(ctx->has_return, false) ? jit_returned_value(*ctx) : Value::null();
    if (!outcome->ok()) {
        raise_on(ctx, std::move(*outcome).error());
        return std::nullopt;
    }
    return std::move(*outcome).value();
}

// The call of a held callee through the VM; a failure is raised on (null).
std::optional<Value> call_held(JitContext* ctx, int64_t handle, int64_t argc, const int64_t* words, int64_t masks) {
    Value callee = jit_take_callee(handle);
    if (!usable(ctx) || argc < 0 || argc > static_cast<int64_t>(WordArguments::kMost) || (argc > 0 && !words)) {
        jit_side_exit(ctx, kJitExitError, "JIT call without a virtual machine");
        if (ctx) ctx->pending_error = value_error(ctx->exit_message);
        return std::nullopt;
    }
    Vm& vm = *ctx->vm;
    if (callee.is(ValueTag::BytecodeFunction))
        if (ChunkRuntime* runtime = plain_runtime(vm, callee, argc))
            return call_held_plainly(ctx, callee, runtime, argc, words, masks);
    // Any other call may push frames: those of frameless calls come first.
    if (vm.jit_frameless_pending) vm.jit_build_frameless_frames();
    // Words need no vector: a plain callee's arguments go onto the VM stack from here.
    WordArguments args;
    add_words(args, argc, words, masks);
    vm.nested_error = Value::null();
    vm.nested_error_stack.clear();
    vm.nested_stack_kept = ~size_t{0};
    VmResult result = vm.call_value_with(callee, args.span());
    if (!result.ok()) {
        raise_on(ctx, std::move(result).error());
        return std::nullopt;
    }
    return std::move(result).value();
}

}  // namespace

extern "C" {

int64_t jit_call_into_slot(JitContext* ctx, int64_t handle, int64_t argc, const int64_t* words, int64_t masks,
                           int64_t slot) {
    std::optional<Value> result = call_held(ctx, handle, argc, words, masks);
    if (!result) return 0;
    // StoreLocal's fast path, as the VM's StoreLocal and Pop run it.
    if (frame_slot(ctx, slot)) {
        jit_store_into_slot(*ctx->vm, slot, std::move(*result));
        return 1;
    }
    ctx->value_stack->push_back(std::move(*result));
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_call_callee_kind(JitContext* ctx, int64_t handle, int64_t argc, const int64_t* words, int64_t masks,
                             int64_t* site, int64_t expected) {
    std::optional<Value> result = call_held(ctx, handle, argc, words, masks);
    return result ? word_outcome(ctx, std::move(*result), site, expected) : 0;
}

int64_t jit_call_global(JitContext* ctx, const std::string* name, int64_t name_index, int64_t global_only,
                        int64_t argc, const int64_t* words, int64_t masks, int64_t* site, int64_t expected) {
    ChunkRuntime* runtime = nullptr;
    if (const Value* callee = plain_global_callee(ctx, name, name_index, global_only, argc, words, &runtime)) {
        std::optional<VmResult> outcome = call_global_function(ctx, *callee, runtime, argc, words, masks);
        if (!outcome) return returned_word(ctx, site, expected);
        return call_outcome(ctx, std::move(*outcome), site, expected);
    }
    // Any other callee as its load and the Call take it; a name that does
    // not resolve is loaded again by the VM.
    int64_t handle = jit_load_callee(ctx, name, global_only, name_index);
    if (ctx && ctx->exit_code) return 1;
    return jit_call_callee_kind(ctx, handle, argc, words, masks, site, expected);
}

}  // extern "C"

namespace zorv {

std::optional<Value> jit_global_call_value(JitContext* ctx, const std::string* name, int64_t name_index,
                                           int64_t global_only, int64_t argc, const int64_t* words, int64_t masks,
                                           bool& unresolved) {
    unresolved = false;
    ChunkRuntime* runtime = nullptr;
    if (const Value* callee = plain_global_callee(ctx, name, name_index, global_only, argc, words, &runtime))
        return call_held_plainly(ctx, *callee, runtime, argc, words, masks);
    // Any other callee as jit_call_global calls it: asked for a kind no
    // value travels as, its result waits on the VM stack, taken back here.
    int64_t handle = jit_load_callee(ctx, name, global_only, name_index);
    if (ctx && ctx->exit_code) {
        unresolved = true;
        return std::nullopt;
    }
    jit_call_callee_kind(ctx, handle, argc, words, masks, nullptr, kWordValue);
    if (ctx->exit_code != kJitExitNotWord || ctx->value_stack->empty()) return std::nullopt;
    ctx->exit_code = 0;
    ctx->exit_message.clear();
    Value result = std::move(ctx->value_stack->back());
    ctx->value_stack->pop_back();
    return result;
}

}  // namespace zorv

extern "C" {

int64_t jit_call_slot(JitContext* ctx, int64_t slot, int64_t argc, const int64_t* words, int64_t masks,
                      int64_t* site, int64_t expected) {
    const Value* held = frame_slot(ctx, slot);
    if (!held || argc < 0 || argc > static_cast<int64_t>(WordArguments::kMost) || (argc > 0 && !words)) {
        jit_side_exit(ctx, kJitExitNotWord);
        return 1;
    }
    if (held->is(ValueTag::BytecodeFunction))
        if (ChunkRuntime* runtime = plain_runtime(*ctx->vm, *held, argc)) {
            // A leaf body (a closure's too) runs with no frame; a chunk
            // found to have none is not asked again.
            const JitClosureLeaf* known = runtime->jit_leaf;
            if (!known || known->usable) {
                if (JitClosureLeaf* leaf = jit_closure_leaf_for(*ctx->vm, *runtime))
                    if (auto result = jit_closure_leaf_call(*ctx->vm, *ctx, *leaf, *held, argc, words, masks))
                        return leaf_word(ctx, *result, site, expected);
            }
            // The slots stay put while the callee's frame fits in their
            // room, and the frame takes its callee before it runs: the
            // slot's own Value serves, else a copy.
            const LocalSlots& room = ctx->vm->local_slots;
            std::optional<Value> copy;
            if (runtime->local_count > room.capacity() - room.size()) held = &copy.emplace(*held);
            std::optional<VmResult> outcome = call_global_function(ctx, *held, runtime, argc, words, masks);
            if (!outcome) return returned_word(ctx, site, expected);
            return call_outcome(ctx, std::move(*outcome), site, expected);
        }
    return jit_call_callee_kind(ctx, jit_hold_callee(*held), argc, words, masks, site, expected);
}

}  // extern "C"

namespace {

// The builtin's result, or none once its raise (or a bad call) was handed
// to the VM as the exit's error.
std::optional<Value> native_result(JitContext* ctx, Value* callee, const std::string* name, int64_t argc,
                                   const int64_t* words, int64_t masks) {
    if (!usable(ctx) || !callee || !name || argc < 0 || argc > static_cast<int64_t>(WordArguments::kMost) || (argc > 0 && !words)) {
        jit_side_exit(ctx, kJitExitError, "JIT call without a virtual machine");
        if (ctx) ctx->pending_error = value_error(ctx->exit_message);
        return std::nullopt;
    }
    // The name was checked to mean its builtin, and a builtin is known by
    // its name alone: the value the VM makes for the name calls the same entry.
    if (!callee->is(ValueTag::NativeFunction)) *callee = immortal_text_value(ValueTag::NativeFunction, *name);
    WordArguments args;
    add_words(args, argc, words, masks);
    Value result = call_native_in_hand(*ctx->vm, *callee, args.span());
    if (result.is(ValueTag::Error) || result.is(ValueTag::ErrorObject)) {
        // The VM throws this very value, as its Call would.
        std::string message = result.is(ValueTag::Error) ? result.text() : result.payload<ErrorObjectPayload>().message;
        ctx->pending_error = std::move(result);
        jit_side_exit(ctx, kJitExitError, std::move(message));
        return std::nullopt;
    }
    return result;
}

}  // namespace

namespace zorv {

std::optional<Value> jit_native_call_value(JitContext* ctx, Value* callee, const std::string* name, int64_t argc,
                                           const int64_t* words, int64_t masks) {
    return native_result(ctx, callee, name, argc, words, masks);
}

}  // namespace zorv

namespace {

// A result compiled code does not take waits on the VM stack for the VM to
// go on after the Call.
int64_t leave_with_result(JitContext* ctx, Value result) {
    ctx->value_stack->push_back(std::move(result));
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

}  // namespace

extern "C" {

int64_t jit_call_native(JitContext* ctx, Value* callee, const std::string* name, int64_t argc, const int64_t* words,
                        int64_t masks, int64_t* site, int64_t expected) {
    std::optional<Value> result = native_result(ctx, callee, name, argc, words, masks);
    if (!result) return 0;
    int64_t word = 0;
    if (jit_site_word(ctx, site, expected, *result, word)) return word;
    return leave_with_result(ctx, std::move(*result));
}

int64_t jit_call_native_into_iterable(JitContext* ctx, Value* callee, const std::string* name, int64_t argc,
                                      const int64_t* words, int64_t masks, int64_t to) {
    std::optional<Value> result = native_result(ctx, callee, name, argc, words, masks);
    if (!result) return 0;
    // An array is its own iterable; anything else the VM turns into one.
    if (!result->is(ValueTag::Array) || !jit_slot_in_frame(ctx, to)) return leave_with_result(ctx, std::move(*result));
    jit_store_into_slot(*ctx->vm, to, std::move(*result));
    return 1;
}

int64_t jit_call_native_into_temp(JitContext* ctx, Value* callee, const std::string* name, int64_t argc,
                                  const int64_t* words, int64_t masks, int64_t index) {
    std::optional<Value> result = native_result(ctx, callee, name, argc, words, masks);
    if (!result) return 0;
    if (index < 0 || index >= static_cast<int64_t>(kJitTemps)) return leave_with_result(ctx, std::move(*result));
    Value& temp = ctx->vm->jit_state().temps[static_cast<size_t>(index)];
    temp = std::move(*result);
    return reinterpret_cast<int64_t>(&temp);
}

int64_t jit_call_native_into_slot(JitContext* ctx, Value* callee, const std::string* name, int64_t argc,
                                  const int64_t* words, int64_t masks, int64_t to) {
    std::optional<Value> result = native_result(ctx, callee, name, argc, words, masks);
    if (!result) return 0;
    if (!jit_slot_in_frame(ctx, to)) return leave_with_result(ctx, std::move(*result));
    jit_store_into_slot(*ctx->vm, to, std::move(*result));
    return 1;
}

int64_t jit_names_builtin(JitContext* ctx, const std::string* name, int64_t global_only, int64_t name_index) {
    if (!usable(ctx) || !name) return 0;
    // Through the VM's cache of the name where a LoadVar would use it: a
    // unit entered once per call asks each time.
    if (names_global(*ctx->vm, name, name_index, global_only))
        if (const GlobalSlot* slot = resolved_global(*ctx->vm, static_cast<uint32_t>(name_index))) {
            // No global bears the name: the cache holds the chunk's own
            // value of the builtin, made from this very name.
            if (!slot->binding) return 1;
            return slot->value->is(ValueTag::NativeFunction) && slot->value->text() == *name ? 1 : 0;
        }
    std::optional<Value> value = resolve_name(ctx, *name, global_only != 0);
    return value && value->is(ValueTag::NativeFunction) && value->text() == *name ? 1 : 0;
}

int64_t jit_len_global(JitContext* ctx, const std::string* name, int64_t name_index, int64_t global_only) {
    if (usable(ctx) && name) {
        Vm& vm = *ctx->vm;
        const Value* container = nullptr;
        if (names_global(vm, name, name_index, global_only))
            if (const GlobalSlot* slot = resolved_global(vm, static_cast<uint32_t>(name_index))) container = slot->value;
        std::optional<Value> found;
        if (!container && (found = resolve_name(ctx, *name, global_only != 0))) container = &*found;
        if (container && container->is(ValueTag::Array)) return static_cast<int64_t>(container->items().size());
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_name_element_get(JitContext* ctx, const std::string* name, int64_t name_index, int64_t global_only,
                             int64_t key, int64_t* site, int64_t expected) {
    if (usable(ctx) && name) {
        Vm& vm = *ctx->vm;
        // The VM's own cache of the global a LoadVar resolves to, when the
        // frame binds no names; else the lookup by name.
        const Value* container = nullptr;
        auto index = static_cast<uint32_t>(name_index);
        if (names_global(vm, name, name_index, global_only))
            if (const GlobalSlot* slot = resolved_global(vm, index)) container = slot->value;
        std::optional<Value> found;
        if (!container && (found = resolve_name(ctx, *name, global_only != 0))) container = &*found;
        if (container) return jit_place_element_get(ctx, container, key, site, expected);
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_place_element_get(JitContext* ctx, const Value* place, int64_t key, int64_t* site, int64_t expected) {
    if (usable(ctx) && place) {
        auto element = vm_index_value(*place, Value::from_int(key));
        int64_t word = 0;
        if (element.ok() && jit_site_word(ctx, site, expected, element.value(), word)) return word;
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_place_element_set(JitContext* ctx, Value* place, int64_t key, int64_t word, int64_t kind) {
    size_t at = 0;
    if (usable(ctx) && place && array_position(*place, Value::from_int(key), &at)) {
        store_list_item(*place, at, jit_word_value(word, kind));
        return 1;
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_name_element_set(JitContext* ctx, const std::string* name, int64_t name_index, int64_t global_only,
                             int64_t key, int64_t word, int64_t kind) {
    if (usable(ctx) && names_global(*ctx->vm, name, name_index, global_only)) {
        Vm& vm = *ctx->vm;
        auto index = static_cast<uint32_t>(name_index);
        Value value = jit_word_value(word, kind);
        size_t at = 0;
        if (resolved_global(vm, index))
            if (Binding* binding = global_element_binding(vm, index, Value::from_int(key), value, &at)) {
                store_list_item(binding->value, at, std::move(value));
                return 1;
            }
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_names_leaf(JitContext* ctx, const std::string* name, int64_t global_only, const JitLeafCode* leaf) {
    if (!usable(ctx) || !name || !leaf) return 0;
    Vm* vm = ctx->vm;
    std::optional<Value> value = resolve_name(ctx, *name, global_only != 0);
    if (!value || !value->is(ValueTag::BytecodeFunction)) return 0;
    const BytecodeFunction& function = value->payload<BytecodeFunction>();
    if (function.chunk.get() != leaf->chunk.get() || !function.captures.empty()) return 0;
    if (vm->runtime_for(function.chunk)->plain_arity != leaf->argc) return 0;
    size_t pending = vm->jit_frameless_pending;
    if (vm->frames.size() + pending + 1 >= kMaxFrames || vm->call_depth + pending + 1 >= kMaxFrames) return 0;
    for (const std::string& builtin : leaf->builtins) {
        std::optional<Value> bound = vm->lookup_global(builtin);
        if (!bound || !bound->is(ValueTag::NativeFunction) || bound->text() != builtin) return 0;
    }
    return 1;
}

int64_t jit_float_equal(int64_t left_bits, int64_t right_bits) {
    return numbers_equal(std::bit_cast<double>(left_bits), std::bit_cast<double>(right_bits)) ? 1 : 0;
}

int64_t jit_float_mod(int64_t left_bits, int64_t right_bits) {
    return std::bit_cast<int64_t>(std::fmod(std::bit_cast<double>(left_bits), std::bit_cast<double>(right_bits)));
}

void jit_push_scope(JitContext* ctx) {
    if (usable(ctx)) push_global_scope(*ctx->vm);
}

void jit_pop_scope(JitContext* ctx) {
    if (usable(ctx)) pop_global_scope(*ctx->vm);
}

int64_t jit_index_get_slot(JitContext* ctx, int64_t slot, int64_t key) {
    return jit_index_get_slot_kind(ctx, slot, key, nullptr, kWordInt);
}

int64_t jit_index_get_slot_kind(JitContext* ctx, int64_t slot, int64_t key, int64_t* site, int64_t expected) {
    if (const Value* container = frame_slot(ctx, slot)) {
        auto element = vm_index_value(*container, Value::from_int(key));
        int64_t word = 0;
        if (element.ok() && jit_site_word(ctx, site, expected, element.value(), word)) return word;
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_nested_element_get(JitContext* ctx, int64_t slot, int64_t key, int64_t inner_key, int64_t* site,
                               int64_t expected) {
    if (const Value* container = frame_slot(ctx, slot)) {
        auto row = vm_index_value(*container, Value::from_int(key));
        auto element = row.ok() ? vm_index_value(row.value(), Value::from_int(inner_key)) : std::move(row);
        int64_t word = 0;
        if (element.ok() && jit_site_word(ctx, site, expected, element.value(), word)) return word;
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_index_set_slot(JitContext* ctx, int64_t slot, int64_t key, int64_t word, int64_t kind) {
    if (Value* container = frame_slot(ctx, slot)) {
        // Every check comes before the first change, so a refusal leaves
        // the dictionary as it was.
        if (vm_write_index(nullptr, *container, Value::from_int(key), jit_word_value(word, kind)).ok()) return 1;
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_index_get_slot_keyed(JitContext* ctx, int64_t slot, const Value* key, int64_t* site, int64_t expected) {
    if (const Value* container = key ? frame_slot(ctx, slot) : nullptr) {
        auto element = vm_index_value(*container, *key);
        int64_t word = 0;
        if (element.ok() && jit_site_word(ctx, site, expected, element.value(), word)) return word;
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_index_set_slot_keyed(JitContext* ctx, int64_t slot, const Value* key, int64_t word, int64_t kind) {
    if (Value* container = key ? frame_slot(ctx, slot) : nullptr) {
        // Every check comes before the first change, so a refusal leaves
        // the dictionary as it was.
        if (vm_write_index(nullptr, *container, *key, jit_word_value(word, kind)).ok()) return 1;
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

}  // extern "C"
