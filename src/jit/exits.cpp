// Side exits: the out-of-line stubs that hand the state back to the VM,
// and the moves into blocks and out of the region.
#include <algorithm>
#include <array>
#include <vector>

#include "jit/cold_calls.hpp"
#include "jit/helpers.hpp"
#include "jit/packed_calls.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;

namespace {

// The words of one exit, parked in the context while there is room (the
// rest are read from their registers), then handed to the helpers.
struct Parking {
    TranslationState& s;
    size_t used = 0;

    // Where a register's word now lies: a parked word, or the register.
    asmjit::Operand park(x86::Gp reg) {
        if (used == kJitParkedWords) return reg;
        x86::Mem at = context_word(s, context_offset_parked() + static_cast<int32_t>(8 * used++));
        s.cc.mov(at, reg);
        return at;
    }

    // A helper argument from what `park` gave.
    asmjit::Operand take(const asmjit::Operand& where) {
        if (!where.isMem()) return where;
        x86::Gp reg = s.cc.newInt64();
        s.cc.mov(reg, where.as<x86::Mem>());
        return reg;
    }
};

void store_variable(TranslationState& s, size_t slot, EntryKind kind, const asmjit::Operand& value) {
    if (kind == EntryKind::Int) {
        call_helper(s, reinterpret_cast<const void*>(&jit_slot_store_int), {s.ctx, asmjit::imm(slot), value}, nullptr);
        return;
    }
    call_helper(s, reinterpret_cast<const void*>(&jit_slot_store_word),
                {s.ctx, asmjit::imm(slot), value, asmjit::imm(static_cast<int64_t>(kind))}, nullptr);
}

// A stack entry's word: a constant stays an immediate.
asmjit::Operand park_entry(TranslationState& s, Parking& parking, const StackEntry& entry) {
    if (entry.var < 0 && entry.lazy) return asmjit::imm(*entry.constant);
    return parking.park(entry_value(s, entry));
}

// Whether the unit's variables go back to their slots at an exit.
bool writes_back(const TranslationState& s) { return s.mode == UnitMode::Function || s.mode == UnitMode::Loop; }

// The parked words every planned exit shares: the stored variables in
// order, then the dirty word; an exit's stack entries come after them.
int32_t shared_words(const TranslationState& s) {
    if (s.exit_shared_words >= 0) return s.exit_shared_words;
    int32_t words = 1;
    for (const SlotRegister& var : s.vars) words += writes_back(s) && var.stored ? 1 : 0;
    return words;
}

int32_t word_of_dirty(const TranslationState& s) { return shared_words(s) - 1; }

// The words a planned exit parks: those all such exits share and its
// stack entries that are no constants.
size_t planned_words(const TranslationState& s, const ExitStub& stub) {
    size_t words = static_cast<size_t>(shared_words(s));
    for (const StackEntry& entry : stub.stack) words += entry.var < 0 && entry.lazy ? 0 : 1;
    return words;
}

// The word a stored variable leaves in (a Float moved out of its vector
// register) and the dirty bit its store tests (-1: stored whatever it is).
struct StoredWord {
    x86::Gp word;
    int dirty_bit;
};

StoredWord stored_word(TranslationState& s, const ExitStub& stub, size_t i) {
    const SlotRegister& var = s.vars[i];
    bool known = var.from_entry || (stub.defined >> i & 1);
    x86::Gp word = var.reg;
    if (var.kind == EntryKind::Float) {
        word = s.cc.newInt64();
        move_to_word(s, word, var.vec);
    }
    return {word, known ? -1 : var.dirty_bit};
}

// Parks a stack entry's or a variable's word: a Float held in a vector
// register goes to memory as it is, with no word register between.
void park_word(TranslationState& s, const x86::Mem& at, const StackEntry& entry) {
    if (entry.var >= 0 && s.vars[static_cast<size_t>(entry.var)].kind == EntryKind::Float) {
        s.cc.movsd(at, s.vars[static_cast<size_t>(entry.var)].vec);
        return;
    }
    if (entry.var < 0 && entry.in_vec) {
        s.cc.movsd(at, entry.vec);
        return;
    }
    s.cc.mov(at, entry_value(s, entry));
}

// The same for a variable the exit writes back.
void park_variable(TranslationState& s, const x86::Mem& at, const SlotRegister& var) {
    if (var.kind == EntryKind::Float)
        s.cc.movsd(at, var.vec);
    else
        s.cc.mov(at, var.reg);
}

// Where an exit leaves to: the instruction, the status, and whether the
// exit code of a call tells the raise from the result (see JitExitPlan).
struct Leaving {
    size_t pc = 0;
    int64_t status = kJitResume;
    bool below_top = false;
    bool after_call = false;
};

JitExitPlan& new_plan(TranslationState& s, const Leaving& leaving) {
    JitExitPlan& plan = s.exit_plans->emplace_back();
    plan.below_top = leaving.below_top;
    plan.pc = static_cast<int64_t>(leaving.pc);
    plan.status = leaving.status;
    plan.after_call = leaving.after_call;
    return plan;
}

asmjit::InvokeNode* invoke_helper(TranslationState& s, const void* target, std::initializer_list<asmjit::Operand> args,
                                  const x86::Gp* result);

// The one call a planned exit makes, and the return of the status it
// gives: no code of the unit runs after it, so no kept place is forgotten.
void leave_by_plan(TranslationState& s, const asmjit::Operand& plan) {
    x86::Gp status = s.cc.newInt64("status");
    invoke_helper(s, reinterpret_cast<const void*>(&jit_leave_by_plan), {s.ctx, plan}, &status);
    s.cc.ret(status);
}

// An exit that writes nothing back (the entry's, before the variables
// hold anything) makes its own call, so the variables are not live there.
void hand_over_alone(TranslationState& s, const ExitStub& stub, const Leaving& leaving, bool write_back) {
    JitExitPlan& plan = new_plan(s, leaving);
    plan.learn = stub.learn;
    int32_t used = 0;
    auto parked = [&]() { return context_word(s, context_offset_parked() + 8 * used); };
    if (s.mode == UnitMode::Loop) s.cc.mov(context_word(s, context_offset_loop_trips()), s.trips);
    bool tests_dirty = false;
    for (size_t i = 0; write_back && i < s.vars.size(); ++i) {
        const SlotRegister& var = s.vars[i];
        if (!var.stored) continue;
        bool known = var.from_entry || (stub.defined >> i & 1);
        int dirty_bit = known ? -1 : var.dirty_bit;
        park_variable(s, parked(), var);
        plan.stores.push_back({static_cast<int64_t>(var.slot), static_cast<int64_t>(var.kind), used++, dirty_bit});
        tests_dirty = tests_dirty || dirty_bit >= 0;
    }
    if (tests_dirty) {
        s.cc.mov(parked(), s.dirty);
        plan.dirty_word = used++;
    }
    for (const StackEntry& entry : stub.stack) {
        JitExitPlan::Push push;
        push.kind = static_cast<int64_t>(entry.kind);
        if (entry.var < 0 && entry.lazy) {
            push.constant = *entry.constant;
        } else {
            park_word(s, parked(), entry);
            push.word = used++;
        }
        plan.pushes.push_back(push);
    }
    leave_by_plan(s, asmjit::imm(reinterpret_cast<uint64_t>(&plan)));
}

// A planned exit parks only its stack entries, names its plan and jumps
// to the tail all such exits share, which parks the variables and makes
// the one call: a unit then holds one call for its exits, not one per
// exit, and the allocator has that much less to do.
void hand_over_by_plan(TranslationState& s, const ExitStub& stub, const Leaving& leaving, bool write_back) {
    JitExitPlan& plan = new_plan(s, leaving);
    plan.learn = stub.learn;
    int32_t word = 0;
    const int32_t dirty_word = word_of_dirty(s);
    if (write_back) plan.stores.reserve(static_cast<size_t>(dirty_word));
    // The word the tail parks each variable in (-1: none).
    std::vector<int32_t> tail_word(s.vars.size(), -1);
    for (size_t i = 0; writes_back(s) && i < s.vars.size(); ++i) {
        const SlotRegister& var = s.vars[i];
        if (!var.stored) continue;
        bool known = var.from_entry || (stub.defined >> i & 1);
        int32_t at = word++;
        tail_word[i] = at;
        if (!write_back) continue;
        plan.stores.push_back({static_cast<int64_t>(var.slot), static_cast<int64_t>(var.kind), at,
                               known ? -1 : var.dirty_bit});
        if (!known && var.dirty_bit >= 0) plan.dirty_word = dirty_word;
    }
    int32_t used = shared_words(s);
    for (const StackEntry& entry : stub.stack) {
        JitExitPlan::Push push;
        push.kind = static_cast<int64_t>(entry.kind);
        // An entry that reads a variable the tail parks is pushed from there.
        int32_t parked_var = entry.var >= 0 ? tail_word[static_cast<size_t>(entry.var)] : -1;
        if (entry.var < 0 && entry.lazy) {
            push.constant = *entry.constant;
        } else if (parked_var >= 0 && entry.kind == s.vars[static_cast<size_t>(entry.var)].kind) {
            push.word = parked_var;
        } else {
            park_word(s, context_word(s, context_offset_parked() + 8 * used), entry);
            push.word = used++;
        }
        plan.pushes.push_back(push);
    }
    if (!s.exit_tail.isValid()) {
        s.exit_tail = s.cc.newLabel();
        s.exit_plan = s.cc.newIntPtr("plan");
    }
    s.cc.mov(s.exit_plan, asmjit::imm(reinterpret_cast<uint64_t>(&plan)));
    s.cc.jmp(s.exit_tail);
}

// The tail of the planned exits: the variables parked where the plans
// expect them, and the call that leaves.
void emit_exit_tail(TranslationState& s) {
    if (!s.exit_tail.isValid()) return;
    s.cc.bind(s.exit_tail);
    if (s.mode == UnitMode::Loop) s.cc.mov(context_word(s, context_offset_loop_trips()), s.trips);
    int32_t word = 0;
    bool any_dirty = false;
    for (size_t i = 0; writes_back(s) && i < s.vars.size(); ++i) {
        const SlotRegister& var = s.vars[i];
        if (!var.stored) continue;
        park_variable(s, context_word(s, context_offset_parked() + 8 * word++), var);
        any_dirty = any_dirty || var.dirty_bit >= 0;
    }
    if (any_dirty) s.cc.mov(context_word(s, context_offset_parked() + 8 * word_of_dirty(s)), s.dirty);
    leave_by_plan(s, s.exit_plan);
}

// Whether an exit goes by a plan: the parked words fit the context.
bool planned(const TranslationState& s, const ExitStub& stub) {
    return s.exit_plans && planned_words(s, stub) <= kJitParkedWords;
}

void hand_over(TranslationState& s, const ExitStub& stub, bool below_top, size_t pc, int64_t status) {
    bool write_back = stub.write_back && (s.mode == UnitMode::Function || s.mode == UnitMode::Loop);
    if (planned(s, stub)) {
        Leaving leaving{pc, status, below_top, stub.call_outcome};
        if (write_back || !writes_back(s))
            hand_over_by_plan(s, stub, leaving, write_back);
        else
            hand_over_alone(s, stub, leaving, write_back);
        return;
    }
    Parking parking{s};
    if (s.mode == UnitMode::Loop) s.cc.mov(context_word(s, context_offset_loop_trips()), s.trips);
    // Variables to store: the parked word, and the dirty bit to test (-1: none).
    struct Store {
        size_t slot;
        EntryKind kind;
        asmjit::Operand value;
        int dirty_bit;
    };
    std::vector<Store> stores;
    bool tests_dirty = false;
    for (size_t i = 0; write_back && i < s.vars.size(); ++i) {
        const SlotRegister& var = s.vars[i];
        if (!var.stored) continue;
        StoredWord stored = stored_word(s, stub, i);
        stores.push_back({var.slot, var.kind, parking.park(stored.word), stored.dirty_bit});
        tests_dirty = tests_dirty || stored.dirty_bit >= 0;
    }
    asmjit::Operand dirty = tests_dirty ? parking.park(s.dirty) : asmjit::Operand();
    std::vector<asmjit::Operand> words;
    for (const StackEntry& entry : stub.stack) words.push_back(park_entry(s, parking, entry));

    for (const Store& store : stores) {
        asmjit::Label skip = s.cc.newLabel();
        if (store.dirty_bit >= 0) {
            if (dirty.isMem())
                s.cc.bt(dirty.as<x86::Mem>(), asmjit::imm(store.dirty_bit));
            else
                s.cc.bt(dirty.as<x86::Gp>(), asmjit::imm(store.dirty_bit));
            s.cc.jnc(skip);
        }
        store_variable(s, store.slot, store.kind, parking.take(store.value));
        s.cc.bind(skip);
    }
    const void* push = below_top ? reinterpret_cast<const void*>(&jit_push_word_below_top)
                                 : reinterpret_cast<const void*>(&jit_push_word);
    std::optional<asmjit::Operand> first_callee;
    for (size_t i = 0; i < stub.stack.size(); ++i) {
        const StackEntry& entry = stub.stack[i];
        call_helper(s, push, {s.ctx, parking.take(words[i]), asmjit::imm(static_cast<int64_t>(entry.kind))}, nullptr);
        if (entry.kind == EntryKind::Callee && !first_callee) first_callee = words[i];
    }
    if (first_callee)
        call_helper(s, reinterpret_cast<const void*>(&jit_drop_callees), {s.ctx, parking.take(*first_callee)},
                    nullptr);
    s.cc.mov(context_word(s, context_offset_exit_pc()), asmjit::imm(static_cast<int64_t>(pc)));
    s.cc.mov(context_word(s, context_offset_exit_code()), 0);
    return_status(s, status);
}

}  // namespace

