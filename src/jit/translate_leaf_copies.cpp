// A method leaf's copy of its receiver, `mut p = self` as its first
// statement (jit_leaf_copy_slot): the leaf reads the receiver's fields
// that p's code uses into words once, reads and writes those words for
// `p.f` and `p.f = v`, and returns p as a copy of the receiver with those
// fields written, as the VM's copy and writes would make it. A field of
// another kind than the one compiled for, or a write of another kind,
// fails the leaf, so the VM makes the call.
#include "jit/helpers.hpp"
#include "jit/site_kinds.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

TranslationState::CopiedField* copied(TranslationState& s, const StrRef& name) {
    for (auto& field : s.copied_fields)
        if (field.name->get() == name.get() || (*field.name)->text == name->text) return &field;
    return nullptr;
}

// The copy: each field p's code names, read from the receiver where it
// lies by the site of its first use, guarded by its kind.
void copy_receiver(TranslationState& s) {
    auto& cc = s.cc;
    const auto& code = s.chunk.instructions;
    int param = jit_param_index(s, code[0].a);
    x86::Gp place;
    x86::Gp record = leaf_struct_record(s, param, place);
    s.copy_receiver = place;
    for (size_t i = 3; i + 1 < code.size(); ++i) {
        bool uses = code[i].op == O::LoadLocal && static_cast<int64_t>(code[i].a) == s.copy_slot &&
                    (code[i + 1].op == O::FieldGet || code[i + 1].op == O::FieldSet);
        if (!uses || code[i + 1].a >= s.chunk.names.size()) continue;
        const StrRef& name = s.chunk.names[code[i + 1].a];
        if (copied(s, name)) continue;
        EntryKind kind = site_kind(s, i + 1);
        x86::Gp field = jit_remembered_field(s, record, field_site(s, i + 1), s.direct_fail);
        cc.cmp(x86::byte_ptr(field), asmjit::imm(static_cast<int>(jit_word_tag(kind))));
        cc.jne(s.direct_fail);
        x86::Gp word = cc.newInt64("copied");
        cc.mov(word, x86::qword_ptr(field, 8));
        s.copied_fields.push_back({&name, kind, word});
    }
}

// `return p`: the receiver copied with every field p's code used.
void return_copy(TranslationState& s) {
    auto& cc = s.cc;
    s.terminated = true;
    if (s.leaf_result >= 0 && s.leaf_result != kWordValue) {
        cc.jmp(s.direct_fail);
        return;
    }
    s.leaf_result = kWordValue;
    std::vector<StrRef> names;
    for (const auto& field : s.copied_fields) {
        names.push_back(*field.name);
        StackEntry entry;
        entry.kind = field.kind;
        entry.reg = field.word;
        s.stack.push_back(entry);
    }
    s.receiver_shapes->push_back(std::move(names));
    const std::vector<StrRef>* kept = &s.receiver_shapes->back();
    size_t count = s.copied_fields.size();
    SpilledArguments words = spill_call_arguments(s, s.stack.size() - count, count);
    x86::Gp made = cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_leaf_copy_struct),
                {s.ctx, s.copy_receiver, asmjit::imm(reinterpret_cast<uint64_t>(kept)), words.address,
                 asmjit::imm(words.kinds)},
                &made);
    cc.test(made, made);
    cc.jz(s.direct_fail);
    cc.ret(made);
}

}  // namespace

bool leaf_copy_step(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (s.mode != UnitMode::Leaf || !s.receiver_shapes || !s.field_sites || !jit_inline_records(s)) return false;
    if (pc == 0) {
        s.copy_slot = jit_leaf_copy_slot(s.chunk);
        s.copied_fields.clear();
        auto kind = s.slot_kinds.find(code[0].a);
        bool struct_receiver = kind != s.slot_kinds.end() && kind->second == kWordSlot;
        if (s.copy_slot < 0 || !struct_receiver || !fusable_run(s, 0, 2)) {
            s.copy_slot = -1;
            return false;
        }
        copy_receiver(s);
        s.fused = 2;
        return true;
    }
    if (s.copy_slot < 0 || static_cast<int64_t>(code[pc].a) != s.copy_slot || pc + 1 >= s.end) return false;
    const Instruction& next = code[pc + 1];
    if (next.op == O::Return) {
        return_copy(s);
        s.fused = 1;
        return true;
    }
    if (next.a >= s.chunk.names.size()) return false;
    TranslationState::CopiedField* field = copied(s, s.chunk.names[next.a]);
    if (!field) return false;
    if (next.op == O::FieldGet && fusable_run(s, pc, 1)) {
        StackEntry out = new_entry(s, field->kind);
        s.cc.mov(out.reg, field->word);
        s.stack.push_back(out);
        s.fused = 1;
        return true;
    }
    if (next.op != O::FieldSet || !fusable_run(s, pc, 3) || s.stack.empty()) return false;
    // A value of another kind would change the field's: the VM writes it.
    if (s.stack.back().kind != field->kind) {
        exit_here(s, pc);
        return true;
    }
    s.cc.mov(field->word, entry_value(s, s.stack.back()));
    s.stack.pop_back();
    s.fused = 3;
    return true;
}

}  // namespace zorv
