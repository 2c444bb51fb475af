// Words read from frame slots (frame_words.hpp).
#include "jit/frame_words.hpp"
#include "jit/site_kinds.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// Whether the value a store at `pc` takes may be null or a word alike.
bool nullable_store(const BytecodeChunk& chunk, size_t pc) {
    if (pc == 0) return false;
    const Instruction& made = chunk.instructions[pc - 1];
    bool null = made.op == O::LoadConst && made.a < chunk.constants.size() &&
                chunk.constants[made.a].kind() == Constant::Kind::None;
    return null || made.op == O::IndexGetInPlace || made.op == O::LoadLocal;
}

// The slots compared with null whose every store may give null or a word.
std::set<size_t> find_nullable_slots(const TranslationState& s) {
    const auto& code = s.chunk.instructions;
    std::set<size_t> tested;
    for (size_t pc = s.start; pc < s.end; ++pc)
        if (jit_slot_null_test_at(s.chunk, pc)) tested.insert(code[pc].a);
    for (size_t pc = s.start; pc < s.end && !tested.empty(); ++pc) {
        bool store = code[pc].op == O::StoreLocal || code[pc].op == O::DefineLocal;
        if (store && tested.count(code[pc].a) && !nullable_store(s.chunk, pc)) tested.erase(code[pc].a);
    }
    return tested;
}

// Every load and store of the region asks: found once per translation.
const std::set<size_t>& nullable_slots(const TranslationState& s) {
    if (!s.nullable_slots) s.nullable_slots = find_nullable_slots(s);
    return *s.nullable_slots;
}

}  // namespace

bool jit_frame_word_slot(const TranslationState& s, size_t slot) { return nullable_slots(s).count(slot) > 0; }

void plan_nullable_slots(const TranslationState& s, std::set<size_t>& containers) {
    if (frameless(s.mode) || s.mode == UnitMode::Script) return;
    const std::set<size_t>& nullable = nullable_slots(s);
    containers.insert(nullable.begin(), nullable.end());
}

bool frame_word_load(TranslationState& s, size_t pc) {
    uint32_t slot = s.chunk.instructions[pc].a;
    if (!jit_in_frame_slot(s, slot) || !nullable_slots(s).count(slot)) return false;
    auto& cc = s.cc;
    asmjit::Label exit = side_exit(s, pc);
    // A sample that is no word (null before the first store) guesses nothing.
    const Value* sample = slot_sample(s, slot);
    if (sample && jit_word_kind_of(*sample) == kSiteMixed) sample = nullptr;
    EntryKind kind = site_kind(s, pc, sample);
    StackEntry out = new_entry(s, kind);
    asmjit::Label slow = cc.newLabel();
    asmjit::Label done = cc.newLabel();
    cc.cmp(context_word(s, context_offset_local_slot_count()), asmjit::imm(slot));
    cc.jbe(exit);
    x86::Gp slots = cc.newInt64("slots");
    cc.mov(slots, context_word(s, context_offset_local_slots()));
    auto at = static_cast<int32_t>(slot * sizeof(Value));
    cc.cmp(x86::byte_ptr(slots, at), asmjit::imm(jit_tag_of(kind)));
    cc.jne(slow);
    cc.mov(out.reg, x86::qword_ptr(slots, at + 8));
    cc.jmp(done);
    // The helper notes the kind met for the next compilation, then exits.
    cc.bind(slow);
    call_cold_helper(s, reinterpret_cast<const void*>(&jit_frame_slot_word),
                     {s.ctx, asmjit::imm(slot), asmjit::imm(reinterpret_cast<uint64_t>(site_cell(s, pc))),
                      asmjit::imm(static_cast<int64_t>(kind))},
                     &out.reg);
    check_exit_code(s, exit);
    cc.bind(done);
    s.stack.push_back(out);
    return true;
}

bool frame_word_store(TranslationState& s, size_t pc) {
    const Instruction& ins = s.chunk.instructions[pc];
    if (s.stack.empty() || !jit_in_frame_slot(s, ins.a) || !nullable_slots(s).count(ins.a)) return false;
    if (ins.op == Opcode::StoreLocal && !mutable_slot_binding(s.chunk, ins.a)) return false;
    const StackEntry& top = s.stack.back();
    // A constant only: a word some other instruction made is often the
    // guess of a site that gives no word at all (a call's result), and a
    // store of it would count as a path that goes round.
    if ((!scalar_kind(top.kind) && top.kind != EntryKind::Null) || !top.lazy || !top.constant) return false;
    asmjit::Label exit = side_exit(s, pc);
    x86::Gp word = top.kind == EntryKind::Null ? s.cc.newInt64("null") : entry_value(s, top);
    if (top.kind == EntryKind::Null) s.cc.xor_(word.r32(), word.r32());
    x86::Gp stored = s.cc.newInt64("stored");
    call_helper(s, reinterpret_cast<const void*>(&jit_store_frame_word),
                {s.ctx, asmjit::imm(ins.a), word, asmjit::imm(static_cast<int64_t>(top.kind))}, &stored);
    check_exit_code(s, exit);
    return true;
}

}  // namespace zorv