x86::Gp entry_value(TranslationState& s, const StackEntry& entry) {
    if (entry.var >= 0) {
        const SlotRegister& var = s.vars[static_cast<size_t>(entry.var)];
        if (var.kind != EntryKind::Float) return var.reg;
        x86::Gp reg = s.cc.newInt64();
        move_to_word(s, reg, var.vec);
        return reg;
    }
    if (entry.in_vec) {
        x86::Gp reg = s.cc.newInt64();
        move_to_word(s, reg, entry.vec);
        return reg;
    }
    if (!entry.lazy) return entry.reg;
    x86::Gp reg = s.cc.newInt64();
    if (*entry.constant == 0)
        s.cc.xor_(reg.r32(), reg.r32());
    else
        s.cc.mov(reg, asmjit::imm(*entry.constant));
    return reg;
}

void move_to_word(TranslationState& s, x86::Gp out, x86::Xmm in) {
    bool extracts = host_has_sse4_1();
    // Both forms take the vector operand in a register only.
    if (extracts) {
        s.cc.pextrq(out, in, asmjit::imm(0));
        return;
    }
    x86::Mem scratch = s.cc.newStack(8, 8);
    scratch.setSize(8);
    s.cc.movsd(scratch, in);
    s.cc.mov(out, scratch);
}

