// Fields of struct elements of a global array at a key the code computes,
// `g[s.k].f` and `g[s.k].f = v` (the key any run the global's place takes:
// locals, word constants, arithmetic, fields of slot structs, the
// compiler's temporary that keeps a write's key). The read is one helper
// call at the IndexGet, the write one at the IndexGet for its whole
// write-back run (FieldSet f, the load of g, the key's reload, IndexSet,
// the store of g, Pop), each through the VM's cache of the global and of
// the run's field instruction. A name rebound, an element that is no
// struct, a key out of range or a field missing leaves before the IndexGet
// with the global and the key as their loads pushed them: the VM runs the
// run itself and raises its own error.
#include "jit/helpers.hpp"
#include "jit/inline_builtins.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// The load of the global whose place the IndexGet at `pc` takes.
std::optional<size_t> place_load_of(const BytecodeChunk& chunk, size_t pc) {
    for (size_t back = 1; back <= 16 && back <= pc; ++back)
        if (jit_global_element_read(chunk, pc - back) == pc) return pc - back;
    return std::nullopt;
}

// Whether `reload` pushes the key the IndexGet at `pc` took: the same
// load of a local or constant just before it, or the local the key was
// stored into just before it.
bool reloads_key(const BytecodeChunk& chunk, size_t pc, const Instruction& reload) {
    const Instruction& before = chunk.instructions[pc - 1];
    if (reload.op == O::LoadLocal && before.op == O::DefineLocal) return reload.a == before.a;
    return (reload.op == O::LoadLocal || reload.op == O::LoadConst) && reload == before;
}

// A field no word carries, put into a slot: `for x in g[k].f` (the
// builtin's call and the store) or `t = g[k].f`, the FieldGet at `pc`;
// the instructions after the IndexGet it covers (0: none such).
size_t slot_use_after(const BytecodeChunk& chunk, size_t pc, std::optional<uint32_t>& slot, bool& iterable) {
    const auto& code = chunk.instructions;
    const Instruction& next = code[pc + 1];
    iterable = pc + 2 < code.size() && jit_loads_name(chunk, next) && chunk.names[next.a]->text == kForIterableName &&
               code[pc + 2].op == O::Call && code[pc + 2].a == 1;
    slot = jit_slot_store_at(chunk, iterable ? pc + 3 : pc + 1);
    return slot ? (iterable ? 5 : 3) : 0;
}

// The field where it lies: the element of the global's array at `place`,
// a struct whose entry at the site's remembered position holds the field's
// key object, and a Value of the word kind; else on to the helper after.
void inline_field_read(TranslationState& s, x86::Gp place, x86::Gp key, JitFieldSite* position, EntryKind kind,
                       const StackEntry& out, asmjit::Label done) {
    auto& cc = s.cc;
    if (!jit_inline_arrays(s) || !scalar_kind(kind)) return;
    asmjit::Label slow = cc.newLabel();
    x86::Gp element = jit_array_element(s, place, key, false, slow);
    cc.cmp(x86::byte_ptr(element), asmjit::imm(static_cast<int>(ValueTag::Struct)));
    cc.jne(slow);
    x86::Gp record = cc.newInt64("record");
    cc.mov(record, x86::qword_ptr(element, 8));
    x86::Gp value = jit_site_field(s, record, position, slow);
    cc.cmp(x86::byte_ptr(value), asmjit::imm(jit_tag_of(kind)));
    cc.jne(slow);
    cc.mov(out.reg, x86::qword_ptr(value, 8));
    cc.jmp(done);
    cc.bind(slow);
}

}  // namespace

bool jit_global_element_field_read_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    return pc + 1 < code.size() && code[pc].op == O::IndexGet && code[pc + 1].op == O::FieldGet &&
           code[pc + 1].a < chunk.names.size() && !loads_callee(chunk, pc + 1, code.size()) &&
           place_load_of(chunk, pc).has_value();
}

