// Builtins run on a function's own slots: see slot_builtins.hpp.
#include "vm/slot_builtins.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <string_view>

#include "benchmarks/runtime_measurements.hpp"
#include "builtins/strings.hpp"
#include "interpreter/native_functions/collections/in_place_items.hpp"
#include "vm/condition_runs.hpp"
#include "vm/handlers.hpp"
#include "vm/int_steps.hpp"
#include "vm/local_runs.hpp"
#include "vm/moved_arguments.hpp"
#include "vm/text_runs.hpp"

namespace zorv {

namespace {

Instruction run_of(uint8_t kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return Instruction(static_cast<Opcode>(kind), a, b, c, d);
}

// The loop code and its plain copy, read together.
struct Code {
    const BytecodeChunk& chunk;
    const ChunkRuntime& runtime;

    Opcode op(size_t i) const { return i < runtime.base_code.size() ? runtime.base_code[i].op : Opcode::Nop; }
    const Instruction& at(size_t i) const { return runtime.base_code[i]; }
    bool plain(size_t i) const { return i < runtime.code.size() && runtime.code[i] == runtime.base_code[i]; }

    // The name a GlobalCall of `argc` arguments at i calls; empty for
    // anything else.
    std::string_view called(size_t i, uint32_t argc) const {
        return i < runtime.code.size() ? global_call_name(chunk, runtime.code[i], argc) : std::string_view();
    }