StackEntry new_entry(TranslationState& s, EntryKind kind) {
    StackEntry entry;
    entry.reg = s.cc.newInt64();
    entry.kind = kind;
    return entry;
}

StackEntry lazy_slot_entry(uint32_t slot) {
    StackEntry entry;
    entry.kind = EntryKind::Slot;
    entry.lazy = true;
    entry.constant = slot;
    return entry;
}

asmjit::Label side_exit(TranslationState& s, size_t pc, int64_t status) {
    if (frameless(s.mode)) return s.direct_fail;
    ExitStub stub;
    stub.label = s.cc.newLabel();
    stub.pc = s.exit_before ? s.exit_before->first : pc;
    stub.stack = s.exit_before ? s.exit_before->second : s.stack;
    stub.status = status;
    if (s.current_pc >= s.start && s.current_pc < s.end) stub.defined = s.defined_before[s.current_pc - s.start];
    s.exits.push_back(std::move(stub));
    return s.exits.back().label;
}

asmjit::Label learning_exit(TranslationState& s, size_t pc, const JitExitPlan::Learn& learn) {
    asmjit::Label exit = side_exit(s, pc);
    learn_at_exit(s, exit, learn);
    return exit;
}

void learn_at_exit(TranslationState& s, asmjit::Label exit, const JitExitPlan::Learn& learn) {
    for (auto stub = s.exits.rbegin(); stub != s.exits.rend(); ++stub)
        if (stub->label.id() == exit.id()) {
            stub->learn = learn;
            return;
        }
}