bool jit_global_element_field_write_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    if (pc < 1 || pc + 6 >= code.size() || code[pc].op != O::IndexGet || code[pc + 1].op != O::FieldSet ||
        code[pc + 1].a >= chunk.names.size() || code[pc + 4].op != O::IndexSet || code[pc + 6].op != O::Pop)
        return false;
    std::optional<size_t> load = place_load_of(chunk, pc);
    if (!load) return false;
    const Instruction& from = code[*load];
    const Instruction& store = code[pc + 5];
    bool stores_back = store.a == from.a && ((from.op == O::LoadVar && store.op == O::StoreVar) ||
                                             (from.op == O::LoadGlobal && store.op == O::StoreGlobal));
    return stores_back && code[pc + 2] == from && reloads_key(chunk, pc, code[pc + 3]);
}

bool jit_global_element_field_at(const BytecodeChunk& chunk, size_t pc) {
    return jit_global_element_field_read_at(chunk, pc) || jit_global_element_field_write_at(chunk, pc);
}

bool global_element_field(TranslationState& s, size_t pc) {
    bool read = jit_global_element_field_read_at(s.chunk, pc);
    bool write = !read && jit_global_element_field_write_at(s.chunk, pc);
    if ((!read && !write) || !fusable_run(s, pc, read ? 1 : 6)) return false;
    if (write && (s.stack.size() < 3 || !scalar_kind(s.stack[s.stack.size() - 3].kind))) return false;
    std::optional<size_t> load = place_load_of(s.chunk, pc);
    asmjit::Label exit = side_exit(s, pc);
    StackEntry key = s.stack.back();
    asmjit::Imm chunk = asmjit::imm(reinterpret_cast<uint64_t>(&s.chunk));
    std::optional<uint32_t> slot;
    bool iterable = false;
    size_t covered = read ? slot_use_after(s.chunk, pc + 1, slot, iterable) : 0;
    if (covered && !s.var_of_slot.count(*slot) && fusable_run(s, pc, covered)) {
        const Instruction& builtin = s.chunk.instructions[pc + 2];
        if (iterable && !emit_builtin_check(s, s.chunk.names[builtin.a]->text, builtin.op == O::LoadGlobal, exit)) {
            s.exits.pop_back();
            return false;
        }
        x86::Gp stored = s.cc.newInt64();
        call_helper(s, reinterpret_cast<const void*>(&jit_global_element_field_to_slot),
                    {s.ctx, chunk, asmjit::imm(*load), asmjit::imm(pc + 1), entry_value(s, key), asmjit::imm(*slot),
                     asmjit::imm(iterable ? 1 : 0)},
                    &stored);
        check_exit_code(s, exit);
        s.stack.resize(s.stack.size() - 2);
        s.fused = covered;
        return true;
    }
    if (read) {
        EntryKind kind = site_kind(s, pc + 1);
        StackEntry out = new_entry(s, kind);
        JitFieldSite* position = field_site(s, pc + 1);
        x86::Gp key_word = entry_value(s, key);
        asmjit::Label done = s.cc.newLabel();
        if (position) inline_field_read(s, s.stack[s.stack.size() - 2].reg, key_word, position, kind, out, done);
        call_helper(s, reinterpret_cast<const void*>(&jit_global_element_field_get),
                    {s.ctx, chunk, asmjit::imm(*load), asmjit::imm(pc + 1), key_word,
                     asmjit::imm(reinterpret_cast<uint64_t>(site_cell(s, pc + 1))),
                     asmjit::imm(static_cast<int64_t>(kind)), asmjit::imm(reinterpret_cast<uint64_t>(position))},
                    &out.reg);
        check_exit_code(s, exit);
        s.cc.bind(done);
        s.stack.resize(s.stack.size() - 2);
        s.stack.push_back(out);
        s.fused = 1;
        return true;
    }
    const StackEntry value = s.stack[s.stack.size() - 3];
    x86::Gp done = s.cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_global_element_field_set),
                {s.ctx, chunk, asmjit::imm(*load), asmjit::imm(pc + 1), entry_value(s, key), entry_value(s, value),
                 asmjit::imm(static_cast<int64_t>(value.kind))},
                &done);
    check_exit_code(s, exit);
    s.stack.resize(s.stack.size() - 3);
    s.fused = 6;
    return true;
}

}  // namespace zorv
