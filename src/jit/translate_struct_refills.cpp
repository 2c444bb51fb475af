// Struct refills (struct_refills.hpp): the words compiled code writes
// around a leaf call to name the Value its struct goes into, and the
// leaf's code that writes its literal's words into that Value's record.
#include <optional>
#include <set>
#include <string_view>

#include "jit/struct_refills.hpp"
#include "vm/struct_type_ids.hpp"

namespace zorv {

namespace x86 = asmjit::x86;

namespace {

// The record is not standard-layout, so the offsets come from an instance.
template <typename T>
int32_t offset_of(T JitContext::*field) {
    static const JitContext probe{};
    return static_cast<int32_t>(reinterpret_cast<const char*>(&(probe.*field)) -
                                reinterpret_cast<const char*>(&probe));
}

// The context word naming the Value a leaf may refill (null: none).
x86::Mem struct_into_word(const TranslationState& s) {
    return x86::qword_ptr(s.ctx, offset_of(&JitContext::struct_into));
}

// The tags whose values own no object: a field holding one is written
// over with nothing to let go.
uint64_t scalar_tags() {
    uint64_t mask = 0;
    for (unsigned tag = 0; tag < kValueTagCount; ++tag)
        if (!Value::tag_has_object(static_cast<ValueTag>(tag))) mask |= uint64_t{1} << tag;
    return mask;
}

// The keys a record of the literal's table holds, in order (the one key
// object of each name, as every table of the name shares); none when the
// literal repeats a name.
std::optional<std::vector<StrRef>> literal_keys(const std::vector<StrRef>& names) {
    std::set<std::string_view> seen;
    std::vector<StrRef> keys;
    for (const StrRef& name : names) {
        if (!seen.insert(name->text).second) return std::nullopt;
        keys.push_back(immortal_text_value(ValueTag::Str, name->text).shared_text());
    }
    return keys;
}

// The record of the Value the hint names for this leaf (the hint
// consumed here), when that Value holds a struct no one else holds; else
// a jump to `literal`.
x86::Gp named_sole_record(TranslationState& s, asmjit::Label literal) {
    auto& cc = s.cc;
    x86::Gp place = cc.newIntPtr("into");
    cc.mov(place, struct_into_word(s));
    cc.test(place, place);
    cc.jz(literal);
    x86::Gp leaf = cc.newInt64("leaf");
    cc.mov(leaf, asmjit::imm(reinterpret_cast<uint64_t>(s.leaf_unit)));
    cc.cmp(x86::qword_ptr(s.ctx, offset_of(&JitContext::struct_into_leaf)), leaf);
    cc.jne(literal);
    cc.mov(struct_into_word(s), asmjit::imm(0));
    cc.cmp(x86::byte_ptr(place), asmjit::imm(static_cast<int>(ValueTag::Struct)));
    cc.jne(literal);
    x86::Gp record = cc.newIntPtr("record");
    cc.mov(record, x86::qword_ptr(place, 8));
    cc.cmp(x86::dword_ptr(record, jit_object_refs_offset()), asmjit::imm(1));
    cc.jne(literal);
    return record;
}

// Names `place` for `leaf`.
void name_struct_into(TranslationState& s, const void* leaf, x86::Gp place) {
    auto& cc = s.cc;
    cc.mov(struct_into_word(s), place);
    x86::Gp named = cc.newInt64("leaf");
    cc.mov(named, asmjit::imm(reinterpret_cast<uint64_t>(leaf)));
    cc.mov(x86::qword_ptr(s.ctx, offset_of(&JitContext::struct_into_leaf)), named);
}

// The address of frame slot `slot`, or a jump to `none` when the frame
// has no such slot.
x86::Gp frame_slot_place(TranslationState& s, uint32_t slot, asmjit::Label none) {
    auto& cc = s.cc;
    cc.cmp(context_word(s, context_offset_local_slot_count()), asmjit::imm(slot));
    cc.jbe(none);
    x86::Gp place = cc.newIntPtr("slot");
    cc.mov(place, context_word(s, context_offset_local_slots()));
    cc.add(place, asmjit::imm(static_cast<int64_t>(slot) * static_cast<int64_t>(sizeof(Value))));
    return place;
}

}  // namespace

void emit_slot_struct_into(TranslationState& s, const void* leaf, int64_t to) {
    asmjit::Label none = s.cc.newLabel();
    name_struct_into(s, leaf, frame_slot_place(s, static_cast<uint32_t>(to), none));
    s.cc.bind(none);
}

void emit_element_struct_into(TranslationState& s, const void* leaf, uint32_t slot, x86::Gp key) {
    if (!jit_inline_arrays(s)) return;
    asmjit::Label none = s.cc.newLabel();
    x86::Gp array = frame_slot_place(s, slot, none);
    name_struct_into(s, leaf, jit_array_element(s, array, key, true, none));
    s.cc.bind(none);
}

void emit_place_struct_into(TranslationState& s, const void* leaf, x86::Gp place) { name_struct_into(s, leaf, place); }

void emit_struct_into_reset(TranslationState& s) { s.cc.mov(struct_into_word(s), asmjit::imm(0)); }

void emit_refilled_or_stored(TranslationState& s, x86::Gp word, asmjit::Label done, const void* store,
                             std::initializer_list<asmjit::Operand> args, asmjit::Label outcome) {
    s.cc.cmp(word, asmjit::imm(kJitStructRefilled));
    s.cc.je(done);
    x86::Gp stored = s.cc.newInt64();
    call_helper(s, store, args, &stored);
    check_exit_code(s, outcome);
}

void emit_leaf_refill(TranslationState& s, size_t pc, size_t count) {
    const Instruction& ins = s.chunk.instructions[pc];
    std::optional<JitRecordOffsets> offsets = jit_record_offsets();
    if (!s.receiver_shapes || !s.leaf_unit || ins.op != Opcode::MakeStruct || !offsets ||
        !jit_inline_records(s) || s.stack.size() < count)
        return;
    const std::vector<StrRef>& names = s.chunk.list(ins);
    std::optional<std::vector<StrRef>> keys = literal_keys(names);
    uint16_t type_id = struct_type_id(s.chunk.text(ins));
    if (!keys || keys->empty() || keys->size() != count || count > 16 || type_id == 0) return;
    size_t first = s.stack.size() - count;
    // Words the checks below cannot disturb: none waits in the flags.
    for (size_t i = first; i < s.stack.size(); ++i)
        if (!scalar_kind(s.stack[i].kind) || s.stack[i].flags) return;
    s.receiver_shapes->push_back(std::move(*keys));
    auto& cc = s.cc;
    asmjit::Label literal = cc.newLabel();
    x86::Gp record = named_sole_record(s, literal);
    jit_guard_record_keys(s, record, type_id, s.receiver_shapes->back(), literal);
    x86::Gp fields = cc.newIntPtr("fields");
    cc.mov(fields, x86::qword_ptr(record, offsets->entries));
    // Every old value first: none is written unless all can be.
    x86::Gp mask = cc.newInt64("scalars");
    cc.mov(mask, asmjit::imm(scalar_tags()));
    x86::Gp tag = cc.newInt64("tag");
    for (size_t i = 0; i < count; ++i) {
        cc.movzx(tag.r32(), x86::byte_ptr(fields, static_cast<int32_t>(i * 32) + offsets->value));
        cc.bt(mask, tag);
        cc.jnc(literal);
    }
    for (size_t i = 0; i < count; ++i) {
        const StackEntry& entry = s.stack[first + i];
        auto at = static_cast<int32_t>(i * 32) + offsets->value;
        x86::Gp word = entry_value(s, entry);
        cc.mov(x86::byte_ptr(fields, at), asmjit::imm(static_cast<int>(jit_word_tag(entry.kind))));
        cc.mov(x86::byte_ptr(fields, at + 1), asmjit::imm(0));
        cc.mov(x86::qword_ptr(fields, at + 8), word);
    }
    // Words hold no values: the record nests one level, as the literal counts.
    cc.mov(x86::word_ptr(record, offsets->nesting), asmjit::imm(2));
    x86::Gp refilled = cc.newInt64("refilled");
    cc.mov(refilled, asmjit::imm(kJitStructRefilled));
    cc.ret(refilled);
    cc.bind(literal);
}

}  // namespace zorv