void exit_here(TranslationState& s, size_t pc) {
    s.cc.jmp(side_exit(s, pc));
    s.terminated = true;
}

void check_exit_code(TranslationState& s, asmjit::Label exit) {
    s.cc.cmp(context_word(s, context_offset_exit_code()), 0);
    s.cc.jne(exit);
}

namespace {

// The variable an overflowed operation changed in place, as it was.
void undo_in_place(TranslationState& s, const ExitStub& stub) {
    if (!stub.undo_var.isValid()) return;
    if (stub.undo_by.isImm()) {
        if (stub.undo_adds) s.cc.add(stub.undo_var, stub.undo_by.as<asmjit::Imm>());
        else s.cc.sub(stub.undo_var, stub.undo_by.as<asmjit::Imm>());
    } else if (stub.undo_adds) {
        s.cc.add(stub.undo_var, stub.undo_by.as<x86::Gp>());
    } else {
        s.cc.sub(stub.undo_var, stub.undo_by.as<x86::Gp>());
    }
}

}  // namespace

void emit_exit_stubs(TranslationState& s) {
    // Every planned exit asks for the words they share; the variables are
    // all known by now.
    s.exit_shared_words = shared_words(s);
    // Stubs add no further exits, so the list does not move under us.
    for (size_t i = 0; i < s.exits.size(); ++i) {
        const ExitStub& stub = s.exits[i];
        s.cc.bind(stub.label);
        undo_in_place(s, stub);
        // A planned exit after a call leaves one way or the other by the
        // exit code, read by the helper: one stub, not two.
        if (!stub.call_outcome || planned(s, stub)) {
            hand_over(s, stub, false, stub.pc, stub.status);
            continue;
        }
        asmjit::Label raised = s.cc.newLabel();
        s.cc.cmp(context_word(s, context_offset_exit_code()), asmjit::imm(kJitExitError));
        s.cc.je(raised);
        hand_over(s, stub, true, stub.pc + 1, kJitResume);
        s.cc.bind(raised);
        hand_over(s, stub, false, stub.pc, kJitRaise);
    }
    emit_exit_tail(s);
}

