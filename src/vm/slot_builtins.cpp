// Builtins run on a function's own slots: see slot_builtins.hpp.
#include "vm/slot_builtins.hpp"

#include <algorithm>
#include <string_view>

#include "benchmarks/runtime_measurements.hpp"
#include "interpreter/native_functions/collections/in_place_items.hpp"
#include "vm/handlers.hpp"
#include "vm/local_runs.hpp"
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

// `len(a)`, and the test of it against an Int constant or the value
// below it when one follows.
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
    }
    int cmp = compare_code(code.op(at));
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
    run = run_of(vm_kind::SlotPushEntry, code.at(i).a, code.at(i + 1).a, load == Opcode::LoadVar, 0);
    return true;
}

bool cancelled(const Vm& vm) {
    return vm.interp.cancel_flag && vm.interp.cancel_flag->load(std::memory_order_relaxed);
}

// Whether a run's GlobalCall still calls the builtin its name was marked
// for: the name means a global here, and no binding of the program's
// holds it, so the builtin of that name answers (a rebound name, or a
// binding the cache has not met yet, goes the long way, which fills it).
bool calls_named_builtin(const Vm& vm, const Instruction& call) {
    if (call.c && !name_means_global(vm, call.a)) return false;
    const GlobalSlot* slot = cached_global(vm, call.a);
    return slot && !slot->binding;
}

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
        if (push_run_at(code, i, run) || take_run_at(code, i, run) || len_run_at(code, i, run)) runtime.code[i] = run;
    }
    // Over the push runs just marked.
    for (size_t i = 0; i < runtime.base_code.size() && i < runtime.code.size(); ++i) {
        Instruction run;
        if (code.op(i) == Opcode::LoadLocal && code.plain(i) && push_entry_run_at(code, i, run)) runtime.code[i] = run;
    }
}

// The item is copied from its slot before the array is made private, as
// the plain loads would have it: an array another slot shares is copied
// either way.
[[gnu::flatten]] bool slot_push_run(Vm& vm, const Instruction& run) {
    if (run.a >= vm.locals_count || (!run.c && run.b >= vm.locals_count) || cancelled(vm)) return false;
    Value& slot = vm.locals[run.a];
    if (!slot.is(ValueTag::Array) || !calls_named_builtin(vm, (&run)[2])) return false;
    const Value& source = run.c ? vm.chunk->constants[run.b] : vm.locals[run.b];
    // An item too deep to hold is left to the builtin to refuse.
    if (!stored_value_fits(source)) return false;
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    Value item = source;
    push_list_item(slot, std::move(item));
    vm.locals_init[run.a] = 1;
    return true;
}

// The names bound as the pattern would bind them from the pair
// [collection, item], without building the pair; `q = r` then leaves q as
// it is.
[[gnu::flatten]] bool slot_take_run(Vm& vm, const Instruction& run) {
    if (std::max({run.a, run.b, run.c}) >= vm.locals_count || cancelled(vm)) return false;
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
    if (n < 2 || run.d >= vm.locals_count || cancelled(vm)) return false;
    Value& slot = vm.locals[run.d];
    Value& collection = vm.stack[n - 2];
    if (!collection.is(ValueTag::Array) || !slot.is(ValueTag::Array) || slot.object() != collection.object()) {
        return false;
    }
    if (!calls_named_builtin(vm, run)) return false;
    collection.release_beside_private();
    Value& item = vm.stack[n - 1];
    if (item.has_object()) [[unlikely]] {
        // An item too deep to hold is left to the builtin to refuse, the
        // stack as it was.
        if (!held_value_fits(item)) {
            collection = slot;
            return false;
        }
        add_runtime_counter(RuntimeCounter::VmCallOpcodes);
        push_list_value(slot, std::move(item));
    } else {
        add_runtime_counter(RuntimeCounter::VmCallOpcodes);
        push_list_scalar(slot, std::move(item));
    }
    vm.stack.pop_back();
    vm.stack.pop_back();
    vm.locals_init[run.d] = 1;
    return true;
}

// The entry is copied before the array is made private, as the plain
// index would have copied it: a dictionary entry that holds the array
// itself leaves it shared.
[[gnu::flatten]] bool slot_push_entry_run(Vm& vm, const Instruction& run) {
    if (run.a >= vm.locals_count || cancelled(vm)) return false;
    Value& slot = vm.locals[run.a];
    if (!slot.is(ValueTag::Array)) return false;
    if (run.c && (vm.debug_vm || !name_means_global(vm, run.b))) return false;
    const GlobalSlot* table = cached_global(vm, run.b);
    if (!table || !table->value->is(ValueTag::Dict)) return false;
    const Value* one = slot_char_at(vm, (&run)[2]);
    if (!one) return false;
    const Value* entry = table->value->dict().find_hashed(one->text(), one->payload<StrObject>().hash());
    if (!entry || !calls_named_builtin(vm, (&run)[7]) || !stored_value_fits(*entry)) return false;
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    Value item = *entry;
    push_list_item(slot, std::move(item));
    vm.locals_init[run.a] = 1;
    return true;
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

}  // namespace

// A test whose other side is no Int leaves the length pushed for the
// compare to take.
[[gnu::flatten]] ptrdiff_t slot_len_run(Vm& vm, const Instruction& run) {
    if (run.a >= vm.locals_count || cancelled(vm) || !calls_named_builtin(vm, (&run)[1])) return 0;
    const Value& collection = vm.locals[run.a];
    if (!collection.is(ValueTag::Array)) return kernel_length(vm, collection);
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    auto length = static_cast<int64_t>(collection.items().size());
    bool first = run.c & kLenFirst;
    if (!(run.c & kLenTests) || (!first && (vm.stack.empty() || !vm.stack.back().is(ValueTag::Int)))) {
        vm.stack.push_back(Value::from_int(length));
        return kSlotLenLength;
    }
    int64_t x = first ? length : vm.stack.back().as_int();
    int64_t y = first ? vm.chunk->constants[run.b].as_int() : length;
    if (!first) vm.stack.pop_back();
    uint32_t word = run.c & (kCompareCodeMask | kTargetPops);
    // Past the compare, the test and its Pop (and the constant's load).
    if (int_compare(word, x, y)) return kSlotLenLength + (first ? 4 : 3);
    if (!(word & kTargetPops)) vm.stack.push_back(Value::from_bool(false));
    return run.d;
}

}  // namespace zorv
