// Method leaves (leaf_calls.hpp) on struct elements: `a[i].m()` of an array
// in a frame slot, as the compiler lowers it (the element read twice, as
// the receiver and for the method), whose type's method "T.m" can be a
// leaf. The receiver is the borrowed element (its Value's address); the
// call checks that struct's type number and keys, as a slot receiver's
// call does, and the method the read's site last found, then runs the
// leaf. A struct it returns goes into `a[k]` when the index load,
// IndexSetInPlace and Pop follow. A check that fails makes the call
// through the VM from the receiver, and a method the VM cannot find there
// leaves before the second read, so the VM raises its own error.
#include <algorithm>

#include "jit/helpers.hpp"
#include "jit/site_kinds.hpp"
#include "jit/struct_refills.hpp"
#include "jit/translation.hpp"
#include "vm/data_ops.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// The first element of the array the slot's sample holds (with no sample,
// the struct the method's read at `read` met first), when it may be a
// leaf's receiver.
const RecordObject* sampled_element(const TranslationState& s, uint32_t slot, size_t read, const std::string& method) {
    const Value* array = slot_sample(s, slot);
    const Value* first = array && array->is(ValueTag::Array) && !array->items().empty() ? &array->items().front() : nullptr;
    const JitFieldSite* site = s.field_sites ? field_site(const_cast<TranslationState&>(s), read) : nullptr;
    if (!first && site && !site->receiver.is(ValueTag::Null)) first = &site->receiver;
    return first ? jit_leaf_receiver(*first, method) : nullptr;
}

// Whether the result goes into `a[k]` at once: the index load, then
// IndexSetInPlace of a mutable slot kept in the frame, then Pop.
bool stored_into_element(const TranslationState& s, size_t call) {
    const auto& code = s.chunk.instructions;
    if (!fusable_run(s, call, 3) || !int_key_load(s, code[call + 1])) return false;
    const Instruction& store = code[call + 2];
    return store.op == O::IndexSetInPlace && code[call + 3].op == O::Pop && mutable_slot_binding(s.chunk, store.a) &&
           jit_in_frame_slot(s, store.a);
}

}  // namespace

// The kinds the leaf's reads of its receiver's fields will meet, guessed
// from the sampled element before the leaf is compiled (sites that met
// kinds keep them): a leaf compiled for Ints would fail on every Float.
void jit_seed_receiver_fields(TranslationState& s, const BytecodeChunk& callee, const RecordObject& receiver) {
    if (!s.site_kinds || callee.params.empty()) return;
    auto self = std::find(callee.local_names.begin(), callee.local_names.end(), callee.params[0]);
    if (self == callee.local_names.end()) return;
    auto slot = static_cast<uint32_t>(self - callee.local_names.begin());
    const auto& code = callee.instructions;
    for (size_t i = 0; i + 1 < code.size(); ++i) {
        if (code[i].op != O::LoadLocal || code[i].a != slot || code[i + 1].op != O::FieldGet ||
            code[i + 1].a >= callee.names.size())
            continue;
        const Value* field = record_field(receiver.fields, callee.names[code[i + 1].a]);
        int64_t kind = field ? jit_word_kind_of(*field) : kSiteMixed;
        if (kind != kSiteMixed) s.site_kinds->try_emplace({&callee, i + 1}, kind);
    }
}

ChunkRef element_method_leaf_callee(const TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (!framed(s.mode) || !s.leaves || !s.callee_lookup || !s.receiver_shapes || !s.field_sites ||
        !jit_inline_records(s))
        return {};
    if (pc < 3 || pc < s.start + 3 || code[pc].op != O::IndexGetInPlace || !(code[pc - 2] == code[pc]) ||
        !(code[pc - 3] == code[pc - 1]) || !int_key_load(s, code[pc - 1]) || !fusable_run(s, pc - 3, 5))
        return {};
    const Instruction& read = code[pc + 1];
    if (read.op != O::FieldGet || read.a >= s.chunk.names.size() || code[pc + 2].op != O::Call || code[pc + 2].a != 1)
        return {};
    if (!jit_in_frame_slot(s, code[pc].a)) return {};
    const std::string& method = s.chunk.names[read.a]->text;
    const RecordObject* receiver = sampled_element(s, code[pc].a, pc + 1, method);
    if (!receiver) return {};
    return jit_type_method_leaf(s, *receiver, method, 1);
}

