// Structs kept in their frame slots: the walk of a chain (`x = x.next`)
// and its end test (`x == null`), each done where the values lie. The
// slots never get a register; whatever the code cannot answer leaves
// before the run with nothing changed, for the VM to run it.
#include <algorithm>

#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

bool null_constant(const BytecodeChunk& chunk, const Instruction& ins) {
    return ins.op == O::LoadConst && ins.a < chunk.constants.size() &&
           chunk.constants[ins.a].kind() == Constant::Kind::None;
}

bool reassigns_binding(const BytecodeChunk& chunk, const Instruction& store) {
    return store.op == O::StoreLocal && !mutable_slot_binding(chunk, store.a);
}

}  // namespace

bool jit_in_frame_slot(const TranslationState& s, uint32_t slot) {
    return !frameless(s.mode) && s.mode != UnitMode::Script && !s.var_of_slot.count(slot);
}

bool jit_slot_field_to_slot_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    if (pc + 3 >= code.size() || code[pc].op != O::LoadLocal || code[pc + 1].op != O::FieldGet) return false;
    const Instruction& store = code[pc + 2];
    bool stores = store.op == O::StoreLocal || store.op == O::DefineLocal;
    return stores && code[pc + 3].op == O::Pop && code[pc + 1].a < chunk.names.size() && !reassigns_binding(chunk, store);
}

bool jit_slot_field_write_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    if (pc + 3 >= code.size() || code[pc].op != O::LoadLocal || code[pc + 1].op != O::FieldSet) return false;
    const Instruction& store = code[pc + 2];
    return store.op == O::StoreLocal && store.a == code[pc].a && code[pc + 3].op == O::Pop &&
           code[pc + 1].a < chunk.names.size() && !reassigns_binding(chunk, store);
}

bool jit_slot_null_test_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    return pc + 2 < code.size() && code[pc].op == O::LoadLocal && null_constant(chunk, code[pc + 1]) &&
           (code[pc + 2].op == O::Equal || code[pc + 2].op == O::NotEqual);
}

void mark_record_slots(const TranslationState& s, std::set<size_t>& containers) {
    if (frameless(s.mode) || s.mode == UnitMode::Script) return;
    const auto& code = s.chunk.instructions;
    std::set<size_t> records;
    for (size_t pc = s.start; pc + 1 < s.end; ++pc)
        if (code[pc].op == O::LoadLocal && (code[pc + 1].op == O::FieldGet || code[pc + 1].op == O::FieldSet))
            records.insert(code[pc].a);
    // No field is touched: the copies below could only follow a struct's slot.
    if (records.empty()) return;
    for (size_t pc = s.start; pc < s.end; ++pc)
        if (jit_slot_field_to_slot_at(s.chunk, pc) && records.count(code[pc].a)) records.insert(code[pc + 2].a);
    // A copy into a struct's slot comes from one: to a fixed point.
    for (bool grew = true; grew;) {
        grew = false;
        for (size_t pc = s.start; pc + 2 < s.end; ++pc) {
            const Instruction& store = code[pc + 1];
            bool copies = code[pc].op == O::LoadLocal && (store.op == O::DefineLocal || store.op == O::StoreLocal) &&
                          code[pc + 2].op == O::Pop;
            if (copies && records.count(store.a) && records.insert(code[pc].a).second) grew = true;
        }
    }
    containers.insert(records.begin(), records.end());
}

// The tags whose values own an object (a reference to count).
uint64_t object_tags() {
    uint64_t mask = 0;
    for (unsigned tag = 0; tag < kValueTagCount; ++tag)
        if (Value::tag_has_object(static_cast<ValueTag>(tag))) mask |= uint64_t{1} << tag;
    return mask;
}

// A frame slot holding a struct: the slots' base, the slot's offset in
// them, and the struct's object.
struct SlotStruct {
    x86::Gp slots;
    int32_t at = 0;
    x86::Gp record;
};

// The struct in frame slot `slot`, or a jump to `slow`.
SlotStruct struct_in_slot(TranslationState& s, uint32_t slot, asmjit::Label slow) {
    auto& cc = s.cc;
    SlotStruct found{cc.newInt64("slots"), static_cast<int32_t>(slot * sizeof(Value)), cc.newInt64("record")};
    cc.mov(found.slots, context_word(s, context_offset_local_slots()));
    cc.cmp(x86::byte_ptr(found.slots, found.at), asmjit::imm(static_cast<int>(ValueTag::Struct)));
    cc.jne(slow);
    cc.mov(found.record, x86::qword_ptr(found.slots, found.at + 8));
    return found;
}

