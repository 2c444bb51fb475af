// Elements that are no words (an array's rows, its structs, a text's
// characters) moved between an array in a frame slot and another frame
// slot, or another element, as the VM moves them: `row = a[i]`, `c = s[i]`,
// `a[i] = row`, `a[i] = a[j]`, and `len(a[i])`; and an array literal of
// words stored into such a slot (`row = []`), returned by a function unit
// (`return [x, y]`) or walked by a `for` loop (`for c in [a, b]`). One
// helper call each does the VM's own index read and write, or builds the
// literal as MakeArray does; whatever it refuses leaves before the run,
// nothing changed.

#include "jit/helpers.hpp"
#include "jit/inline_builtins.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// The key load at `pc + 1`, IndexSetInPlace of a mutable slot, Pop.
bool writes_element(const TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    return fusable_run(s, pc, 3) && int_key_load(s, code[pc + 1]) && code[pc + 2].op == O::IndexSetInPlace &&
           mutable_slot_binding(s.chunk, code[pc + 2].a) && code[pc + 3].op == O::Pop;
}

// Whether the array a sample slot holds starts with an object: its
// elements are moved by the helpers rather than read as words.
bool holds_object_elements(const TranslationState& s, uint32_t slot) {
    const Value* array = slot_sample(s, slot);
    return array && array->is(ValueTag::Array) && !array->items().empty() && array->items().front().has_object();
}

StackEntry translated_key(TranslationState& s, size_t pc) {
    (void)translate_instruction(s, pc);
    StackEntry key = s.stack.back();
    s.stack.pop_back();
    return key;
}

// `row = a[i]`: the key on the stack.
void element_into_slot(TranslationState& s, size_t pc, const Instruction& ins) {
    asmjit::Label exit = side_exit(s, pc);
    StackEntry key = s.stack.back();
    s.stack.pop_back();
    x86::Gp done = s.cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_element_to_slot),
                {s.ctx, asmjit::imm(ins.a), entry_value(s, key), asmjit::imm(s.chunk.instructions[pc + 1].a)}, &done);
    check_exit_code(s, exit);
    s.fused = 2;
}

// `a[j] = b[i]`: the key i on the stack.
void element_into_element(TranslationState& s, size_t pc, const Instruction& ins) {
    asmjit::Label exit = side_exit(s, pc);
    StackEntry from_key = s.stack.back();
    s.stack.pop_back();
    x86::Gp from_reg = entry_value(s, from_key);
    StackEntry to_key = translated_key(s, pc + 1);
    x86::Gp done = s.cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_element_to_element),
                {s.ctx, asmjit::imm(ins.a), from_reg, asmjit::imm(s.chunk.instructions[pc + 2].a),
                 entry_value(s, to_key)},
                &done);
    check_exit_code(s, exit);
    s.fused = 3;
}

// `len(a[i])`: the key on the stack, once `len` is checked to be the builtin.
bool element_len(TranslationState& s, size_t pc, const Instruction& ins) {
    const Instruction& load = s.chunk.instructions[pc + 1];
    asmjit::Label exit = side_exit(s, pc);
    if (!emit_builtin_check(s, s.chunk.names[load.a]->text, load.op == O::LoadGlobal, exit)) {
        s.exits.pop_back();
        return false;
    }
    StackEntry key = s.stack.back();
    s.stack.pop_back();
    StackEntry out = new_entry(s, EntryKind::Int);
    call_helper(s, reinterpret_cast<const void*>(&jit_element_len), {s.ctx, asmjit::imm(ins.a), entry_value(s, key)},
                &out.reg);
    check_exit_code(s, exit);
    s.stack.push_back(out);
    s.fused = 2;
    return true;
}

// Whether a slot holds an array somewhere in the chunk: it is indexed in
// place or pushed onto, so the unit keeps it in the frame.
bool used_as_array(const BytecodeChunk& chunk, uint32_t slot) {
    const auto& code = chunk.instructions;
    for (size_t pc = 0; pc < code.size(); ++pc) {
        bool indexed = code[pc].op == O::IndexGetInPlace || code[pc].op == O::IndexSetInPlace;
        bool pushed = jit_push_into_slot_at(chunk, pc) || jit_push_expression_end(chunk, pc) ||
                      jit_push_element_at(chunk, pc) ||
                      (code[pc].op == O::LoadLocal && jit_struct_pushed_at(chunk, pc));
        if ((indexed || pushed) && code[pc].a == slot) return true;
    }
    return false;
}

}  // namespace

