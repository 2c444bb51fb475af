// In-place index reads and writes of a dictionary in a local slot, by
// the VM's own rules; a missing key or a non-Int element exits. The
// common kind, a dense dictionary of Ints, is read and written by the
// code itself behind guards; everything else goes through the helpers.
#include <cstring>

#include "interpreter/value.hpp"
#include "jit/helpers.hpp"
#include "jit/translation.hpp"
#include "main/interrupt_flags.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// Where the code finds a dense Int dictionary's parts, measured on real
// objects; `usable` is false where the vector is not the three words the
// code reads (begin, end, end of capacity).
struct DenseLayout {
    int32_t refs = 0;
    int32_t slots = 0;
    bool usable = false;
};

const DenseLayout& dense_layout() {
    static const DenseLayout layout = [] {
        DenseLayout out;
        DenseIntFullObject probe(std::vector<int64_t>{1, 2});
        probe.slots.reserve(4);
        const char* base = reinterpret_cast<const char*>(static_cast<const Object*>(&probe));
        out.refs = static_cast<int32_t>(reinterpret_cast<const char*>(&probe.refs) - base);
        out.slots = static_cast<int32_t>(reinterpret_cast<const char*>(&probe.slots) - base);
        const int64_t* words[3];
        std::memcpy(words, &probe.slots, sizeof words);
        out.usable = sizeof(probe.refs) == 4 && words[0] == probe.slots.data() &&
                     words[1] == probe.slots.data() + probe.slots.size() &&
                     words[2] == probe.slots.data() + probe.slots.capacity();
        return out;
    }();
    return layout;
}

// Counting reads and writes is the helpers' business.
bool inline_dense(const TranslationState& s) {
    return s.mode != UnitMode::Script && dense_layout().usable && !hashmap_profile_enabled();
}

// Branches to `slow` unless the frame slot holds a dense Int dictionary;
// leaves its payload in `object`.
void guard_dense_slot(TranslationState& s, uint32_t slot, x86::Gp object, asmjit::Label slow) {
    auto& cc = s.cc;
    cc.cmp(context_word(s, context_offset_local_slot_count()), asmjit::imm(slot));
    cc.jbe(slow);
    x86::Gp slots = cc.newInt64("slots");
    cc.mov(slots, context_word(s, context_offset_local_slots()));
    int32_t at = static_cast<int32_t>(slot * sizeof(Value));
    cc.cmp(x86::byte_ptr(slots, at), asmjit::imm(static_cast<int>(ValueTag::DenseIntDictIntFull)));
    cc.jne(slow);
    cc.mov(object, x86::qword_ptr(slots, at + 8));
}

void inline_get(TranslationState& s, const Instruction& ins, x86::Gp key, x86::Gp out, asmjit::Label slow) {
    auto& cc = s.cc;
    const DenseLayout& layout = dense_layout();
    x86::Gp object = cc.newInt64("dict");
    guard_dense_slot(s, ins.a, object, slow);
    x86::Gp begin = cc.newInt64("begin");
    x86::Gp count = cc.newInt64("count");
    cc.mov(begin, x86::qword_ptr(object, layout.slots));
    cc.mov(count, x86::qword_ptr(object, layout.slots + 8));
    cc.sub(count, begin);
    cc.shr(count, 3);
    // Unsigned: a negative key is out of range too.
    cc.cmp(key, count);
    cc.jae(slow);
    cc.mov(out, x86::qword_ptr(begin, key, 3));
}