x86::Gp jit_struct_in_slot(TranslationState& s, uint32_t slot, asmjit::Label slow) {
    return struct_in_slot(s, slot, slow).record;
}

// `s = s.f` where the site remembers the field: the field's value
// replaces the struct in its slot, counted as the VM's assignment counts
// it (the new reference taken first; the old one dropped after the write,
// the object freed by the helper when that was its last). A struct this
// slot alone holds is left to the helper, which copies the field first.
void inline_field_over_slot(TranslationState& s, uint32_t slot, JitFieldSite* site, asmjit::Label slow,
                            asmjit::Label done) {
    auto& cc = s.cc;
    int32_t refs = jit_object_refs_offset();
    auto [slots, at, record] = struct_in_slot(s, slot, slow);
    cc.cmp(x86::dword_ptr(record, refs), 1);
    cc.je(slow);
    x86::Gp field = jit_remembered_field(s, record, site, slow);
    x86::Gp head = cc.newInt64("head");
    x86::Gp bits = cc.newInt64("bits");
    cc.mov(head, x86::qword_ptr(field));
    cc.mov(bits, x86::qword_ptr(field, 8));
    x86::Gp mask = cc.newInt64("objects");
    cc.mov(mask, asmjit::imm(object_tags()));
    x86::Gp tag = cc.newInt64("tag");
    cc.movzx(tag.r32(), head.r8());
    asmjit::Label written = cc.newLabel();
    cc.bt(mask, tag);
    cc.jnc(written);
    cc.cmp(x86::dword_ptr(bits, refs), asmjit::imm(kImmortalRefs));
    cc.jae(written);
    cc.lock().inc(x86::dword_ptr(bits, refs));
    cc.bind(written);
    cc.mov(x86::qword_ptr(slots, at), head);
    cc.mov(x86::qword_ptr(slots, at + 8), bits);
    // The struct held more than this slot's reference: dropping it frees
    // nothing unless another holder let go meanwhile.
    x86::Gp left = cc.newInt64("left");
    cc.mov(left.r32(), -1);
    cc.lock().xadd(x86::dword_ptr(record, refs), left.r32());
    cc.cmp(left.r32(), 1);
    cc.jne(done);
    call_helper(s, reinterpret_cast<const void*>(&jit_release_object), {record}, nullptr);
    cc.jmp(done);
}

// `t = s.f` with both in their slots: the code itself for `s = s.f` of a
// remembered field, else one helper copies the field over, as the VM's
// fused read and store do.
bool slot_field_to_slot(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (!s.field_sites || !jit_slot_field_to_slot_at(s.chunk, pc) || !fusable_run(s, pc, 3)) return false;
    uint32_t from = code[pc].a;
    uint32_t to = code[pc + 2].a;
    if (!jit_in_frame_slot(s, from) || !jit_in_frame_slot(s, to)) return false;
    auto& cc = s.cc;
    asmjit::Label exit = side_exit(s, pc);
    asmjit::Label slow = cc.newLabel();
    asmjit::Label done = cc.newLabel();
    cc.cmp(context_word(s, context_offset_local_slot_count()), asmjit::imm(std::max(from, to)));
    cc.jbe(exit);
    // The slot read just before is defined: a store into it marks nothing.
    if (from == to && code[pc + 2].op == O::StoreLocal && jit_inline_records(s))
        inline_field_over_slot(s, from, field_site(s, pc + 1), slow, done);
    cc.bind(slow);
    x86::Gp copied = cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_slot_field_to_slot),
                {s.ctx, asmjit::imm(from), asmjit::imm(reinterpret_cast<uint64_t>(&s.chunk.names[code[pc + 1].a])),
                 asmjit::imm(to), asmjit::imm(reinterpret_cast<uint64_t>(field_site(s, pc + 1)))},
                &copied);
    check_exit_code(s, exit);
    cc.bind(done);
    s.fused = 3;
    return true;
}

