// Calls of a global function whose result is placed as a Value
// (global_call_values.hpp): `a = f(x)` into a frame slot and `a[i] = f(x)`
// into an element of a frame slot's array in a loop unit, `return f(x)`
// from a function unit, and the parts of `let [a, b] = f(x)` into the
// names' registers. The load, the Call and what takes the result are one
// helper call, so a callee that builds an array or a struct costs no side
// exit; a result the helper cannot place waits on the VM stack and the VM
// goes on after the Call.
#include "jit/global_call_values.hpp"
#include "jit/helpers.hpp"
#include "jit/payoff.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// Where the result of the Call at `call` goes.
enum class Placing : uint8_t { None, Slot, Element, Return, Items };

// The number of instructions past the Call each placing takes in.
size_t placing_length(const BytecodeChunk& chunk, size_t call, Placing placing) {
    switch (placing) {
        case Placing::Slot: return 2;
        case Placing::Element: return 3;
        case Placing::Return: return 1;
        case Placing::Items: return kItemBindLength * jit_destructured_items(chunk, call) + 1;
        default: return 0;
    }
}

// Words or borrowed frame slots only, as a fused global call takes.
bool word_arguments(const TranslationState& s, size_t count) {
    if (s.stack.size() < count) return false;
    for (size_t i = s.stack.size() - count; i < s.stack.size(); ++i)
        if (!scalar_kind(s.stack[i].kind) && s.stack[i].kind != EntryKind::Slot) return false;
    return true;
}

// A slot that stays in the frame (no register holds it) and that the store
// may give a value: any binding's definition, or a mutable one's assignment.
bool frame_target(const TranslationState& s, const Instruction& store) {
    bool may = store.op == O::DefineLocal || mutable_slot_binding(s.chunk, store.a);
    return may && jit_in_frame_slot(s, store.a);
}

// Whether the Call at `call` enters compiled code on the caller's context:
// a callee that runs compiled. Any other callee runs nested in the VM,
// which costs more than the VM's own call, so a loop that would leave
// after it goes back to the VM instead.
bool enters_compiled(const TranslationState& s, size_t call) {
    if (!s.callee_lookup || !s.callee_compiled) return false;
    ChunkRef callee = jit_named_callee(s.chunk, call, *s.callee_lookup);
    return callee && (*s.callee_compiled)(*callee);
}

// A slot or an element takes the result in loop units, and in a function
// unit's loops when the callee loops itself. Otherwise a function unit
// leaves at such a call, and the VM runs the rest of its run:
// its calls of compiled callees cost less than compiled code's, and a
// recursive one (storage's tree builder) costs the VM's own call rather
// than twice that, which is worth more than the rest of the body compiled.
Placing placing_at(TranslationState& s, size_t call) {
    const auto& code = s.chunk.instructions;
    const Instruction& next = code[call + 1];
    // A return leaves either way: the call is the one the VM would make.
    if (s.mode == UnitMode::Function && next.op == O::Return && !s.blocks.count(call + 1)) return Placing::Return;
    // A destructured result: leaving would also cost the VM's binds.
    if (jit_parts_bind_registers(s, call)) return Placing::Items;
    // Except before a function unit's loops, which leaving would lose too.
    bool in_loops = s.mode == UnitMode::Loop ? enters_compiled(s, call) : jit_calls_looping_callee(s, call);
    if (!jit_before_loop(s, call) && !in_loops) return Placing::None;
    if (fusable_run(s, call, 2) && code[call + 2].op == O::Pop) {
        bool store = next.op == O::DefineLocal || next.op == O::StoreLocal;
        if (store && frame_target(s, next)) return Placing::Slot;
    }
    if (fusable_run(s, call, 3) && int_key_load(s, next) && code[call + 2].op == O::IndexSetInPlace &&
        code[call + 3].op == O::Pop && mutable_slot_binding(s.chunk, code[call + 2].a) &&
        jit_in_frame_slot(s, code[call + 2].a))
        return Placing::Element;
    return Placing::None;
}