    // The pattern position a plain Int constant load gives, or -1.
    int64_t position(size_t i) const {
        const Instruction& load = at(i);
        if (load.op != Opcode::LoadConst || load.a >= runtime.constants.size()) return -1;
        const Value& constant = runtime.constants[load.a];
        return constant.is(ValueTag::Int) ? constant.as_int() : -1;
    }
};

// `a = push(a, x)` with x a slot other than a, or a constant.
bool push_run_at(const Code& code, size_t i, Instruction& run) {
    const Instruction& load = code.at(i);
    Opcode item = code.op(i + 1);
    if (item != Opcode::LoadLocal && item != Opcode::LoadConst) return false;
    if (item == Opcode::LoadLocal && code.at(i + 1).a == load.a) return false;
    if (growing_builtin(code.called(i + 2, 2)) != Growing::Push) return false;
    if (code.op(i + 4) != Opcode::StoreLocal || code.at(i + 4).a != load.a || code.op(i + 5) != Opcode::Pop) {
        return false;
    }
    run = run_of(vm_kind::SlotPush, load.a, code.at(i + 1).a, item == Opcode::LoadConst, 0);
    return true;
}

// `let [r, x] = pop(q); q = r` as the compiler lowers it: for each name a
// Dup, its position, the VM's item part, DefineLocal and Pop; the pair's
// Pop; then LoadLocal r, StoreLocal q (a mutable slot, being plain), Pop.
bool take_run_at(const Code& code, size_t i, Instruction& run) {
    const Instruction& load = code.at(i);
    if (taking_builtin(code.called(i + 1, 1)) != Taking::Pop) return false;
    uint32_t slots[2] = {0, 0};
    bool bound[2] = {false, false};
    size_t at = i + 3;
    for (int name = 0; name < 2; ++name, at += 5) {
        int64_t position = code.position(at + 1);
        if (code.op(at) != Opcode::Dup || position < 0 || position > 1 || bound[position]) return false;
        const Instruction& part = code.at(at + 2);
        if (code.op(at + 2) != Opcode::CallNative || part.b != 2 || code.chunk.text(part) != kPatternItemNative) {
            return false;
        }
        if (code.op(at + 3) != Opcode::DefineLocal || code.op(at + 4) != Opcode::Pop) return false;
        slots[position] = code.at(at + 3).a;
        bound[position] = true;
    }
    uint32_t rest = slots[0], item = slots[1], collection = load.a;
    if (code.op(at) != Opcode::Pop || code.op(at + 1) != Opcode::LoadLocal || code.at(at + 1).a != rest) return false;
    if (code.op(at + 2) != Opcode::StoreLocal || code.at(at + 2).a != collection || code.op(at + 3) != Opcode::Pop) {
        return false;
    }
    if (rest == item || collection == rest || collection == item) return false;
    run = run_of(vm_kind::SlotTake, collection, rest, item, static_cast<uint32_t>(at + 4));
    return true;
}

// The left jump of `||` or `&&` that a length test at `at` hands its
// answer to: both ways go on ahead of it, the pass at d and the other way
// in c (as slot_builtins.hpp packs them).
bool len_join_at(const Code& code, size_t i, size_t at, uint32_t form, int cmp, Instruction& run) {
    if (cmp < 0 || !(form & kLenFirst) || at + 1 >= code.runtime.code.size()) return false;
    const Instruction& test = code.runtime.code[at + 1];
    if (static_cast<uint8_t>(test.op) != vm_kind::ShortCircuitTest || test.c != kTestTop) return false;
    if (test.a <= at || test.b <= at || test.a >= code.runtime.code.size() || test.b >= code.runtime.code.size()) {
        return false;
    }
    // The other way's distance must fit above the shift, or the jump would land short.
    if (test.b - i >= (size_t{1} << (32 - kLenFailedShift))) return false;
    run.c = form | kLenJoin | static_cast<uint32_t>(cmp) | static_cast<uint32_t>(test.b - i) << kLenFailedShift;
    run.d = static_cast<uint32_t>(test.a - i);
    return true;
}

// `len(a)`, and the test of it against an Int constant, a slot or the
// value below it when one follows.
bool len_run_at(const Code& code, size_t i, Instruction& run) {
    if (code.called(i + 1, 1) != "len") return false;
    run = run_of(vm_kind::SlotLen, code.at(i).a, 0, 0, 0);
    size_t at = i + 3;
    uint32_t form = kLenTests;
    if (code.op(at) == Opcode::LoadConst) {
        const Instruction& load = code.at(at);
        if (load.a >= code.runtime.constants.size() || !code.runtime.constants[load.a].is(ValueTag::Int)) return true;
        run.b = load.a;
        form |= kLenFirst;
        ++at;
    } else if (code.op(at) == Opcode::LoadLocal && code.at(at).a < code.runtime.local_count) {
        run.b = code.at(at).a;
        form |= kLenFirst | kLenLocal;
        ++at;
    }
    int cmp = compare_code(code.op(at));
    if (len_join_at(code, i, at, form, cmp, run)) return true;
    if (cmp < 0 || code.op(at + 1) != Opcode::JumpIfFalse || code.op(at + 2) != Opcode::Pop) {
        run.b = 0;
        return true;
    }
    // A target that pops the test is stepped over with the push.
    uint32_t target = code.at(at + 1).a, word = static_cast<uint32_t>(cmp);
    if (code.op(target) == Opcode::Pop) {
        target += 1;
        word |= kTargetPops;
    }
    // Only a test that jumps on ahead (those of `while` and `if`).
    if (target <= at || target >= code.runtime.code.size()) {
        run.b = 0;
        return true;
    }
    run.c = form | word;
    run.d = static_cast<uint32_t>(target - i);
    return true;
}

// `a = push(a, <expr>)` at its GlobalCall, the result stored straight
// back into the slot.
bool push_top_run_at(const Code& code, size_t i, Instruction& run) {
    if (growing_builtin(code.called(i, 2)) != Growing::Push) return false;
    if (code.op(i + 2) != Opcode::StoreLocal || code.op(i + 3) != Opcode::Pop) return false;
    run = code.runtime.code[i];
    run.op = static_cast<Opcode>(vm_kind::SlotPushTop);
    run.d = code.at(i + 2).a;
    return true;
}

// An element read whose answer a push run stores into its slot.
bool push_element_run_at(const Code& code, size_t i, Instruction& run) {
    if (code.op(i) != Opcode::IndexGetInPlace || !code.plain(i) || i + 1 >= code.runtime.code.size()) return false;
    const Instruction& push = code.runtime.code[i + 1];
    if (static_cast<uint8_t>(push.op) != vm_kind::SlotPushTop) return false;
    run = run_of(vm_kind::SlotPushElement, code.at(i).a, push.a, push.c, push.d);
    return true;
}

// `a = push(a, D[char_at(s, i)])` over the runs already marked inside it.
bool push_entry_run_at(const Code& code, size_t i, Instruction& run) {
    const std::vector<Instruction>& marked = code.runtime.code;
    if (i + kSlotPushEntryLength > marked.size() || !code.plain(i + 1)) return false;
    Opcode load = code.op(i + 1);
    if (load != Opcode::LoadGlobal && load != Opcode::LoadVar) return false;
    const Instruction& char_at = marked[i + 2];
    const Instruction& push = marked[i + 7];
    if (static_cast<uint8_t>(char_at.op) != vm_kind::SlotCharAt || !(char_at.d & kCharAtThenIndex)) return false;
    if (static_cast<uint8_t>(push.op) != vm_kind::SlotPushTop || push.d != code.at(i).a) return false;
    uint32_t form = (load == Opcode::LoadVar ? kEntryLoadVar : 0) |
                    (i + kSlotPushEntryLength < marked.size() ? kEntryStepFollows : 0);
    if (form & kEntryStepFollows) {
        const Instruction& step = marked[i + kSlotPushEntryLength];
        if (static_cast<uint8_t>(step.op) == vm_kind::LocalConstArithStore && step.a == char_at.b &&
            !(char_at.d & kCharAtConstantIndex)) {
            form |= kEntryIndexStep;
        }
    }
    run = run_of(vm_kind::SlotPushEntry, code.at(i).a, code.at(i + 1).a, form, 0);
    return true;
}

// No epoch yet: every epoch differs from it.
constexpr uint64_t kUnproved = UINT64_MAX;

// A push run's append of a scalar or a text into the array a slot holds:
// in place while the slot holds it alone, as a plain list, with room; else
// the general steps, out of the run's line so that its common path saves
// few registers.
[[gnu::noinline]] void append_slowly(Value& slot, Value&& item) { push_list_item(slot, std::move(item)); }
[[gnu::always_inline]] inline void append_flat(Value& slot, Value&& item) {
    auto& list = static_cast<ListObject&>(*slot.object());
    std::vector<Value>& items = list.items;
    if (list.refs.load(std::memory_order_acquire) != 1 || list.indexed_set || items.size() == items.capacity()) {
        return append_slowly(slot, std::move(item));
    }
    if (items.size() == items.capacity()) __builtin_unreachable();
    // It deepens only an empty list.
    if (list.nesting == 1) list.nesting = 2;
    items.push_back(std::move(item));
}

// An item that holds others: false, the array untouched, when it is too
// deep to hold; else appended with the nesting it brings. Out of line too.
[[gnu::noinline]] bool append_holder(Value& slot, Value&& item) {
    if (!stored_value_fits(item)) return false;
    auto& list = static_cast<ListObject&>(*slot.object());
    std::vector<Value>& items = list.items;
    if (list.refs.load(std::memory_order_acquire) != 1 || list.indexed_set || items.size() == items.capacity()) {
        push_list_value(slot, std::move(item));
        return true;
    }
    list.nesting = nesting_after_store(list.nesting, nullptr, item).value_or(0);
    items.push_back(std::move(item));
    return true;
}

// `d = replace(a, "x", "y")` of two constant texts, the first not empty.
bool replace_run_at(const Code& code, size_t i, Instruction& run) {
    if (code.op(i + 1) != Opcode::LoadConst || code.op(i + 2) != Opcode::LoadConst) return false;
    if (!code.plain(i + 1) || !code.plain(i + 2) || code.called(i + 3, 3) != "replace") return false;
    if (static_cast<uint8_t>(code.runtime.code[i + 5].op) != vm_kind::StoreLocalPop) return false;
    const Value& from = code.runtime.constants[code.at(i + 1).a];
    const Value& to = code.runtime.constants[code.at(i + 2).a];
    if (!from.is(ValueTag::Str) || from.text().empty() || !to.is(ValueTag::Str)) return false;
    auto byte = static_cast<unsigned char>(from.text()[0]);
    uint32_t one = from.text().size() == 1 && byte < 128 ? kReplaceOneByte | kReplaceChainBytes | byte : 0;
    run = run_of(vm_kind::SlotReplace, code.at(i).a, code.at(i + 1).a, code.at(i + 5).a, one);
    return true;
}

// Each replace run counts the runs right after it that replace in the slot
// it stored, through the same name, so one check of the name serves them.
void chain_replace_runs(ChunkRuntime& runtime) {
    std::vector<Instruction>& code = runtime.code;
    constexpr size_t kLongestChain = 255;
    auto is_run = [&](size_t i) { return i < code.size() && static_cast<uint8_t>(code[i].op) == vm_kind::SlotReplace; };
    for (size_t i = code.size(); i-- > 0;) {
        if (!is_run(i)) continue;
        size_t next = i + kSlotReplaceLength;
        if (!is_run(next) || code[next].a != code[i].c) continue;
        const Instruction &call = code[i + 3], &next_call = code[next + 3];
        if (call.a != next_call.a || call.c != next_call.c) continue;
        uint32_t after = (code[next].d >> kReplaceChainShift) + 1;
        if (after > kLongestChain) continue;
        code[i].d |= after << kReplaceChainShift;
        if (!(code[next].d & kReplaceChainBytes)) code[i].d &= ~kReplaceChainBytes;
    }
    for (Instruction& run : code) {
        if (static_cast<uint8_t>(run.op) != vm_kind::SlotReplace || !(run.d & kReplaceChainBytes)) continue;
        std::array<bool, 256> bytes{};
        for (size_t k = 0; k <= run.d >> kReplaceChainShift; ++k) bytes[(&run)[k * kSlotReplaceLength].d & 0x7f] = true;
        run.b = static_cast<uint32_t>(runtime.replaced_bytes.size());
        runtime.replaced_bytes.push_back(bytes);
    }
}

[[gnu::always_inline]] inline bool cancelled(const Vm& vm) {
    return vm.interp.cancel_flag && vm.interp.cancel_flag->load(std::memory_order_relaxed);
}

// Whether a run's GlobalCall still calls the builtin its name was marked
// for: the name means a global here, and no binding of the program's
// holds it, so the builtin of that name answers (a rebound name, or a
// binding the cache has not met yet, goes the long way, which fills it).
[[gnu::always_inline]] inline bool calls_named_builtin(const Vm& vm, const Instruction& call) {
    if (call.c && !name_means_global(vm, call.a)) return false;
    const GlobalSlot* slot = cached_global(vm, call.a);
    return slot && !slot->binding;
}

// The name checks of a run that names several globals, with what they
// share read once: the frame's part of name_means_global, and whether the
// globals may be read unlocked at all. Each name then costs its slot's
// epoch alone.
class RunNames {
public:
    explicit RunNames(const Vm& vm) : vm_(vm), private_(globals_private(vm)) {
        if (names_mean_globals(vm)) return;
        const CallFrame& frame = vm.frames.back();
        bool same = frame.named_values.empty() &&
                    frame.function.payload<BytecodeFunction>().chunk.get() == vm.chunk->chunk.get();
        view_ = same ? View::Captures : View::Frame;
    }