// `s.f = v` for a scalar v and the slot's struct: written where it lies
// when this slot alone holds the struct and the remembered field holds a
// scalar (the VM's store in place, the struct's depth as it was); the
// helper copies a shared struct first, as the VM's store does.
bool slot_field_write(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (!s.field_sites || s.stack.empty() || !jit_slot_field_write_at(s.chunk, pc) || !fusable_run(s, pc, 3)) return false;
    uint32_t slot = code[pc].a;
    const StackEntry value = s.stack.back();
    if (!scalar_kind(value.kind) || !jit_in_frame_slot(s, slot)) return false;
    auto& cc = s.cc;
    asmjit::Label exit = side_exit(s, pc);
    s.stack.pop_back();
    x86::Gp word = entry_value(s, value);
    JitFieldSite* site = field_site(s, pc + 1);
    asmjit::Label slow = cc.newLabel();
    asmjit::Label done = cc.newLabel();
    cc.cmp(context_word(s, context_offset_local_slot_count()), asmjit::imm(slot));
    cc.jbe(exit);
    if (jit_inline_records(s)) {
        x86::Gp record = struct_in_slot(s, slot, slow).record;
        cc.cmp(x86::dword_ptr(record, jit_object_refs_offset()), 1);
        cc.jne(slow);
        x86::Gp place = jit_remembered_field(s, record, site, slow);
        jit_store_word_over_scalar(s, place, value.kind, word, slow, done);
    }
    cc.bind(slow);
    x86::Gp written = cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_slot_field_set),
                {s.ctx, asmjit::imm(slot), asmjit::imm(reinterpret_cast<uint64_t>(&s.chunk.names[code[pc + 1].a])), word,
                 asmjit::imm(static_cast<int64_t>(value.kind)), asmjit::imm(reinterpret_cast<uint64_t>(site))},
                &written);
    check_exit_code(s, exit);
    cc.bind(done);
    s.fused = 3;
    return true;
}

// `s == null` (or `!=`) of a slot's value: null equals null, and any
// other value but a struct differs from it, read off the tag; a struct
// asks the helper whether its type compares by an operator method (then
// the VM runs the comparison). Once the helper found the site's memo good
// in this run, a struct of the memo's type and first key is answered here.
bool slot_null_test(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (!s.field_sites || !jit_slot_null_test_at(s.chunk, pc) || !fusable_run(s, pc, 2) || !jit_in_frame_slot(s, code[pc].a)) return false;
    auto& cc = s.cc;
    uint32_t slot = code[pc].a;
    bool negate = code[pc + 2].op == O::NotEqual;
    asmjit::Label exit = side_exit(s, pc);
    cc.cmp(context_word(s, context_offset_local_slot_count()), asmjit::imm(slot));
    cc.jbe(exit);
    x86::Gp slots = cc.newInt64("slots");
    cc.mov(slots, context_word(s, context_offset_local_slots()));
    int32_t at = static_cast<int32_t>(slot * sizeof(Value));
    StackEntry out = new_entry(s, EntryKind::Bool);
    asmjit::Label record = cc.newLabel();
    asmjit::Label done = cc.newLabel();
    x86::Gp tag = cc.newInt64("tag");
    cc.movzx(tag.r32(), x86::byte_ptr(slots, at));
    cc.cmp(tag.r32(), asmjit::imm(static_cast<int>(ValueTag::Struct)));
    cc.je(record);
    cc.xor_(out.reg.r32(), out.reg.r32());
    cc.cmp(tag.r32(), asmjit::imm(static_cast<int>(ValueTag::Null)));
    cc.set(negate ? x86::CondCode::kNE : x86::CondCode::kE, out.reg.r8());
    cc.jmp(done);
    cc.bind(record);
    JitFieldSite* memo = field_site(s, pc + 2);
    auto check = s.null_test_checks.find(pc);
    bool inline_memo = jit_inline_records(s) && check != s.null_test_checks.end();
    if (inline_memo) {
        asmjit::Label ask = cc.newLabel();
        cc.cmp(check->second, asmjit::imm(0));
        cc.je(ask);
        x86::Gp held = cc.newInt64("record");
        cc.mov(held, x86::qword_ptr(slots, at + 8));
        jit_remembered_type(s, held, memo, ask);
        cc.mov(out.reg.r32(), asmjit::imm(negate ? 1 : 0));
        cc.jmp(done);
        cc.bind(ask);
    }
    x86::Gp answer = cc.newInt64("answer");
    call_helper(s, reinterpret_cast<const void*>(&jit_slot_struct_differs_from_null),
                {s.ctx, asmjit::imm(slot), asmjit::imm(negate ? 1 : 0), asmjit::imm(reinterpret_cast<uint64_t>(memo))},
                &answer);
    check_exit_code(s, exit);
    if (inline_memo) {
        // 1: the memo now holds this struct's type, good until code runs.
        x86::Gp good = cc.newInt64("good");
        cc.xor_(good.r32(), good.r32());
        cc.cmp(answer, 1);
        cc.sete(good.r8());
        cc.mov(check->second, good);
    }
    cc.mov(out.reg.r32(), asmjit::imm(negate ? 1 : 0));
    cc.bind(done);
    s.stack.push_back(out);
    s.fused = 2;
    return true;
}

}  // namespace zorv
