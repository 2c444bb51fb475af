// Fields of struct elements of global arrays a leaf reads, `g[k].f`: the
// element and its field where they lie, through the field site the
// callee's own compiled code fills when it reads the field
// (translate_global_element_fields.cpp). A site nothing filled yet takes
// the field of a struct element of the global's array now, which guesses
// its kind as well. Reading changes nothing, so an element that is no
// struct, a key out of range, a field not where the site remembers it or a
// Value of another kind fails the leaf, and the VM runs the call.
#include "jit/helpers.hpp"
#include "jit/site_kinds.hpp"
#include "jit/translation.hpp"
#include "vm/field_cache.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// The elements a sample looks through for a struct with the field.
constexpr size_t kSampledElements = 8;
constexpr std::string_view kParserName = "ArgParser";

// The load of the global whose place the IndexGet at `pc` takes.
std::optional<size_t> place_load_of(const BytecodeChunk& chunk, size_t pc) {
    for (size_t back = 1; back <= 16 && back <= pc; ++back)
        if (jit_global_element_read(chunk, pc - back) == pc) return pc - back;
    return std::nullopt;
}

// A struct element of the global's array now holding the field the
// FieldGet after `pc` reads: the site remembers where it lies, and the
// field's kind is the site's guess.
void sample_field(TranslationState& s, size_t pc, JitFieldSite& site) {
    std::optional<size_t> load = place_load_of(s.chunk, pc);
    if (!s.global_sample || !*s.global_sample || !load) return;
    std::optional<Value> global = (*s.global_sample)(s.chunk.names[s.chunk.instructions[*load].a]->text);
    if (!global || !global->is(ValueTag::Array)) return;
    const StrRef& name = s.chunk.names[s.chunk.instructions[pc + 1].a];
    const std::vector<Value>& items = global->items();
    for (size_t i = 0; i < items.size() && i < kSampledElements; ++i) {
        // A parser struct's entries are never remembered, as the helpers' reads keep them.
        if (!items[i].is(ValueTag::Struct) || items[i].payload<RecordObject>().name == kParserName) continue;
        if (const Value* field = jit_cached_field(items[i].payload<RecordObject>().fields, name, &site)) {
            site_kind(s, pc + 1, field);
            return;
        }
    }
}

// Whether the leaf's body stores to the slot anywhere.
bool slot_written(const BytecodeChunk& chunk, int slot) {
    for (const Instruction& ins : chunk.instructions)
        if ((ins.op == O::StoreLocal || ins.op == O::DefineLocal) && static_cast<int>(ins.a) == slot) return true;
    return false;
}

// The record of the struct element at the key, checked to be one; one
// read before the first branch, keyed by a slot the leaf never stores
// to, serves every later read of the same element.
x86::Gp element_record(TranslationState& s, size_t pc, x86::Gp place, const StackEntry& key) {
    auto& cc = s.cc;
    std::optional<size_t> load = place_load_of(s.chunk, pc);
    std::optional<std::pair<uint32_t, int>> same;
    if (load && key.var >= 0 && !slot_written(s.chunk, key.var))
        same = std::make_pair(s.chunk.instructions[*load].a, key.var);
    if (same)
        if (auto kept = s.leaf_records.find(*same); kept != s.leaf_records.end()) return kept->second;
    x86::Gp element = jit_known_element(s, place, entry_value(s, key), false, s.direct_fail);
    cc.cmp(x86::byte_ptr(element), asmjit::imm(static_cast<int>(ValueTag::Struct)));
    cc.jne(s.direct_fail);
    x86::Gp record = cc.newInt64("record");
    cc.mov(record, x86::qword_ptr(element, 8));
    if (same && jit_leaf_before_branches(s.chunk, pc)) s.leaf_records.emplace(*same, record);
    return record;
}

}  // namespace

bool jit_leaf_element_field_fits(TranslationState& s, size_t pc) {
    if (s.mode != UnitMode::Leaf || !jit_global_element_field_read_at(s.chunk, pc) || !fusable_run(s, pc, 1))
        return false;
    // A parser struct answers some field names with methods, as the VM's reads do.
    if (is_arg_parser_method_name(s.chunk.names[s.chunk.instructions[pc + 1].a]->text)) return false;
    JitFieldSite* site = field_site(s, pc + 1);
    if (!site) return false;
    if (!site->key) sample_field(s, pc, *site);
    return site->key && scalar_kind(site_kind(s, pc + 1));
}

bool emit_leaf_element_field(TranslationState& s, size_t pc) {
    if (s.stack.size() < 2 || s.stack[s.stack.size() - 2].kind != EntryKind::Place ||
        !jit_leaf_element_field_fits(s, pc))
        return false;
    auto& cc = s.cc;
    const StackEntry key = s.stack.back();
    x86::Gp place = s.stack[s.stack.size() - 2].reg;
    x86::Gp record = element_record(s, pc, place, key);
    EntryKind kind = site_kind(s, pc + 1);
    x86::Gp value = jit_site_field(s, record, field_site(s, pc + 1), s.direct_fail);
    cc.cmp(x86::byte_ptr(value), asmjit::imm(jit_tag_of(kind)));
    cc.jne(s.direct_fail);
    StackEntry out = new_entry(s, kind);
    cc.mov(out.reg, x86::qword_ptr(value, 8));
    if (out.in_vec) cc.movq(out.vec, out.reg);
    s.stack.resize(s.stack.size() - 2);
    s.stack.push_back(out);
    s.fused = 1;
    return true;
}

}  // namespace zorv