    // As name_means_global.
    bool means_global(uint32_t index) const {
        return view_ == View::Globals || (view_ == View::Captures && !vm_.chunk->names_captured[index]);
    }
    // As cached_global.
    const GlobalSlot* current(uint32_t index) const {
        const GlobalSlot& slot = vm_.chunk->global_slots[index];
        if (!private_ || slot.epoch != vm_.globals->environment.epoch_at(slot.epoch_kind)) return nullptr;
        return &slot;
    }
    // As calls_named_builtin.
    bool calls_builtin(const Instruction& call) const {
        if (call.c && !means_global(call.a)) return false;
        const GlobalSlot* slot = current(call.a);
        return slot && !slot->binding;
    }
    // The epoch `slot` is current at, as current() reads it.
    uint64_t epoch_of(const GlobalSlot& slot) const { return vm_.globals->environment.epoch_at(slot.epoch_kind); }
    // As names_kernel.
    bool names_kernel(uint32_t name, bool load_var, NativeKernel kernel) const {
        if (load_var && (vm_.debug_vm || !means_global(name))) return false;
        const GlobalSlot* slot = current(name);
        if (!slot || !slot->value->is(ValueTag::NativeFunction)) return false;
        const Vm::NativeSite& site = const_cast<Vm&>(vm_).native_site(*slot->value);
        return site.kernel == kernel && !site.grows;
    }

private:
    // Whether names the frame could bind mean globals: all, those no
    // cell bears, or none.
    enum class View : uint8_t { Globals, Captures, Frame };
    const Vm& vm_;
    bool private_;
    View view_ = View::Globals;
};

}  // namespace

void mark_slot_builtins(const BytecodeChunk& chunk, ChunkRuntime& runtime) {
    Code code{chunk, runtime};
    for (size_t i = 0; i < runtime.base_code.size() && i < runtime.code.size(); ++i) {
        Instruction run;
        Opcode op = code.op(i);
        if (static_cast<uint8_t>(runtime.code[i].op) == vm_kind::GlobalCall) {
            if (push_top_run_at(code, i, run)) runtime.code[i] = run;
            continue;
        }
        if (op != Opcode::LoadLocal || !code.plain(i)) continue;
        if (push_run_at(code, i, run) || take_run_at(code, i, run) || len_run_at(code, i, run) ||
            replace_run_at(code, i, run)) {
            runtime.code[i] = run;
        }
    }
    // Over the push runs just marked.
    for (size_t i = 0; i < runtime.base_code.size() && i < runtime.code.size(); ++i) {
        Instruction run;
        if (push_element_run_at(code, i, run)) {
            runtime.code[i] = run;
            continue;
        }
        if (code.op(i) != Opcode::LoadLocal || !code.plain(i) || !push_entry_run_at(code, i, run)) continue;
        runtime.run_proofs.push_back(kUnproved);
        run.d = static_cast<uint32_t>(runtime.run_proofs.size());
        runtime.code[i] = run;
    }
    chain_replace_runs(runtime);
}

namespace {

bool jumps_to(const Instruction& ins, size_t from, size_t to) {
    switch (ins.op) {
        case Opcode::Jump:
        case Opcode::JumpIfFalse:
        case Opcode::JumpIfTrue:
        case Opcode::ForNext:
        case Opcode::JumpBack:
        case Opcode::BeginTry: return ins.target() > from && ins.target() <= to;
        default: return false;
    }
}

// The load of slot `slot` that starts `push(a, b[f(x, ...)])` at `at`, the
// element run: f's arguments are constants and slots other than a.
size_t deferrable_load(const Code& code, size_t at, uint32_t slot) {
    if (at < 3 || code.op(at - 1) != Opcode::Call) return 0;
    uint32_t argc = code.at(at - 1).a;
    Opcode callee = code.op(at - 2);
    if (callee != Opcode::LoadVar && callee != Opcode::LoadGlobal) return 0;
    if (at < argc + 3) return 0;
    size_t load = at - argc - 3;
    for (size_t k = load + 1; k < at - 2; ++k) {
        Opcode op = code.op(k);
        if (op != Opcode::LoadConst && (op != Opcode::LoadLocal || code.at(k).a == slot)) return 0;
    }
    if (code.op(load) != Opcode::LoadLocal || code.at(load).a != slot || !code.plain(load)) return 0;
    return load;
}

}  // namespace

void mark_deferred_push_loads(const BytecodeChunk& chunk, ChunkRuntime& runtime) {
    Code code{chunk, runtime};
    std::vector<Instruction>& marked = runtime.code;
    for (size_t i = 0; i < marked.size() && i < runtime.base_code.size(); ++i) {
        Instruction& run = marked[i];
        if (static_cast<uint8_t>(run.op) != vm_kind::SlotPushElement || run.d >= chunk.local_count) continue;
        size_t load = deferrable_load(code, i, run.d);
        if (load == 0 || slot_captured(chunk, run.d)) continue;
        bool entered = false;
        for (const Instruction& ins : runtime.base_code) entered |= jumps_to(ins, load, i);
        if (entered) continue;
        marked[load] = Instruction(Opcode::Nop);
        run.c |= kPushDeferred;
    }
}

// The item is copied from its slot before the array is made private, as
// the plain loads would have it: an array another slot shares is copied
// either way.
[[gnu::flatten]] bool slot_push_run(Vm& vm, const Instruction& run) {
    if (cancelled(vm)) return false;
    Value& slot = vm.locals[run.a];
    if (!slot.is(ValueTag::Array) || !calls_named_builtin(vm, (&run)[2])) return false;
    const Value& source = run.c ? vm.chunk->constants[run.b] : vm.locals[run.b];
    // An item too deep to hold is left to the builtin to refuse.
    if (holds_values(source.tag())) [[unlikely]] {
        if (!append_holder(slot, Value(source))) return false;
    } else {
        append_flat(slot, Value(source));
    }
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    vm.locals_init[run.a] = 1;
    return true;
}

namespace {

// Whether the text holds what the run replaces. A short text is looked
// through for one byte in place (the library search's entry costs more);
// a one-byte run's b may name its chain's bytes, not the constant.
bool holds_replaced(const Vm& vm, std::string_view text, const Instruction& run) {
    if (!(run.d & kReplaceOneByte)) {
        return find_text(text, vm.chunk->constants[run.b].text()) != std::string_view::npos;
    }
    auto byte = static_cast<char>(run.d & 0xff);
    if (text.size() > 16) return text.find(byte) != std::string_view::npos;
    for (char c : text) {
        if (c == byte) return true;
    }
    return false;
}

// The runs from `first` on, `count` of them, that go before the first run
// meeting something to replace.
size_t runs_without_hits(const Vm& vm, std::string_view text, const Instruction* first, size_t count) {
    if (first->d & kReplaceChainBytes) {
        // The bytes of the whole chain looked for in one pass.
        const std::array<bool, 256>& bytes = vm.chunk->replaced_bytes[first->b];
        bool any = false;
        for (unsigned char c : text) any |= bytes[c];
        if (!any) return count;
    }
    size_t done = 0;
    while (done < count && !holds_replaced(vm, text, first[done * kSlotReplaceLength])) ++done;
    return done;
}

}  // namespace

// A text that holds nothing to replace is the answer itself: shared into
// the slot stored, no call made; then the same for the runs chained after,
// until one meets something to replace (it runs next, and calls).
[[gnu::flatten]] size_t slot_replace_run(Vm& vm, const Instruction& run) {
    if (cancelled(vm)) return 0;
    const Value& source = vm.locals[run.a];
    if (!source.is(ValueTag::Str) || !calls_named_builtin(vm, (&run)[3])) return 0;
    // Every slot the runs store holds this text, so it lives throughout.
    std::string_view text = source.text();
    size_t clear = runs_without_hits(vm, text, &run, (run.d >> kReplaceChainShift) + 1), done = 0;
    // Storing a text frees nothing that could move the slots.
    Value* locals = vm.locals;
    uint8_t* init = vm.locals_init;
    for (const Instruction* at = &run; done < clear; at += kSlotReplaceLength, ++done) {
        if (at->c != at->a) locals[at->c] = locals[at->a];
        init[at->c] = 1;
    }
    if (done) add_runtime_counter(RuntimeCounter::VmCallOpcodes, done);
    return done * kSlotReplaceLength;
}

// The names bound as the pattern would bind them from the pair
// [collection, item], without building the pair; `q = r` then leaves q as
// it is.
[[gnu::flatten]] bool slot_take_run(Vm& vm, const Instruction& run) {
    if (cancelled(vm)) return false;
    Value& collection = vm.locals[run.a];
    if (!collection.is(ValueTag::Array) || !calls_named_builtin(vm, (&run)[1])) return false;
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    Value& rest = vm.locals[run.b];
    Object* shared = collection.object();
    if (rest.is(ValueTag::Array) && rest.object() == shared && shared->refs.load(std::memory_order_relaxed) == 2) {
        // The earlier pair's first name and q are the array's two holders,
        // both of this frame, and both hold it after: it is taken from as
        // if q held it alone (as a release beside q would leave it).
        shared->refs.store(1, std::memory_order_relaxed);
        vm.locals[run.c] = take_item(Taking::Pop, collection);
        shared->refs.store(2, std::memory_order_relaxed);
    } else {
        // That name, which may share the collection, is bound anew next:
        // let go first, the take needs no copy.
        rest = Value::null();
        Value item = take_item(Taking::Pop, collection);
        rest = collection;
        vm.locals[run.c] = std::move(item);
    }
    vm.locals_init[run.b] = 1;
    vm.locals_init[run.c] = 1;
    return true;
}

// `a = push(a, x)` where the item was computed: the steps of the held
// push into a local, the builtin known from its binding.
[[gnu::flatten]] bool slot_push_top_run(Vm& vm, const Instruction& run) {
    size_t n = vm.stack.size();
    if (n < 2 || cancelled(vm)) return false;
    Value& slot = vm.locals[run.d];
    Value& collection = vm.stack[n - 2];
    if (!collection.is(ValueTag::Array) || !slot.is(ValueTag::Array) || slot.object() != collection.object()) {
        return false;
    }
    if (!calls_named_builtin(vm, run)) return false;
    collection.release_beside_private();
    Value& item = vm.stack[n - 1];
    if (holds_values(item.tag())) [[unlikely]] {
        // An item too deep to hold is left to the builtin to refuse, the
        // stack as it was.
        if (!stored_value_fits(item)) {
            collection = slot;
            return false;
        }
        append_holder(slot, std::move(item));
    } else {
        append_flat(slot, std::move(item));
    }
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    vm.stack.pop_back();
    vm.stack.pop_back();
    vm.locals_init[run.d] = 1;
    return true;
}

namespace {

// The array's load the deferred run left out, put under the index, so the
// plain steps find the stack as they would have.
[[gnu::noinline]] bool load_deferred(Vm& vm, const Instruction& run) {
    if (vm.stack.empty()) return false;
    Value index = std::move(vm.stack.back());
    vm.stack.back() = vm.locals[run.d];
    vm.stack.push_back(std::move(index));
    return false;
}

// The element a run pushes, or null when the index or the array does not
// suit it.
[[gnu::always_inline]] inline const Value* pushed_element(const Vm& vm, const Instruction& run) {
    const Value& index = vm.stack.back();
    const Value& source = vm.locals[run.a];
    if (!index.is(ValueTag::Int) || !source.is(ValueTag::Array)) return nullptr;
    const std::vector<Value>& items = source.items();
    auto at = static_cast<uint64_t>(index.as_int());
    return at < items.size() ? &items[at] : nullptr;
}

// Whether the run's push still means the builtin.
[[gnu::always_inline]] inline bool pushes_builtin(const Vm& vm, const Instruction& run) {
    if ((run.c & 1) && !name_means_global(vm, run.b)) return false;
    const GlobalSlot* push = cached_global(vm, run.b);
    return push && !push->binding;
}

// An element that holds others, appended with the nesting it brings:
// false, nothing touched, when it is too deep to hold (the builtin then
// refuses it). Out of line, as the push run's.
[[gnu::noinline]] bool append_holding(Value& slot, Value* collection, const Value& element) {
    if (!stored_value_fits(element)) return false;
    Value item = element;
    if (collection) collection->release_beside_private();
    append_holder(slot, std::move(item));
    return true;
}

}  // namespace

// As the element read and the push run would do it, the array read from
// its slot: the element copied out (before the call: it may be one of the
// array's own), then appended.
[[gnu::flatten]] bool slot_push_deferred_run(Vm& vm, const Instruction& run) {
    if (vm.stack.empty() || cancelled(vm)) return load_deferred(vm, run);
    const Value* element = pushed_element(vm, run);
    Value& slot = vm.locals[run.d];
    if (!element || !slot.is(ValueTag::Array) || !pushes_builtin(vm, run)) return load_deferred(vm, run);
    if (holds_values(element->tag())) [[unlikely]] {
        if (!append_holding(slot, nullptr, *element)) return load_deferred(vm, run);
    } else {
        append_flat(slot, Value(*element));
    }
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    new (&vm.stack.back()) Value(), vm.stack.pop_back();  // the index, an Int: nothing to let go
    vm.locals_init[run.d] = 1;
    return true;
}

// The same with the array's load on the stack: the element copied out,
// the array made private, the copy appended.
[[gnu::flatten]] bool slot_push_element_run(Vm& vm, const Instruction& run) {
    if (run.c & kPushDeferred) return slot_push_deferred_run(vm, run);
    size_t n = vm.stack.size();
    if (n < 2 || cancelled(vm)) return false;
    const Value* element = pushed_element(vm, run);
    Value& slot = vm.locals[run.d];
    Value& collection = vm.stack[n - 2];
    if (!element || !collection.is(ValueTag::Array) || !slot.is(ValueTag::Array) ||
        slot.object() != collection.object() || !pushes_builtin(vm, run)) {
        return false;
    }
    if (holds_values(element->tag())) [[unlikely]] {
        if (!append_holding(slot, &collection, *element)) return false;
    } else {
        Value item = *element;
        collection.release_beside_private();
        append_flat(slot, std::move(item));
    }
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    vm.stack.pop_back();
    vm.stack.pop_back();
    vm.locals_init[run.d] = 1;
    return true;
}

namespace {

// Whether an entry push run's `char_at` and `push` still mean their
// builtins. What their slots resolved to is fixed while the epoch they
// were current at holds, so a proof made once at an epoch (both slots
// current then, keyed as the dictionary's slot) serves until it moves;
// what the frame decides (whether a name can mean a global) is asked
// every time.
bool builtins_hold(const Vm& vm, const RunNames& names, const Instruction& run, const GlobalSlot& table) {
    const Instruction &char_at = (&run)[2], &push = (&run)[7];
    if ((char_at.d & kCharAtLoadVar) && (vm.debug_vm || !names.means_global(char_at.c))) return false;
    if (push.c && !names.means_global(push.a)) return false;
    uint64_t& proof = vm.chunk->run_proofs[run.d - 1];
    uint64_t now = names.epoch_of(table);
    if (proof == now) return true;
    if (!names.names_kernel(char_at.c, false, &char_at_kernel) || !names.calls_builtin(push)) return false;
    // A script's binding that holds the builtin may be given another value
    // with no epoch moving: asked again each time.
    const std::vector<GlobalSlot>& slots = vm.chunk->global_slots;
    if (slots[char_at.c].binding) return true;
    if (slots[char_at.c].epoch_kind == table.epoch_kind && slots[push.a].epoch_kind == table.epoch_kind) proof = now;
    return true;
}

// `i += k` or `i -= k` of an Int slot right after the run, the step of a
// loop over a text's characters, done as its own step would do it (the
// slot already set): its length, or 0 to leave it to that step.
[[gnu::always_inline]] inline ptrdiff_t counter_step(Vm& vm, const Instruction& marked) {
    // An Int step is read as the arithmetic run it was marked from.
    const Instruction step = arith_store_of(*vm.chunk, marked);
    if (static_cast<uint8_t>(step.op) != vm_kind::LocalConstArithStore || step.c > 1 || step.a != step.d) return 0;
    Value& slot = vm.locals[step.a];
    const Value& y = vm.chunk->constants[step.b];
    // An Int replaced by an Int lets nothing go.
    if (!slot.is(ValueTag::Int) || !y.is(ValueTag::Int)) return 0;
    int64_t out;
    bool overflow = step.c == 0 ? __builtin_add_overflow(slot.as_int(), y.as_int(), &out)
                                : __builtin_sub_overflow(slot.as_int(), y.as_int(), &out);
    if (overflow) return 0;
    slot = Value::from_int(out);
    vm.locals_init[step.a] = 1;
    return kConstArithStoreLength;
}

// The items of the array a slot holds when they may be appended to in
// place (held alone, a plain list, its depth already that of a scalar's
// holder), else null.
std::vector<Value>* private_items(Value& slot) {
    auto& list = static_cast<ListObject&>(*slot.object());
    if (list.refs.load(std::memory_order_acquire) != 1 || list.indexed_set || list.nesting == 1) return nullptr;
    return &list.items;
}

// How many trips `i CMP limit` allows from i on, stepping by `by`, when
// the compare ends them (an order compare that the step moves towards
// failing); 0 when it does not tell.
uint64_t trips_allowed(uint32_t cmp, int64_t i, int64_t limit, int64_t by) {
    auto gap = [](int64_t high, int64_t low) { return static_cast<uint64_t>(high) - static_cast<uint64_t>(low); };
    auto step = [&](bool down) { return down ? 0 - static_cast<uint64_t>(by) : static_cast<uint64_t>(by); };
    switch (cmp) {
        case 0: return by > 0 && i < limit ? (gap(limit, i) - 1) / step(false) + 1 : 0;
        case 1: return by < 0 && i > limit ? (gap(i, limit) - 1) / step(true) + 1 : 0;
        case 2: return by > 0 && i <= limit ? gap(limit, i) / step(false) + 1 : 0;
        case 3: return by < 0 && i >= limit ? gap(i, limit) / step(true) + 1 : 0;
        default: return 0;
    }
}

// The entry of the run's dictionary under a one-character text, or null.
[[gnu::always_inline]] inline const Value* char_key_entry(const Value& table, const Value& one) {
    if (table.is(ValueTag::Dict)) return table.dict().find_hashed(one.text(), one.payload<StrObject>().hash());
    return text_keyed_find(table, one.text());
}

// What the trips after the run's first one read, fixed while they run.
struct EntryTrips {
    const Value& table;
    const std::string& text;
    Value& slot;
    const std::atomic<bool>* cancel;
    int64_t limit;
    int64_t by;
};

// The trips while `i CMP limit`, from i on: the last i reached. The
// compare is a parameter so that each trip tests it with no jump table.
template <uint32_t Cmp>
[[gnu::always_inline]] inline int64_t take_trips(const EntryTrips& trip, int64_t i, size_t& trips) {
    // Each byte's entry, found once: the dictionary does not change. The
    // first trip proved the text ASCII, so every byte is below 128.
    const Value* seen[128] = {};
    std::vector<Value>* items = nullptr;
    while (int_compare(Cmp, i, trip.limit) && !trip.cancel->load(std::memory_order_relaxed)) {
        auto index = static_cast<uint64_t>(i);
        if (index >= trip.text.size()) break;
        auto byte = static_cast<unsigned char>(trip.text[static_cast<size_t>(index)]);
        const Value* entry = seen[byte];
        if (!entry) {
            entry = char_key_entry(trip.table, ascii_char_text(byte));
            if (!entry || holds_values(entry->tag())) break;
            seen[byte] = entry;
        }
        int64_t next;
        if (__builtin_add_overflow(i, trip.by, &next)) break;
        if (items) {
            items->emplace_back(*entry);
        } else {
            append_flat(trip.slot, Value(*entry));
            items = private_items(trip.slot);
        }
        i = next;
        ++trips;
    }
    return i;
}

// Whether the loop around the run is the run alone, its head the test of
// counter slot `counter` against an Int constant or slot, or against the
// length of the text the run reads (`while i < len(s)`): the compare's
// code and the other side, fixed while the loop runs.
bool loop_head(const Vm& vm, const Instruction& run, uint32_t counter, uint32_t& cmp, int64_t& limit) {
    const std::vector<Instruction>& code = vm.chunk->code;
    auto at = static_cast<size_t>(&run - code.data());
    const size_t jump_at = at + kSlotPushEntryLength + kConstArithStoreLength;
    if (jump_at >= code.size()) return false;
    const Instruction& jump = code[jump_at];
    if (static_cast<uint8_t>(jump.op) == vm_kind::JumpToCompare && jump.a + 5 == at) {
        const Instruction& head = code[jump.a];
        auto kind = static_cast<uint8_t>(head.op);
        if (head.a != counter) return false;
        // A slot other than the two the trips write.
        if (kind == vm_kind::LocalsCompareJump && (head.b == counter || head.b == run.a)) return false;
        if (kind != vm_kind::LocalConstCompareJump && kind != vm_kind::LocalsCompareJump) return false;
        const Value& bound = kind == vm_kind::LocalsCompareJump ? vm.locals[head.b] : vm.chunk->constants[head.b];
        if (!bound.is(ValueTag::Int)) return false;
        cmp = head.c & kCompareCodeMask;
        limit = bound.as_int();
        return true;
    }
    // LoadLocal i, the length run of s (its test and jump in it), then the body.
    if (jump.op != Opcode::JumpBack || jump.a + 1 + kSlotLenLength + 3 != at) return false;
    const Instruction &load = vm.chunk->base_code[jump.a], &length = code[jump.a + 1];
    if (load.op != Opcode::LoadLocal || load.a != counter || static_cast<uint8_t>(length.op) != vm_kind::SlotLen) {
        return false;
    }
    if ((length.c & (kLenTests | kLenFirst | kLenLocal | kLenJoin)) != kLenTests || length.a != (&run)[2].a) return false;
    if (!calls_named_builtin(vm, code[jump.a + 2])) return false;
    // The run read an ASCII text: its length is its bytes.
    cmp = length.c & kCompareCodeMask;
    limit = static_cast<int64_t>(vm.locals[length.a].payload<StrObject>().text.size());
    return true;
}

// Whether the run's step is of the index it reads and a jump back follows
// it: told inline, so that a run inside a longer body pays no call.
[[gnu::always_inline]] inline bool may_loop_alone(const Vm& vm, const Instruction& run) {
    if (!(run.c & kEntryIndexStep)) return false;
    const size_t jump_at = static_cast<size_t>(&run - vm.chunk->code.data()) + kSlotPushEntryLength +
                           kConstArithStoreLength;
    if (jump_at >= vm.chunk->code.size()) return false;
    Opcode jump = vm.chunk->code[jump_at].op;
    return static_cast<uint8_t>(jump) == vm_kind::JumpToCompare || jump == Opcode::JumpBack;
}

// The trips after the run's first one while the loop is the run alone:
// `while i CMP k { a = push(a, D[char_at(s, i)]); i += k }`. Nothing else
// runs between them, so what the first trip proved holds for all: the
// names, the dictionary and the text are as they were. A trip it cannot
// take whole (a missing or deep entry, a cancel, the text's end, an
// overflow) is left undone, the loop's jump then taking it the general way.
[[gnu::noinline, gnu::flatten]] void entry_trips(Vm& vm, const Instruction& run, const Value& table) {
    const Instruction &char_at = (&run)[2], step = arith_store_of(*vm.chunk, (&run)[kSlotPushEntryLength]);
    // The step counter_step took: of the index slot, as marked.
    if ((char_at.d & kCharAtConstantIndex) || char_at.b != step.a) return;
    uint32_t cmp;
    int64_t limit;
    if (!loop_head(vm, run, step.a, cmp, limit)) return;
    int64_t by = vm.chunk->constants[step.b].as_int();
    if (step.c == 1 && by == INT64_MIN) return;
    static const std::atomic<bool> never{false};
    const std::atomic<bool>* cancel = vm.interp.cancel_flag ? vm.interp.cancel_flag.get() : &never;
    EntryTrips trip{table, vm.locals[char_at.a].payload<StrObject>().text, vm.locals[run.a], cancel,
                    limit, step.c == 0 ? by : -by};
    Value& counter = vm.locals[step.a];
    int64_t i = counter.as_int();
    // The room the trips take, made at once: no text gives more trips
    // than its bytes.
    uint64_t room = std::min<uint64_t>(trips_allowed(cmp, i, trip.limit, trip.by),
                                       trip.text.size());
    // Only room: a missing entry may end the trips long before it is used,
    // so room that cannot be had leaves the pushes to grow the array.
    if (std::vector<Value>* items = private_items(trip.slot); items && room) {
        try {
            items->reserve(items->size() + room);
        } catch (const std::bad_alloc&) {
        }
    }
    size_t trips = 0;
    switch (cmp) {
        case 0: i = take_trips<0>(trip, i, trips); break;
        case 1: i = take_trips<1>(trip, i, trips); break;
        case 2: i = take_trips<2>(trip, i, trips); break;
        case 3: i = take_trips<3>(trip, i, trips); break;
        case 4: i = take_trips<4>(trip, i, trips); break;
        default: i = take_trips<5>(trip, i, trips); break;
    }
    counter = Value::from_int(i);
    add_runtime_counter(RuntimeCounter::VmCallOpcodes, 2 * trips);
}

}  // namespace

// The entry is copied before the array is made private, as the plain
// index would have copied it: a dictionary entry that holds the array
// itself leaves it shared.
[[gnu::flatten]] ptrdiff_t slot_push_entry_run(Vm& vm, const Instruction& run) {
    if (cancelled(vm)) return 0;
    Value& slot = vm.locals[run.a];
    if (!slot.is(ValueTag::Array)) return 0;
    RunNames names(vm);
    if ((run.c & kEntryLoadVar) && (vm.debug_vm || !names.means_global(run.b))) return 0;
    const GlobalSlot* table = names.current(run.b);
    if (!table || !(table->value->is(ValueTag::Dict) || table->value->is(ValueTag::FixedDict))) return 0;
    const Instruction& char_at = (&run)[2];
    const Value* one = char_at_operands(vm, char_at);
    if (!one || !builtins_hold(vm, names, run, *table)) return 0;
    const Value* entry = char_key_entry(*table->value, *one);
    if (!entry) return 0;
    // An entry too deep to hold is left to the builtin to refuse.
    if (holds_values(entry->tag())) [[unlikely]] {
        if (!append_holder(slot, Value(*entry))) return 0;
    } else {
        append_flat(slot, Value(*entry));
    }
    add_runtime_counter(RuntimeCounter::VmCallOpcodes, 2);
    vm.locals_init[run.a] = 1;
    if (!(run.c & kEntryStepFollows)) return kSlotPushEntryLength;
    ptrdiff_t step = counter_step(vm, (&run)[kSlotPushEntryLength]);
    if (!step) return kSlotPushEntryLength;
    if (may_loop_alone(vm, run)) entry_trips(vm, run, *table->value);
    return kSlotPushEntryLength + step;
}
namespace {

// Other kinds than arrays: the builtin's kernel reads the slot where it
// lies; its length is pushed.
[[gnu::noinline]] ptrdiff_t kernel_length(Vm& vm, const Value& collection) {
    Value length;
    if (!len_kernel(&collection, 1, length)) return 0;
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    vm.stack.push_back(std::move(length));
    return kSlotLenLength;
}

// The call a length run stood for, counted while measurements are on.
// Out of line and last, so the common path saves no registers.
[[gnu::noinline]] ptrdiff_t counted_length(ptrdiff_t next) {
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    return next;
}

// Where a length run that took its step goes on.
[[gnu::always_inline]] inline ptrdiff_t length_done(ptrdiff_t next) {
    return runtime_measurements_active() ? counted_length(next) : next;
}

// The cold ends of a length run: a stack that grows, a slot whose old
// value is let go.
[[gnu::noinline]] ptrdiff_t push_growing(Vm& vm, Value value, ptrdiff_t next) {
    vm.stack.push_back(value);
    return length_done(next);
}
[[gnu::noinline]] ptrdiff_t store_over(Value& slot, int64_t length) {
    slot = Value::from_int(length);
    return length_done(kSlotLenLength + 2);
}

// A scalar pushed where the stack has room, then the run goes on at next.
[[gnu::always_inline]] inline ptrdiff_t push_scalar(Vm& vm, Value value, ptrdiff_t next) {
    if (vm.stack.size() == vm.stack.capacity()) [[unlikely]] return push_growing(vm, value, next);
    if (vm.stack.size() == vm.stack.capacity()) __builtin_unreachable();
    vm.stack.push_back(value);
    return length_done(next);
}

// The length of the array slot a run reads while its call still means
// the builtin; -1 when not so (a collection of another kind is the
// kernel's, told by `other`).
[[gnu::always_inline]] inline int64_t run_array_length(const Vm& vm, const Instruction& run, const Value** other) {
    *other = nullptr;
    if (cancelled(vm) || !calls_named_builtin(vm, (&run)[1])) return -1;
    const Value& collection = vm.locals[run.a];
    if (!collection.is(ValueTag::Array)) [[unlikely]] {
        *other = &collection;
        return -1;
    }
    return static_cast<int64_t>(collection.items().size());
}

// A compare's answer handed on: past the compare, its test and their Pop
// (`skipped` more when the other side was loaded in the run), or to the
// false target, which finds a false pushed unless it pops the test.
[[gnu::always_inline]] inline ptrdiff_t tested(Vm& vm, const Instruction& run, bool holds, ptrdiff_t skipped) {
    if (holds) return length_done(kSlotLenLength + skipped);
    if (run.c & kTargetPops) return length_done(run.d);
    return push_scalar(vm, Value::from_bool(false), run.d);
}

}  // namespace

// A length tested against a slot, or handed to the left jump of `||` or
// `&&`. A slot that holds no Int leaves the length pushed for the compare
// to take.
[[gnu::flatten]] ptrdiff_t slot_len_test_run(Vm& vm, const Instruction& run) {
    const Value* other_kind;
    int64_t length = run_array_length(vm, run, &other_kind);
    if (length < 0) return other_kind ? kernel_length(vm, *other_kind) : 0;
    const Value& other = run.c & kLenLocal ? vm.locals[run.b] : vm.chunk->constants[run.b];
    if (!other.is(ValueTag::Int)) [[unlikely]] return push_scalar(vm, Value::from_int(length), kSlotLenLength);
    bool holds = int_compare(run.c & (kCompareCodeMask | kTargetPops), length, other.as_int());
    if (run.c & kLenJoin) return length_done(holds ? run.d : run.c >> kLenFailedShift);
    // Past the load, the compare, the test and its Pop.
    return tested(vm, run, holds, 4);
}

// A test whose other side is no Int leaves the length pushed for the
// compare to take.
[[gnu::flatten]] ptrdiff_t slot_len_run(Vm& vm, const Instruction& run) {
    if (run.c & (kLenLocal | kLenJoin)) return slot_len_test_run(vm, run);
    const Value* other_kind;
    int64_t length = run_array_length(vm, run, &other_kind);
    if (length < 0) return other_kind ? kernel_length(vm, *other_kind) : 0;
    bool first = run.c & kLenFirst;
    if (!(run.c & kLenTests) || (!first && (vm.stack.empty() || !vm.stack.back().is(ValueTag::Int)))) {
        // `n = len(a)`: the store that would take the length takes it here.
        const Instruction& store = (&run)[kSlotLenLength];
        if (static_cast<uint8_t>(store.op) != vm_kind::StoreLocalPop) {
            return push_scalar(vm, Value::from_int(length), kSlotLenLength);
        }
        Value& slot = vm.locals[store.a];
        vm.locals_init[store.a] = 1;
        if (slot.has_object()) [[unlikely]] return store_over(slot, length);
        new (&slot) Value(Value::from_int(length));  // over a value that holds nothing
        return length_done(kSlotLenLength + 2);
    }
    int64_t x = first ? length : vm.stack.back().as_int();
    int64_t y = first ? vm.chunk->constants[run.b].as_int() : length;
    if (!first) new (&vm.stack.back()) Value(), vm.stack.pop_back();  // an Int: nothing to let go
    // Past the compare, the test and its Pop (and the constant's load).
    return tested(vm, run, int_compare(run.c & (kCompareCodeMask | kTargetPops), x, y), first ? 4 : 3);
}

}  // namespace zorv