void emit_direct_fail(TranslationState& s) {
    // Every failed check of the direct entry lands here: the code is set
    // (a failure further down has set it already) and the calls unwind.
    s.cc.bind(s.direct_fail);
    asmjit::Label keep = s.cc.newLabel();
    s.cc.cmp(context_word(s, context_offset_exit_code()), 0);
    s.cc.jne(keep);
    s.cc.mov(context_word(s, context_offset_exit_code()), asmjit::imm(kJitExitNotWord));
    s.cc.bind(keep);
    return_status(s, 0);
}

namespace {

asmjit::InvokeNode* invoke_helper(TranslationState& s, const void* target, std::initializer_list<asmjit::Operand> args,
                                  const x86::Gp* result) {
    asmjit::FuncSignatureBuilder sig(asmjit::CallConvId::kHost);
    sig.setRet(result ? asmjit::TypeId::kInt64 : asmjit::TypeId::kVoid);
    for (size_t i = 0; i < args.size(); ++i) sig.addArg(asmjit::TypeId::kInt64);
    // Constants go into registers of our own first: the allocator would
    // make the same moves, but name each register it makes by a format.
    std::array<asmjit::Operand, 8> held;
    size_t i = 0;
    for (const asmjit::Operand& arg : args) {
        held[i] = arg;
        if (!arg.isReg() && i < held.size()) {
            x86::Gp word = s.cc.newInt64();
            s.cc.mov(word, arg.as<asmjit::Imm>());
            held[i] = word;
        }
        if (++i == held.size()) break;
    }
    asmjit::InvokeNode* node = nullptr;
    ++s.helper_calls;
    s.cc.invoke(&node, asmjit::imm(reinterpret_cast<uint64_t>(target)), sig);
    i = 0;
    for (const asmjit::Operand& arg : args) {
        const asmjit::Operand& use = i < held.size() ? held[i] : arg;
        if (use.isReg())
            node->setArg(i, use.as<asmjit::BaseReg>());
        else
            node->setArg(i, use.as<asmjit::Imm>());
        ++i;
    }
    if (result) node->setRet(0, *result);
    return node;
}

}  // namespace