std::optional<uint32_t> jit_slot_store_at(const BytecodeChunk& chunk, size_t at) {
    const auto& code = chunk.instructions;
    if (at + 1 >= code.size() || code[at + 1].op != O::Pop) return std::nullopt;
    const Instruction& store = code[at];
    bool stores = store.op == O::DefineLocal || (store.op == O::StoreLocal && mutable_slot_binding(chunk, store.a));
    if (!stores) return std::nullopt;
    return store.a;
}

bool jit_stores_into_slot(const BytecodeChunk& chunk, size_t pc) {
    return jit_slot_store_at(chunk, pc + 1).has_value();
}

namespace {

// `MakeArray; Return`: a function's small tuple of words (`return [x, y]`).
bool literal_returned(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    return pc + 1 < code.size() && code[pc].op == O::MakeArray && code[pc].a <= 32 && code[pc + 1].op == O::Return;
}

// The returned literal of a function unit: the helper holds it as the
// unit's return, and the unit ends as a return does.
void translate_returned_array(TranslationState& s, size_t pc, size_t count) {
    asmjit::Label exit = side_exit(s, pc);
    SpilledArguments items = spill_call_arguments(s, s.stack.size() - count, count);
    x86::Gp done = s.cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_new_array_return),
                {s.ctx, items.address, asmjit::imm(count), asmjit::imm(items.kinds)}, &done);
    check_exit_code(s, exit);
    return_status(s, kJitDone);
    s.terminated = true;
    s.fused = 1;
}

// `for x in [a, b, c]`: the literal, the iterable builtin's load and
// Call(1), then the store of the loop's own slot and Pop.
bool literal_iterated(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    if (pc + 4 >= code.size() || code[pc].op != O::MakeArray || code[pc].a > 32) return false;
    const Instruction& load = code[pc + 1];
    bool named = (load.op == O::LoadVar || load.op == O::LoadGlobal) && load.a < chunk.names.size() &&
                 chunk.names[load.a]->text == kForIterableName;
    return named && code[pc + 2].op == O::Call && code[pc + 2].a == 1 && jit_slot_store_at(chunk, pc + 3);
}

// The builtin gives an array back as it is: once its name is checked to
// mean it still, the literal goes straight into the loop's slot. Anything
// else leaves before the literal, nothing changed.
bool translate_iterated_array(TranslationState& s, size_t pc, size_t count) {
    const auto& code = s.chunk.instructions;
    const Instruction& load = code[pc + 1];
    uint32_t to = code[pc + 3].a;
    if (!fusable_run(s, pc, 4) || !top_scalars(s, count) || s.var_of_slot.count(to)) return false;
    asmjit::Label exit = side_exit(s, pc);
    if (!emit_builtin_check(s, s.chunk.names[load.a]->text, load.op == O::LoadGlobal, exit)) {
        s.exits.pop_back();
        return false;
    }
    SpilledArguments items = spill_call_arguments(s, s.stack.size() - count, count);
    x86::Gp done = s.cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_new_array_slot),
                {s.ctx, items.address, asmjit::imm(count), asmjit::imm(items.kinds), asmjit::imm(to)}, &done);
    check_exit_code(s, exit);
    s.fused = 4;
    return true;
}

}  // namespace

bool jit_iterated_array_at(const BytecodeChunk& chunk, size_t pc) { return literal_iterated(chunk, pc); }

namespace {

// `a = push(a, [x, y])`: the literal ends the value a push expression
// computes (translate_variables.cpp's push_into_slot makes both).
bool literal_pushed(const BytecodeChunk& chunk, size_t pc) {
    if (pc >= chunk.instructions.size() || chunk.instructions[pc].op != O::MakeArray) return false;
    for (size_t back = 1; back <= kLongestPushExpression && back <= pc; ++back)
        if (jit_push_expression_end(chunk, pc - back) == pc + 1) return true;
    return false;
}

}  // namespace