// An in-range store or an append within capacity, on a dictionary this
// slot alone holds; anything else is the slow path.
void inline_set(TranslationState& s, const Instruction& ins, x86::Gp key, x86::Gp value, asmjit::Label slow,
                asmjit::Label done) {
    auto& cc = s.cc;
    const DenseLayout& layout = dense_layout();
    x86::Gp object = cc.newInt64("dict");
    guard_dense_slot(s, ins.a, object, slow);
    cc.cmp(x86::dword_ptr(object, layout.refs), 1);
    cc.jne(slow);
    x86::Gp begin = cc.newInt64("begin");
    x86::Gp end = cc.newInt64("end");
    x86::Gp count = cc.newInt64("count");
    cc.mov(begin, x86::qword_ptr(object, layout.slots));
    cc.mov(end, x86::qword_ptr(object, layout.slots + 8));
    cc.mov(count, end);
    cc.sub(count, begin);
    cc.shr(count, 3);
    asmjit::Label append = cc.newLabel();
    cc.cmp(key, count);
    cc.je(append);
    cc.ja(slow);
    cc.mov(x86::qword_ptr(begin, key, 3), value);
    cc.jmp(done);
    cc.bind(append);
    cc.cmp(end, x86::qword_ptr(object, layout.slots + 16));
    cc.je(slow);
    cc.mov(x86::qword_ptr(end), value);
    cc.add(end, 8);
    cc.mov(x86::qword_ptr(object, layout.slots + 8), end);
}

}  // namespace

Status<std::string> translate_index(TranslationState& s, size_t pc, const Instruction& ins) {
    if (s.mode == UnitMode::Direct) return fail(std::string("the direct entry indexes nothing"));
    size_t need = ins.op == O::IndexGetInPlace ? 1 : 2;
    if (s.stack.size() < need) return fail(std::string("Stack underflow"));
    const StackEntry key = s.stack.back();
    bool frozen = ins.op == O::IndexSetInPlace && ins.a < s.chunk.local_binding_kinds.size() &&
                  s.chunk.local_binding_kinds[ins.a] != BindingKind::Mutable;
    if (key.kind != EntryKind::Int || frozen) {
        exit_here(s, pc);
        return Unit{};
    }
    asmjit::Label exit = side_exit(s, pc);
    auto& cc = s.cc;
    if (ins.op == O::IndexGetInPlace) {
        s.stack.pop_back();
        StackEntry out = new_entry(s, EntryKind::Int);
        x86::Gp key_reg = entry_value(s, key);
        asmjit::Label slow = cc.newLabel();
        asmjit::Label done = cc.newLabel();
        if (inline_dense(s)) {
            inline_get(s, ins, key_reg, out.reg, slow);
            cc.jmp(done);
        }
        cc.bind(slow);
        call_helper(s, reinterpret_cast<const void*>(&jit_index_get_slot), {s.ctx, asmjit::imm(ins.a), key_reg},
                    &out.reg);
        check_exit_code(s, exit);
        cc.bind(done);
        s.stack.push_back(out);
        return Unit{};
    }
    const StackEntry value = s.stack[s.stack.size() - 2];
    if (value.kind == EntryKind::Callee) {
        s.exits.pop_back();
        exit_here(s, pc);
        return Unit{};
    }
    s.stack.resize(s.stack.size() - 2);
    x86::Gp key_reg = entry_value(s, key);
    x86::Gp value_reg = entry_value(s, value);
    asmjit::Label slow = cc.newLabel();
    asmjit::Label done = cc.newLabel();
    // A Bool or Null changes the dictionary's kind: the helper's business.
    if (value.kind == EntryKind::Int && inline_dense(s)) {
        inline_set(s, ins, key_reg, value_reg, slow, done);
        cc.jmp(done);
    }
    cc.bind(slow);
    call_helper(s, reinterpret_cast<const void*>(&jit_index_set_slot),
                {s.ctx, asmjit::imm(ins.a), key_reg, value_reg, asmjit::imm(static_cast<int64_t>(value.kind))},
                nullptr);
    check_exit_code(s, exit);
    cc.bind(done);
    StackEntry null = new_entry(s, EntryKind::Null);
    cc.xor_(null.reg.r32(), null.reg.r32());
    s.stack.push_back(null);
    return Unit{};
}

}  // namespace zorv
