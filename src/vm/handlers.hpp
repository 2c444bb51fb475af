#pragma once
// One handler per instruction kind, grouped by the file that defines it.
// Each runs with `ip` already past its instruction.
#include <mutex>
#include <optional>
#include <span>

#include "bytecode/chunk.hpp"
#include "interpreter/value_ops.hpp"
#include "bytecode/compiled_function.hpp"
#include "benchmarks/runtime_measurements.hpp"
#include "support/spin_lock.hpp"
#include "vm/vm.hpp"

namespace zorv {

// variables.cpp
Flow op_load_const(Vm& vm, const Instruction& ins);
Flow op_load_var(Vm& vm, const Instruction& ins);
Flow op_load_capture(Vm& vm, const Instruction& ins);
Flow op_store_capture(Vm& vm, const Instruction& ins);
Flow op_load_local(Vm& vm, const Instruction& ins);
Flow op_load_global(Vm& vm, const Instruction& ins);
Flow op_store_var(Vm& vm, const Instruction& ins);
Flow op_store_local(Vm& vm, const Instruction& ins);
Flow op_define_local(Vm& vm, const Instruction& ins);
Flow op_store_global(Vm& vm, const Instruction& ins);
Flow op_define_global(Vm& vm, const Instruction& ins);
Flow op_ensure_mutable_global_for_mutation(Vm& vm, const Instruction& ins);
Flow op_pop(Vm& vm, const Instruction& ins);
Flow op_dup(Vm& vm, const Instruction& ins);
Flow op_push_scope(Vm& vm, const Instruction& ins);
Flow op_pop_scope(Vm& vm, const Instruction& ins);

// arithmetic.cpp
// The loop's call of a struct operand's operator method (the `argc`
// operands on top of the stack, the struct first), entered as a call of
// this loop; `ip` must be current. False leaves the operator to its
// handler.
bool enter_operator_method(Vm& vm, std::string_view method, size_t argc = 2);
bool enter_operator_method(Vm& vm, char op);
bool enter_unary_operator_method(Vm& vm, char op);
bool enter_operator_method(Vm& vm, CompareOp op);
Flow op_add(Vm& vm, const Instruction& ins);
Flow op_sub(Vm& vm, const Instruction& ins);
Flow op_mul(Vm& vm, const Instruction& ins);
Flow op_div(Vm& vm, const Instruction& ins);
Flow op_mod(Vm& vm, const Instruction& ins);
Flow op_negate(Vm& vm, const Instruction& ins);
Flow op_equal(Vm& vm, const Instruction& ins);
Flow op_not_equal(Vm& vm, const Instruction& ins);
Flow op_less_than(Vm& vm, const Instruction& ins);
Flow op_greater_than(Vm& vm, const Instruction& ins);
Flow op_less_equal(Vm& vm, const Instruction& ins);
Flow op_greater_equal(Vm& vm, const Instruction& ins);
Flow op_not(Vm& vm, const Instruction& ins);
Flow op_and(Vm& vm, const Instruction& ins);
Flow op_or(Vm& vm, const Instruction& ins);

// control_flow.cpp
Flow op_jump(Vm& vm, const Instruction& ins);
Flow op_jump_if_false(Vm& vm, const Instruction& ins);
Flow op_for_next(Vm& vm, const Instruction& ins);
Flow op_jump_if_true(Vm& vm, const Instruction& ins);
Flow op_jump_back(Vm& vm, const Instruction& ins);
Flow op_make_iterator(Vm& vm, const Instruction& ins);
Flow op_iterator_next(Vm& vm, const Instruction& ins);
Flow op_iterator_has_next(Vm& vm, const Instruction& ins);

// in_place.cpp
Flow op_add_in_place(Vm& vm, const Instruction& ins);
Flow op_append_const_string_in_place(Vm& vm, const Instruction& ins);
Flow op_append_const_char_in_place(Vm& vm, const Instruction& ins);
Flow op_append_const_char_until_local_in_place(Vm& vm, const Instruction& ins);
Flow op_sum_int_map_until_local_in_place(Vm& vm, const Instruction& ins);
Flow op_fill_int_map_with_double_until_local_in_place(Vm& vm, const Instruction& ins);

// patterns.cpp
Flow op_match_pattern(Vm& vm, const Instruction& ins);
Flow op_match_case_pattern(Vm& vm, const Instruction& ins);
Flow op_make_ok(Vm& vm, const Instruction& ins);
Flow op_make_err(Vm& vm, const Instruction& ins);
Flow op_make_some(Vm& vm, const Instruction& ins);
Flow op_make_none(Vm& vm, const Instruction& ins);
Flow op_try_unwrap(Vm& vm, const Instruction& ins);
Flow op_make_struct(Vm& vm, const Instruction& ins);
// A literal site whose fields are each named once and tell their depth
// without a walk: the struct replaces its values on the stack, as
// MakeStruct leaves it. False, with nothing changed, for any other.
bool push_site_struct(Vm& vm, const StructSite& site);
// The struct a literal site makes of its field values (in source order),
// as MakeStruct makes it; nothing when its depth needs the literal check's
// walk, which MakeStruct then makes.
std::optional<Value> site_struct_of(const StructSite& site, std::span<Value> values);
// The item and rest parts of a destructured array (see chunk.hpp).
Flow pattern_item(Vm& vm);
Flow optional_field(Vm& vm);
Flow pattern_rest(Vm& vm);
Flow make_tagged(Vm& vm, std::vector<Value> args);
Flow make_struct_def(Vm& vm, std::vector<Value> args);

// index_read.cpp
Flow op_index_get(Vm& vm, const Instruction& ins);
Flow op_field_get(Vm& vm, const Instruction& ins);
// The method a struct without a field of that name answers `name` with
// (the global "Type.name", else its module definition's); the site's
// cache, when given, learns the binding.
std::optional<Value> struct_method(Vm& vm, const RecordObject& record, const StrRef& name, FieldCache* cache);
Flow op_index_get_in_place(Vm& vm, const Instruction& ins);

// index_write.cpp
Flow op_index_set(Vm& vm, const Instruction& ins);
// IndexSet with `next` the store of a global and a Pop after it, the array
// on the stack being that global's own and the index an Int within it:
// the element is written in the global's binding as op_index_set would
// write it, the three operands popped; false, with nothing changed,
// leaves the write to op_index_set.
bool set_element_of_stored_global(Vm& vm, const Instruction* next);
Flow op_field_set(Vm& vm, const Instruction& ins);
Flow op_index_set_in_place(Vm& vm, const Instruction& ins);

// collection_literals.cpp
Flow op_make_array(Vm& vm, const Instruction& ins);
// `[]`: a new empty array, its depth recorded as the literal's would be.
void push_empty_array(Vm& vm);
// `a = []` (MakeArray 0 then StoreLocalPop a), the array never pushed.
void store_empty_array(Vm& vm, uint32_t slot);
Flow op_make_array_from_marker(Vm& vm, const Instruction& ins);
Flow op_push_array_marker(Vm& vm, const Instruction& ins);
Flow op_make_dict(Vm& vm, const Instruction& ins);
Flow op_make_dict_from_marker(Vm& vm, const Instruction& ins);
Flow op_make_dict_with_keys(Vm& vm, const Instruction& ins);
Flow op_spread_array(Vm& vm, const Instruction& ins);
Flow op_spread_args(Vm& vm, const Instruction& ins);
Flow op_spread_dict(Vm& vm, const Instruction& ins);

// generators.cpp
Flow op_yield(Vm& vm, const Instruction& ins);
Flow op_resume_generator(Vm& vm, const Instruction& ins);
Flow op_make_generator(Vm& vm, const Instruction& ins);
// ForNext over a generator.
Flow for_next_generator(Vm& vm, const Value& generator, size_t exit_target);
// The fused ForNext over a generator in slot `source`, `ip` at the
// StoreLocal into slot `item`.
Flow for_local_generator(Vm& vm, uint32_t source, uint32_t item, size_t exit_target);
// interpreter_bridge.cpp: ForNext over a generator of the tree walker.
Flow for_next_tree_generator(Vm& vm, const Value& generator, size_t exit_target);

// tasks.cpp
Flow op_spawn_detached(Vm& vm, const Instruction& ins);
Flow op_await(Vm& vm, const Instruction& ins);
Flow op_make_promise(Vm& vm, const Instruction& ins);
Flow op_make_channel(Vm& vm, const Instruction& ins);
Flow op_channel_send(Vm& vm, const Instruction& ins);
Flow op_channel_recv(Vm& vm, const Instruction& ins);

// store_back.cpp
// The variable a plain store instruction is about to overwrite, when that
// store cannot fail; a capture cell comes with its lock held. A StoreLocal
// must be of the loop's code, which holds it only for a slot in range.
struct StoreBackTarget {
    Value* value = nullptr;
    std::unique_lock<SpinLock> lock;
    bool cell = false;
    explicit operator bool() const noexcept { return value != nullptr; }
};
StoreBackTarget store_back_target(Vm& vm, const Instruction& next);
// After an update in place of the store's own variable, the store and the
// Pop after it would change nothing: skipped (ip moves past both) when
// that is so; false leaves them to run.
bool skip_store_back(Vm& vm, const Instruction& store);
// `push`/`append`, `set_add`, `queue_enqueue` or `stack_push` of the
// collection that the next instruction stores back into the variable it
// came from: the item is added in place and the store done or its result
// pushed; false when the call is not of that shape. `ip` must be current.
bool update_in_place(Vm& vm, const Instruction& next);
// `p = pop(q); q = p[0]` (or `queue_dequeue`, `stack_pop`): nothing can
// read q between the call and its store, so the element is taken out of
// the variable's own collection, copied first only when shared, and the
// pair pushed; false when the call is not of that shape.
bool take_in_place(Vm& vm, const Instruction& next);
// Both for a builtin the loop holds without pushing it, its `argc`
// arguments on top and `ip` at the Call: `a = push(a, x)` into a local
// (its store skipped) or a take; the run goes on at `ip`.
// A cancelled run is left to the Call.
bool held_builtin_in_place(Vm& vm, const Vm::NativeSite& site, size_t argc);
// Before `s + t` whose result is stored back into `s` (`left` being the
// stack's copy of `s`, `next` the instruction after the additions): the
// variable lets go of the text (it holds Null until the store) so the
// append can happen in place. A cell target keeps its lock until the
// result is written back.
StoreBackTarget take_store_back_text(Vm& vm, const Instruction& next, const Value& left);

// text_add.cpp
// Text + text on top of the stack, `next` the instruction after the Add;
// the Adds right after it that join more texts already on the stack are
// done too, and their number returned (the caller steps over them).
size_t add_texts(Vm& vm, const Instruction& next);

// text_between.cpp
// `"(" + s + ")"` of slot b between text constants a and c (LoadConst a;
// LoadLocal b; Add; LoadConst c; Add): the text made at once and pushed,
// when the slot holds a text; false leaves the instructions to run.
inline constexpr size_t kTextBetweenLength = 5;
bool text_between_run(Vm& vm, const Instruction& run);

// Whether no other thread can reach the globals: no second thread was
// ever started, or the VM and its embedded interpreter hold the only
// handles, so bindings may be read unlocked. The first test alone answers
// while one thread runs, whatever else holds a handle on that thread.
inline bool globals_private(const Vm& vm) {
    if (!values_shared()) return true;
    long holders = vm.interp.shared_globals == vm.globals ? 2 : 1;
    return vm.globals.use_count() <= holders;
}

// A block scope of the globals opened or closed, by the VM and by compiled
// code alike; locked only while another thread can reach the globals.
void push_global_scope(Vm& vm);
void pop_global_scope(Vm& vm);

// Whether the names of `runtime`, the running chunk, see the block scopes
// of the globals (ScopeView; a method asks its callers).
bool sees_block_scopes(const Vm& vm, const ChunkRuntime& runtime);

// The epoch a global slot of `runtime` holds while what it found is
// still the name's binding: the global scope's for a function body, which
// sees that scope alone; the whole structure's for the top level, and for
// a method, which keeps only what its caller's view could not change (a
// name no block scope binds).
inline uint64_t global_slot_key(const Vm& vm, const ChunkRuntime& runtime) {
    return vm.globals->environment.epoch_at(runtime.slot_epoch);
}

// The slot a name operand resolved to, while it is still the name's
// binding and no other thread can write it; else null.
inline const GlobalSlot* cached_global(const Vm& vm, uint32_t index) {
    const GlobalSlot& slot = vm.chunk->global_slots[index];
    if (slot.epoch != vm.globals->environment.epoch_at(slot.epoch_kind) || !globals_private(vm)) return nullptr;
    return &slot;
}

// The globals as the running code sees them (sees_block_scopes); the
// caller holds the globals' lock where other threads can reach them.
Binding* visible_global(Vm& vm, std::string_view name);
Status<std::string> assign_visible_global(Vm& vm, std::string_view name, Value value);
Status<std::string> mutate_check_visible_global(Vm& vm, std::string_view name);

// Name `index` of the running chunk as a global (then a builtin), nothing
// when unbound; the place found is remembered in the chunk's cache.
std::optional<Value> lookup_global_operand(Vm& vm, uint32_t index);

// Whether name `index` of the running chunk can only mean a global here:
// the frame binds no names, and no cell of the running function bears it
// (a function value's cells only ever bear its chunk's capture names).
inline bool name_means_global(const Vm& vm, uint32_t index) {
    if (vm.frames.empty()) return true;
    const CallFrame& frame = vm.frames.back();
    if (!frame.named_values.empty()) return false;
    const CaptureMap* cells = frame.capture_cells();
    if (!cells || cells->empty()) return true;
    return frame.function.payload<BytecodeFunction>().chunk.get() == vm.chunk->chunk.get() &&
           !vm.chunk->names_captured[index];
}

// Whether every name of the running chunk can only mean a global here:
// the frame binds no names and has no cells. Nothing a loop run does
// between two reads of globals changes that, so a run asks it once.
inline bool names_mean_globals(const Vm& vm) {
    if (vm.frames.empty()) return true;
    const CallFrame& frame = vm.frames.back();
    if (!frame.named_values.empty()) return false;
    const CaptureMap* cells = frame.capture_cells();
    return !cells || cells->empty();
}

// The cell of capture `index` when the running function is the one whose
// cells the chunk's companion resolved last; null sends the access the
// long way, which resolves them.
inline CaptureCell* known_capture_cell(const Vm& vm, uint32_t index) {
    if (vm.frames.empty()) return nullptr;
    const ChunkRuntime& runtime = *vm.chunk;
    const Object* running = vm.frames.back().function.object();
    if (running == nullptr || running != runtime.capture_owner.object()) return nullptr;
    return index < runtime.capture_cells.size() ? runtime.capture_cells[index] : nullptr;
}

// Cell access under its lock, in functions: the loop's computed jumps
// leave a scope without running its destructors, so no guard may live there.
inline Value read_cell(CaptureCell& cell) {
    std::lock_guard lock(cell.mutex);
    return cell.value;
}
inline void write_cell(CaptureCell& cell, const Value& value) {
    Value old;
    {
        std::lock_guard lock(cell.mutex);
        old = std::exchange(cell.value, value);
    }
}

// native_fast_paths.cpp
// The kernel of a builtin the loop answers itself for its common argument
// kinds (the math kernels among them), by canonical name; null for the rest.
// A kernel needs no capability, never calls back and accepts only counts
// the builtin's signature accepts.
NativeKernel native_kernel(std::string_view canonical);
// The site's step for its kernel's commonest arguments (KernelSite::Step).
void choose_kernel_step(KernelSite& site);
// The kernels the slot runs know by their address.
bool char_at_kernel(const Value* args, size_t argc, Value& out);
bool len_kernel(const Value* args, size_t argc, Value& out);

// callbacks.cpp
// Whether `serve_callback_native` may answer the name.
bool is_callback_native_name(std::string_view name) noexcept;
// A builtin's result onto the stack; an error value is thrown instead.
Flow push_or_throw(Vm& vm, Value result);
// A walk builtin's call whose callback runs as frames of the loop; nothing
// when the call is not one. The return of each call goes to the step.
std::optional<Flow> start_callback_walk(Vm& vm, size_t argc);
Flow step_callback_walk(Vm& vm, Value result);

// variables.cpp, for store_back.cpp
// The cell of capture `index` of the running function (a frame exists);
// null when the capture stands for a global.
CaptureCell* capture_cell_for(Vm& vm, uint32_t index);
// The cached binding of a global name operand when it is mutable, still
// current and safe to write without the lock; else null. Inline: every
// global store of the loop asks it.
inline Binding* mutable_global_binding(const Vm& vm, uint32_t name_index) {
    const GlobalSlot* slot = cached_global(vm, name_index);
    if (!slot || !slot->binding || slot->binding->kind != BindingKind::Mutable) return nullptr;
    if (vm.globals->environment.tracker()) return nullptr;
    return slot->binding;
}
// The slot of a global name operand, resolved again as a load would when
// its cache went stale; null when unbound or shared with other threads.
// Inline for the cache's hit, which compiled code's helpers meet on most
// of their calls.
const GlobalSlot* resolve_global_again(Vm& vm, uint32_t name_index);
inline const GlobalSlot* resolved_global(Vm& vm, uint32_t name_index) {
    if (const GlobalSlot* slot = cached_global(vm, name_index)) return slot;
    return resolve_global_again(vm, name_index);
}

// calls.cpp
Flow op_call(Vm& vm, const Instruction& ins);
Flow op_return(Vm& vm, const Instruction& ins);
Flow op_return_none(Vm& vm, const Instruction& ins);
Flow op_call_native(Vm& vm, const Instruction& ins);
// The loop's common call: a plain bytecode function of exact arity on top
// of its arguments enters its frame; false leaves everything to op_call.
bool enter_bytecode_call(Vm& vm, size_t argc);
// The same for a callee that is not on the stack (a global's value): the
// frame holds it only when it has captured cells or names itself.
bool enter_global_call(Vm& vm, const Value& callee, size_t argc);
// The same, its common case calling nothing (no registers saved); the
// rest goes to `enter_global_call`, as every call does while runtime
// measurements run (it counts them).
bool enter_held_call(Vm& vm, const Value& callee, size_t argc);
// The same where the site already found the callee's companion and proved
// its arity: `runtime` is the companion of `callee`'s chunk. The frame
// returns to `return_ip`, which only a call not entered leaves in `ip`.
bool enter_known_call(Vm& vm, const Value& callee, ChunkRuntime* runtime, size_t argc, size_t return_ip);
// Operand d of a GlobalCall whose callee the plain entry does not take.
inline constexpr uint32_t kNoFunctionSite = UINT32_MAX;
// slot_arg_calls.cpp: SlotArgsCall `run` entering its held site's
// function, the arguments copied from the caller's slots; false leaves
// the loads and the call to run as written, nothing changed.
bool enter_slot_args_call(Vm& vm, const Instruction& run);
// Marks the SlotArgsCall runs of a chunk (not under the JIT or tracing).
void mark_slot_args_calls(ChunkRuntime& runtime);
// The same for the callee on top of its arguments; the rest goes to
// `enter_bytecode_call`.
bool enter_pushed_call(Vm& vm, size_t argc);
// A return of the stack's top, or of nothing, that needs no more than
// its frame's slots and stack part given back (see plain_frames.hpp);
// false leaves everything to the general return. The return counter is
// the caller's, and so is telling that a frame is current and is no
// operator's or walk's.
bool return_top_plainly(Vm& vm);
bool return_none_plainly(Vm& vm);
// The same for the value of slot `slot`, moved out of its slot.
bool return_slot_plainly(Vm& vm, uint32_t slot);
// A builtin of a routed site called with the `argc` values on top of the
// stack (below the builtin itself when `callee_on_stack`): the call goes
// through the native entry with its name already resolved. At most
// kRoutedNativeArgs arguments; `ip` must be current; the result is pushed
// or thrown.
inline constexpr size_t kRoutedNativeArgs = 6;
Flow call_routed_native_site(Vm& vm, Vm::NativeSite& site, size_t argc, bool callee_on_stack);
// A builtin of a site whose route has a handler by name taking `argc` (see
// `NativeSite::direct_takes`), the `argc` values on top of the stack
// (below the builtin itself when `callee_on_stack`): the handler answers
// where they lie and the result is pushed or thrown. Nothing, with the
// stack as it was, when the call must take the routed entry (a denied
// capability or a decline). `ip` must be current.
std::optional<Flow> call_direct_native(Vm& vm, Vm::NativeSite& site, size_t argc, bool callee_on_stack);
// The loop's calls of a builtin site on the arguments where they lie. With
// the builtin held elsewhere, for a call the loop may skip: its kernel or
// its handler by name, true with the result in place of the arguments;
// false, the stack as it was, when neither answered (a refusal too, which
// the Call then meets on the routed entry). With the builtin on top: those
// or the routed entry, the result pushed or thrown; nothing when the call
// must take op_call. `ip` must be current.
bool native_args_call(Vm& vm, Vm::NativeSite& site, size_t argc);
// A kernel's answer for the `argc` values from `from`: the result lands in
// the first argument's slot, which the kernel writes last, so only what
// lies above it (the other arguments, the builtin when pushed) is dropped.
[[gnu::always_inline]] inline bool kernel_answer(Vm& vm, NativeKernel kernel, size_t from, size_t argc) {
    Value* args = vm.stack.data() + from;
    if (!kernel(args, argc, *args)) return false;
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    vm.shrink_stack(from + 1);
    return true;
}
std::optional<Flow> call_native_site(Vm& vm, size_t argc);
// A builtin called with its arguments in hand, as the Call handler's
// native paths answer it: a kernel, the routed entry, else the native
// entry by name. An Error value when it raised, for the caller to throw.
Value call_native_in_hand(Vm& vm, const Value& callee, std::span<const Value> args);

// closures.cpp
Flow op_make_closure(Vm& vm, const Instruction& ins);
Flow op_capture_upvalue(Vm& vm, const Instruction& ins);
Flow op_load_upvalue(Vm& vm, const Instruction& ins);
Flow op_store_upvalue(Vm& vm, const Instruction& ins);
Flow op_close_upvalues(Vm& vm, const Instruction& ins);

// errors.cpp
Flow op_begin_try(Vm& vm, const Instruction& ins);
Flow op_end_try(Vm& vm, const Instruction& ins);
Flow op_throw(Vm& vm, const Instruction& ins);
Flow op_begin_catch(Vm& vm, const Instruction& ins);
Flow op_end_catch(Vm& vm, const Instruction& ins);

// markers.cpp
Flow op_nop(Vm& vm, const Instruction& ins);
Flow op_begin_case(Vm& vm, const Instruction& ins);
Flow op_end_case(Vm& vm, const Instruction& ins);
Flow op_mark_async(Vm& vm, const Instruction& ins);
Flow op_debug_stack(Vm& vm, const Instruction& ins);
Flow op_debug_print(Vm& vm, const Instruction& ins);

}  // namespace zorv
