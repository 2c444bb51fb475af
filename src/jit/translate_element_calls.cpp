// Method calls on struct elements of an array in a frame slot, and struct
// elements as method arguments: `a[i].m(x)`, `a[i] = a[i].m(x)` and
// `r.m(a[i])`. An element a call takes as an argument is borrowed where
// it lies (its Value's address, a Place entry, copied at an exit or by the
// call), the callee `a[i].m` is found by the VM's FieldGet rules and held
// for the call, and a result stored back as `a[k]` is written there by the
// helper that makes the call. Anything the helpers do not take leaves
// before the element's read, or after the call with its result on the VM
// stack, so the VM goes on from there.
#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// Runs longer than this between the read and its call are left alone.
constexpr size_t kMostScanned = 24;

// Whether the Call at `pc` calls a method read from a slot's struct or
// from an element: `LoadLocal r` or `IndexGetInPlace a`, FieldGet m, Call.
bool any_method_call_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    return method_call_at(chunk, pc) ||
           (pc >= 2 && code[pc].op == O::Call && code[pc - 1].op == O::FieldGet &&
            code[pc - 2].op == O::IndexGetInPlace);
}

// Whether the value the instruction at `pc` pushes is next taken as an
// argument of a method call in the same block, past only loads, reads and
// arithmetic above it: no call between, so nothing moves the element.
bool taken_by_method_call(const TranslationState& s, size_t pc) {
    std::optional<size_t> call = jit_call_taking(s, pc, kMostScanned, false);
    return call && any_method_call_at(s.chunk, *call);
}

// The Value of frame slot `slot`, or a jump to `exit` past the frame.
x86::Gp slot_place(TranslationState& s, uint32_t slot, asmjit::Label exit) {
    StackEntry held;
    held.kind = EntryKind::Slot;
    held.constant = slot;
    return slot_entry_address(s, held, exit);
}

}  // namespace

bool element_method_load(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (!framed(s.mode) || !fusable_run(s, pc, 2) || code[pc + 1].op != O::FieldGet ||
        code[pc + 2].op != O::Call)
        return false;
    if (emit_element_method_leaf_load(s, pc)) return true;
    uint32_t slot = code[pc].a;
    uint32_t name = code[pc + 1].a;
    JitFieldSite* site = field_site(s, pc + 1);
    if (!site || name >= s.chunk.names.size() || !jit_in_frame_slot(s, slot)) return false;
    // With no sample to guess a leaf by, the read keeps the first struct it meets.
    if (!slot_sample(s, slot) && !site->receiver.is(ValueTag::Null)) site->wants_receiver = false;
    else if (!slot_sample(s, slot)) site->wants_receiver = true;
    // Before the read, the key still on the stack.
    asmjit::Label exit = side_exit(s, pc);
    x86::Gp key = entry_value(s, s.stack.back());
    s.stack.pop_back();
    push_loaded_method(s, reinterpret_cast<const void*>(&jit_load_element_method),
                       {s.ctx, asmjit::imm(slot), key, asmjit::imm(reinterpret_cast<uint64_t>(&s.chunk.names[name])),
                        asmjit::imm(reinterpret_cast<uint64_t>(site))},
                       exit);
    return true;
}

bool element_entry_load(TranslationState& s, size_t pc) {
    uint32_t slot = s.chunk.instructions[pc].a;
    if (!framed(s.mode) || !jit_inline_arrays(s) || !jit_in_frame_slot(s, slot) ||
        !taken_by_method_call(s, pc))
        return false;
    asmjit::Label exit = side_exit(s, pc);
    x86::Gp key = entry_value(s, s.stack.back());
    x86::Gp place = slot_place(s, slot, exit);
    x86::Gp element = jit_array_element(s, place, key, false, exit);
    s.stack.pop_back();
    StackEntry borrowed;
    borrowed.kind = EntryKind::Place;
    borrowed.reg = element;
    borrowed.element_of = static_cast<int>(slot);
    s.stack.push_back(borrowed);
    return true;
}

bool call_into_element(TranslationState& s, size_t pc, const StackEntry& callee, SpilledArguments args) {
    const auto& code = s.chunk.instructions;
    if (!framed(s.mode) || !any_method_call_at(s.chunk, pc) || !fusable_run(s, pc, 3)) return false;
    const Instruction& key_load = code[pc + 1];
    const Instruction& store = code[pc + 2];
    if (!int_key_load(s, key_load) || store.op != O::IndexSetInPlace || code[pc + 3].op != O::Pop) return false;
    if (!mutable_slot_binding(s.chunk, store.a) || !jit_in_frame_slot(s, store.a)) return false;
    asmjit::Label outcome = call_outcome_exit(s, pc);
    if (!translate_instruction(s, pc + 1).ok() || s.stack.empty() || s.stack.back().kind != EntryKind::Int) return false;
    x86::Gp key = entry_value(s, s.stack.back());
    s.stack.pop_back();
    x86::Gp stored = s.cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_call_into_element),
                {s.ctx, entry_value(s, callee), asmjit::imm(static_cast<int64_t>(code[pc].a)), args.address,
                 asmjit::imm(args.kinds), asmjit::imm(static_cast<int64_t>(store.a)), key},
                &stored);
    // The callee may have rebound any name.
    forget_builtin_checks(s);
    check_exit_code(s, outcome);
    s.fused = 3;
    return true;
}

}  // namespace zorv