// The key `a[k] = ...` loads at `pc`, as its own translation makes it.
StackEntry translated_key(TranslationState& s, size_t pc) {
    (void)translate_instruction(s, pc);
    StackEntry key = s.stack.back();
    s.stack.pop_back();
    return key;
}

}  // namespace

bool emit_global_call_value(TranslationState& s, size_t pc, const Instruction& load) {
    if (frameless(s.mode) || s.mode == UnitMode::Script || !fusable_run(s, pc, 1)) return false;
    size_t call = pc + 1;
    const Instruction& ins = s.chunk.instructions[call];
    if (ins.op != O::Call || ins.a > 32 || !word_arguments(s, ins.a) || call + 1 >= s.end) return false;
    Placing placing = placing_at(s, call);
    std::vector<EntryKind> part_kinds;
    const int64_t* plan = nullptr;
    if (placing == Placing::Items) {
        plan = jit_parts_plan(s, call, part_kinds, reinterpret_cast<const void*>(&jit_call_global_into_items));
        if (!plan) placing = Placing::None;
    }
    if (placing == Placing::None) return false;
    auto& cc = s.cc;
    size_t argc = ins.a;
    // An unresolved name goes back to the load, the arguments still on the stack.
    asmjit::Label reload = side_exit(s, pc);
    SpilledArguments args = spill_call_arguments(s, s.stack.size() - argc, argc);
    asmjit::Label outcome = call_outcome_exit(s, call);
    asmjit::Imm name = asmjit::imm(reinterpret_cast<uint64_t>(&s.chunk.names[load.a]->text));
    asmjit::Imm global_only = asmjit::imm(load.op == O::LoadGlobal ? 1 : 0);
    asmjit::Imm count = asmjit::imm(static_cast<int64_t>(argc));
    asmjit::Imm kinds = asmjit::imm(args.kinds);
    x86::Gp done = cc.newInt64();
    x86::Mem parts;
    if (placing == Placing::Items)
        parts = cc.newStack(static_cast<uint32_t>(8 * part_kinds.size()), 8);
    if (placing == Placing::Slot) {
        asmjit::Imm slot = asmjit::imm(static_cast<int64_t>(s.chunk.instructions[call + 1].a));
        call_helper(s, reinterpret_cast<const void*>(&jit_call_global_into_slot),
                    {s.ctx, name, asmjit::imm(load.a), global_only, count, args.address, kinds, slot}, &done);
    } else if (placing == Placing::Element) {
        StackEntry key = translated_key(s, call + 1);
        asmjit::Imm slot = asmjit::imm(static_cast<int64_t>(s.chunk.instructions[call + 2].a));
        call_helper(s, reinterpret_cast<const void*>(&jit_call_global_into_element),
                    {s.ctx, name, asmjit::imm(load.a), global_only, count, args.address, kinds, slot,
                     entry_value(s, key)},
                    &done);
    } else if (placing == Placing::Items) {
        x86::Gp out_address = cc.newIntPtr();
        cc.lea(out_address, parts);
        call_helper(s, reinterpret_cast<const void*>(&jit_call_global_into_items),
                    {s.ctx, name, asmjit::imm(load.a), global_only, count, args.address, kinds,
                     asmjit::imm(reinterpret_cast<uint64_t>(plan)), out_address},
                    &done);
    } else {
        call_helper(s, reinterpret_cast<const void*>(&jit_call_global_return),
                    {s.ctx, name, asmjit::imm(load.a), global_only, count, args.address, kinds}, &done);
    }
    // The callee may have rebound any name.
    forget_builtin_checks(s);
    asmjit::Label placed = cc.newLabel();
    cc.cmp(context_word(s, context_offset_exit_code()), 0);
    cc.je(placed);
    cc.test(done, done);
    cc.jz(outcome);
    cc.jmp(reload);
    cc.bind(placed);
    if (placing == Placing::Items) jit_bind_parts(s, call, part_kinds, parts);
    s.fused = 1 + placing_length(s.chunk, call, placing);
    if (placing == Placing::Return) {
        s.terminated = true;
        return_status(s, kJitDone);
    }
    return true;
}

}  // namespace zorv