namespace {

// A call of three constant arguments or more through a packed call's
// stub (packed_calls.hpp), or of two on a cold path (cold_calls.hpp, when
// `cold`): the register arguments, then the record; null (nothing
// emitted) where it has no stub. The stub costs the call a few moves, so
// a call that may run often saves more than one register to pay them.
asmjit::InvokeNode* invoke_packed(TranslationState& s, const void* address,
                                  std::initializer_list<asmjit::Operand> args, const x86::Gp* result, bool cold) {
    if (args.size() > kPackedCallArgs) return nullptr;
    uint32_t mask = 0;
    std::vector<int64_t> constants;
    size_t i = 0;
    for (const asmjit::Operand& arg : args) {
        if (!arg.isReg()) {
            mask |= uint32_t{1} << i;
            constants.push_back(arg.as<asmjit::Imm>().value());
        }
        ++i;
    }
    if (constants.size() < (cold ? 2 : 3)) return nullptr;
    if (!s.module) return nullptr;
    const void* stub = cold ? jit_cold_packed_stub(*s.module, address, args.size(), mask)
                            : jit_packed_call_stub(*s.module, args.size(), mask);
    const int64_t* record = stub ? jit_packed_call_record(address, constants) : nullptr;
    if (!record) return nullptr;
    std::array<asmjit::Operand, kPackedCallArgs> packed;
    size_t used = 0;
    for (const asmjit::Operand& arg : args)
        if (arg.isReg()) packed[used++] = arg;
    packed[used++] = asmjit::imm(reinterpret_cast<uint64_t>(record));
    switch (used) {
        case 1: return invoke_helper(s, stub, {packed[0]}, result);
        case 2: return invoke_helper(s, stub, {packed[0], packed[1]}, result);
        case 3: return invoke_helper(s, stub, {packed[0], packed[1], packed[2]}, result);
        case 4: return invoke_helper(s, stub, {packed[0], packed[1], packed[2], packed[3]}, result);
        case 5: return invoke_helper(s, stub, {packed[0], packed[1], packed[2], packed[3], packed[4]}, result);
        default: return nullptr;
    }
}

// A cold stub's call changes only the result's register (rax, id 0).
void keeps_registers(asmjit::InvokeNode* node) {
    node->detail()._callConv.setPreservedRegs(asmjit::RegGroup::kGp, 0xFFFEu);
    node->detail()._callConv.setPreservedRegs(asmjit::RegGroup::kVec, 0xFFFFu);
}

}  // namespace

void call_helper(TranslationState& s, const void* address, std::initializer_list<asmjit::Operand> args,
                 const x86::Gp* result) {
    if (!invoke_packed(s, address, args, result, false)) invoke_helper(s, address, args, result);
    jit_arrays_after_call(s, address);
    after_helper_call(s, address);
}

void call_cold_helper(TranslationState& s, const void* address, std::initializer_list<asmjit::Operand> args,
                      const x86::Gp* result) {
    if (asmjit::InvokeNode* node = invoke_packed(s, address, args, result, true)) {
        keeps_registers(node);
        jit_arrays_after_call(s, address);
        after_helper_call(s, address);
        return;
    }
    const void* stub = s.module ? jit_cold_stub(*s.module, address, args.size()) : nullptr;
    if (!stub) {
        call_helper(s, address, args, result);
        return;
    }
    keeps_registers(invoke_helper(s, stub, args, result));
    jit_arrays_after_call(s, address);
    after_helper_call(s, address);
}

asmjit::FuncSignatureBuilder direct_body_signature() {
    asmjit::FuncSignatureBuilder sig(asmjit::CallConvId::kHost);
    sig.setRet(asmjit::TypeId::kInt64);
    sig.addArg(asmjit::TypeId::kIntPtr);
    sig.addArg(asmjit::TypeId::kInt64);
    sig.addArg(asmjit::TypeId::kInt64);
    return sig;
}

void preserve_no_registers(asmjit::FuncDetail& detail) {
    for (asmjit::RegGroup group : {asmjit::RegGroup::kGp, asmjit::RegGroup::kVec})
        detail._callConv.setPreservedRegs(group, 0);
}

void return_status(TranslationState& s, int64_t status) {
    x86::Gp out = s.cc.newInt64();
    if (status == 0)
        s.cc.xor_(out.r32(), out.r32());
    else
        s.cc.mov(out, asmjit::imm(status));
    s.cc.ret(out);
}