bool jit_new_array_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    if (literal_returned(chunk, pc) || literal_iterated(chunk, pc) || literal_pushed(chunk, pc)) return true;
    if (pc < code.size() && code[pc].op == O::MakeArray && jit_destructured_items(chunk, pc) > 0) return true;
    return pc < code.size() && code[pc].op == O::MakeArray && code[pc].a <= 32 && jit_stores_into_slot(chunk, pc) &&
           used_as_array(chunk, code[pc + 1].a);
}

void translate_new_array(TranslationState& s, size_t pc, const Instruction& ins) {
    const auto& code = s.chunk.instructions;
    size_t count = ins.a;
    if (s.mode == UnitMode::Function && literal_returned(s.chunk, pc) && fusable_run(s, pc, 1) &&
        top_scalars(s, count)) {
        translate_returned_array(s, pc, count);
        return;
    }
    bool frame_unit = !frameless(s.mode) && s.mode != UnitMode::Script;
    if (frame_unit && literal_iterated(s.chunk, pc) && translate_iterated_array(s, pc, count)) return;
    if (translate_literal_destructuring(s, pc)) return;
    if (frameless(s.mode) || s.mode == UnitMode::Script || !jit_stores_into_slot(s.chunk, pc) || !fusable_run(s, pc, 2) ||
        !top_scalars(s, count) || s.var_of_slot.count(code[pc + 1].a)) {
        exit_here(s, pc);
        return;
    }
    asmjit::Label exit = side_exit(s, pc);
    SpilledArguments items = spill_call_arguments(s, s.stack.size() - count, count);
    x86::Gp done = s.cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_new_array_slot),
                {s.ctx, items.address, asmjit::imm(count), asmjit::imm(items.kinds), asmjit::imm(code[pc + 1].a)},
                &done);
    check_exit_code(s, exit);
    s.fused = 2;
}

// Whether a sample slot holds a text: its characters are texts too.
bool holds_text(const TranslationState& s, uint32_t slot) {
    const Value* text = slot_sample(s, slot);
    return text && text->is(ValueTag::Str);
}

void plan_element_slots(const TranslationState& s, std::set<size_t>& containers) {
    const auto& code = s.chunk.instructions;
    for (size_t pc = s.start; pc < s.end && !frameless(s.mode); ++pc)
        if (code[pc].op == O::IndexGetInPlace && jit_stores_into_slot(s.chunk, pc) &&
            (holds_object_elements(s, code[pc].a) || holds_text(s, code[pc].a)))
            containers.insert(code[pc + 1].a);
}

bool translate_element_move(TranslationState& s, size_t pc, const Instruction& ins) {
    if (frameless(s.mode) || s.mode == UnitMode::Script) return false;
    const auto& code = s.chunk.instructions;
    if (fusable_run(s, pc, 2) && jit_stores_into_slot(s.chunk, pc) && !s.var_of_slot.count(code[pc + 1].a)) {
        element_into_slot(s, pc, ins);
        return true;
    }
    if (holds_object_elements(s, ins.a) && writes_element(s, pc)) {
        element_into_element(s, pc, ins);
        return true;
    }
    return fusable_run(s, pc, 2) && jit_loads_len(s.chunk, code[pc + 1]) && code[pc + 2].op == O::Call &&
           code[pc + 2].a == 1 && element_len(s, pc, ins);
}

bool translate_slot_into_element(TranslationState& s, size_t pc) {
    if (frameless(s.mode) || s.mode == UnitMode::Script || !writes_element(s, pc)) return false;
    const auto& code = s.chunk.instructions;
    asmjit::Label exit = side_exit(s, pc);
    StackEntry key = translated_key(s, pc + 1);
    x86::Gp done = s.cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_slot_to_element),
                {s.ctx, asmjit::imm(code[pc].a), asmjit::imm(code[pc + 2].a), entry_value(s, key)}, &done);
    check_exit_code(s, exit);
    s.fused = 3;
    return true;
}

}  // namespace zorv