bool emit_element_method_leaf_load(TranslationState& s, size_t pc) {
    ChunkRef callee = element_method_leaf_callee(s, pc);
    if (!callee || !s.leaf_checks.count(*callee->name) || s.stack.size() < 2) return false;
    // The receiver, borrowed by the first read, lies below the key.
    if (s.stack[s.stack.size() - 2].kind != EntryKind::Place) return false;
    const auto& code = s.chunk.instructions;
    const RecordObject& receiver = *sampled_element(s, code[pc].a, pc + 1, s.chunk.names[code[pc + 1].a]->text);
    uint64_t kinds = leaf_kinds_key({EntryKind::Slot});
    auto found = s.leaves->find({callee.get(), kinds});
    if (found == s.leaves->end() || found->second.inline_only) {
        jit_seed_receiver_fields(s, *callee, receiver);
        s.leaf_wants.emplace_back(callee, kinds);
        return false;
    }
    if (!found->second.code) return false;
    if (found->second.result_kind == kWordValue && !stored_into_element(s, pc + 2)) return false;
    // The second read needs no code: the receiver is that element.
    s.stack.pop_back();
    StackEntry marker = jit_receiver_marker(s, found->second, code[pc], receiver);
    marker.element_receiver = true;
    s.stack.push_back(marker);
    s.fused = 1;
    return true;
}

void emit_element_leaf_call(TranslationState& s, size_t pc) {
    auto& cc = s.cc;
    const StackEntry marker = s.stack.back();
    s.stack.pop_back();
    const JitLeafCode& leaf = *marker.leaf;
    const Instruction& read = s.chunk.instructions[pc - 1];
    JitFieldSite* site = field_site(s, pc - 1);
    // Before the second read, the arguments on the stack, should the VM's
    // FieldGet not find the method.
    asmjit::Label reload = side_exit(s, pc - 3);
    size_t argc = leaf.argc;
    SpilledArguments args = spill_call_arguments(s, s.stack.size() - argc, argc);
    asmjit::Label outcome = call_outcome_exit(s, pc);
    bool value = leaf.result_kind == kWordValue;
    std::optional<StackEntry> key;
    if (value && translate_instruction(s, pc + 1).ok()) {
        key = s.stack.back();
        s.stack.pop_back();
    }
    int64_t slot = value ? static_cast<int64_t>(s.chunk.instructions[pc + 2].a) : 0;
    StackEntry out = value ? StackEntry{} : new_entry(s, static_cast<EntryKind>(leaf.result_kind));
    x86::Gp word = value ? cc.newInt64() : out.reg;
    x86::Gp stored = cc.newInt64();
    asmjit::Label through_vm = cc.newLabel();
    asmjit::Label done = cc.newLabel();
    x86::Gp place = cc.newIntPtr("receiver");
    cc.mov(place, x86::qword_ptr(args.address));
    cc.cmp(x86::byte_ptr(place), asmjit::imm(static_cast<int>(ValueTag::Struct)));
    cc.jne(through_vm);
    x86::Gp record = cc.newIntPtr("record");
    cc.mov(record, x86::qword_ptr(place, 8));
    jit_guard_record_keys(s, record, marker.receiver.type_id, *marker.receiver.keys, through_vm);
    emit_method_leaf_check(s, leaf, site, through_vm);
    if (value && key->kind == EntryKind::Int)
        emit_element_struct_into(s, &leaf, static_cast<uint32_t>(slot), entry_value(s, *key));
    call_helper(s, leaf.code, {s.ctx, args.address}, &word);
    if (value) emit_struct_into_reset(s);
    asmjit::Label failed = cc.newLabel();
    cc.cmp(context_word(s, context_offset_exit_code()), 0);
    cc.jne(failed);
    if (value) {
        // The leaf wrote its struct into the element's own record.
        emit_refilled_or_stored(s, word, done, reinterpret_cast<const void*>(&jit_returned_into_element),
                                {s.ctx, asmjit::imm(slot), entry_value(s, *key)}, outcome);
    }
    cc.jmp(done);
    // The leaf failed a check: the VM makes the call, with its errors.
    cc.bind(failed);
    cc.mov(context_word(s, context_offset_exit_code()), 0);
    cc.bind(through_vm);
    x86::Gp handle = cc.newInt64();
    x86::Gp receiver = cc.newIntPtr();
    cc.mov(receiver, x86::qword_ptr(args.address));
    call_helper(s, reinterpret_cast<const void*>(&jit_load_value_method),
                {s.ctx, receiver, asmjit::imm(reinterpret_cast<uint64_t>(&s.chunk.names[read.a])),
                 asmjit::imm(reinterpret_cast<uint64_t>(site))},
                &handle);
    check_exit_code(s, reload);
    if (value) {
        call_helper(s, reinterpret_cast<const void*>(&jit_call_into_element),
                    {s.ctx, handle, asmjit::imm(static_cast<int64_t>(argc)), args.address, asmjit::imm(args.kinds),
                     asmjit::imm(slot),
                     entry_value(s, *key)},
                    &stored);
    } else {
        call_helper(s, reinterpret_cast<const void*>(&jit_call_callee_kind),
                    {s.ctx, handle, asmjit::imm(static_cast<int64_t>(argc)), args.address, asmjit::imm(args.kinds),
                     asmjit::imm(0),
                     asmjit::imm(leaf.result_kind)},
                    &out.reg);
    }
    // The callee the VM ran may have rebound any name.
    forget_builtin_checks(s);
    check_exit_code(s, outcome);
    cc.bind(done);
    if (value) s.fused = 3;
    else s.stack.push_back(out);
}

}  // namespace zorv