namespace {

bool can_inherit(const BlockState& block, size_t pc, size_t target, bool fallthrough) {
    return !block.reached && block.predecessors == 1 && (fallthrough || target > pc);
}

// A jump back to the loop header `target`: the code goes round.
void note_round(TranslationState& s, size_t target) {
    s.goes_round = true;
    s.round_headers.insert(target);
}

void inherit(TranslationState& s, BlockState& block, const std::optional<StackEntry>& condition) {
    block.reached = true;
    block.inherited = true;
    block.label = s.cc.newLabel();
    block.entries = s.stack;
    if (condition) block.entries.back() = *condition;
    for (const StackEntry& entry : block.entries) block.kinds.push_back(entry.kind);
}

}  // namespace

std::optional<asmjit::Label> direct_target(TranslationState& s, size_t pc, size_t target) {
    if (!in_region(s, target)) return side_exit(s, target, s.mode == UnitMode::Loop ? kJitDone : kJitResume);
    if (!jit_places_fit_block(s, target) || !jit_arrays_fit_block(s, pc, target)) return std::nullopt;
    BlockState& block = s.blocks[target];
    if (can_inherit(block, pc, target, false)) {
        inherit(s, block, std::nullopt);
        jit_places_into_block(s, target);
        jit_arrays_into_block(s, pc, target);
        return block.label;
    }
    if (block.reached && !block.inherited && block.params.empty()) {
        if (target <= pc) note_round(s, target);
        jit_places_into_block(s, target);
        jit_arrays_into_block(s, pc, target);
        return block.label;
    }
    return std::nullopt;
}

bool in_region(const TranslationState& s, size_t target) { return target >= s.start && target < s.end; }

bool block_accepts(const TranslationState& s, size_t target) {
    if (!in_region(s, target)) return !frameless(s.mode);
    auto it = s.blocks.find(target);
    if (it == s.blocks.end() || !it->second.reached) return true;
    const BlockState& block = it->second;
    if (block.kinds.size() != s.stack.size()) return false;
    for (size_t i = 0; i < s.stack.size(); ++i)
        if (block.kinds[i] != s.stack[i].kind || s.stack[i].self_callee) return false;
    return true;
}

void jump_to(TranslationState& s, size_t pc, size_t target, bool fallthrough,
             const std::optional<StackEntry>& condition) {
    auto& cc = s.cc;
    if (!block_accepts(s, target)) {
        cc.jmp(side_exit(s, fallthrough ? target : pc));
        return;
    }
    if (!in_region(s, target)) {
        // Leaving the region: a loop goes on in the VM after its exit
        // target; other units only leave it where the VM must go on.
        cc.jmp(side_exit(s, target, s.mode == UnitMode::Loop ? kJitDone : kJitResume));
        return;
    }
    jit_places_into_block(s, target);
    BlockState& block = s.blocks[target];
    if (!fallthrough && target <= pc) note_round(s, target);
    if (can_inherit(block, pc, target, fallthrough)) {
        inherit(s, block, condition);
        jit_arrays_into_block(s, pc, target);
        if (!fallthrough) cc.jmp(block.label);
        return;
    }
    if (!block.reached) {
        block.reached = true;
        block.label = cc.newLabel();
        for (const StackEntry& entry : s.stack) {
            block.params.push_back(cc.newInt64());
            block.kinds.push_back(entry.kind);
        }
    }
    std::vector<x86::Gp> sources;
    for (const StackEntry& entry : s.stack) sources.push_back(entry_value(s, entry));
    bool overlap = false;
    for (size_t i = 0; i < sources.size(); ++i)
        for (size_t j = 0; j < block.params.size(); ++j)
            if (i != j && sources[i].id() == block.params[j].id()) overlap = true;
    if (overlap) {
        for (x86::Gp& source : sources) {
            x86::Gp copy = cc.newInt64();
            cc.mov(copy, source);
            source = copy;
        }
    }
    for (size_t i = 0; i < sources.size(); ++i)
        if (sources[i].id() != block.params[i].id()) cc.mov(block.params[i], sources[i]);
    jit_arrays_into_block(s, pc, target);
    if (!fallthrough) cc.jmp(block.label);
}

}  // namespace zorv
