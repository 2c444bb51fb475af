// Method calls that run a leaf (leaf_calls.hpp): `r.m(args)` of a struct
// kept in its frame slot, whose type's method "T.m" can be a leaf, calls
// that leaf's code with the arguments as words and the struct ones as
// their Values' addresses, once the receiver shows the shape of the struct
// the unit was compiled for (its type, and its keys in order, so no field
// m stands before the method) and the method the read's site last found
// for the type, by the VM's rules, is still the leaf's function. The
// leaf reads its struct arguments' fields where they lie; any check it or
// the call fails makes the call through the VM, from the method's read.
#include "jit/helpers.hpp"
#include "jit/site_kinds.hpp"
#include "jit/translation.hpp"
#include "vm/data_ops.hpp"
#include "vm/field_cache.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// More keys than this make the receiver's guard longer than the call.
constexpr size_t kMostReceiverKeys = 8;

// The receiver's sample, when it may be a leaf's receiver.
const RecordObject* sampled_receiver(const TranslationState& s, uint32_t slot, const std::string& method) {
    const Value* sample = slot_sample(s, slot);
    return sample ? jit_leaf_receiver(*sample, method) : nullptr;
}

// Branches to `slow` unless the method the read's site found is still
// the leaf's function (asked once until something may rebind names).
void check_method(TranslationState& s, const JitLeafCode& leaf, JitFieldSite* site, asmjit::Label slow) {
    auto& cc = s.cc;
    x86::Mem word = s.leaf_checks.at(*leaf.chunk->name);
    asmjit::Label checked = cc.newLabel();
    cc.cmp(word, asmjit::imm(0));
    cc.jne(checked);
    x86::Gp found = cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_method_is_leaf),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(site)), asmjit::imm(reinterpret_cast<uint64_t>(&leaf))},
                &found);
    cc.test(found, found);
    cc.jz(slow);
    cc.mov(word, asmjit::imm(1));
    cc.bind(checked);
}

// The parameter a callee's slot binds (its first slot of that name), or -1.
int parameter_of(const BytecodeChunk& callee, uint32_t slot) {
    if (slot >= callee.local_names.size()) return -1;
    for (size_t p = 0; p < callee.params.size(); ++p) {
        if (callee.local_names[slot] != callee.params[p]) continue;
        for (uint32_t first = 0; first < slot; ++first)
            if (callee.local_names[first] == callee.params[p]) return -1;
        return static_cast<int>(p);
    }
    return -1;
}

}  // namespace

// The kinds the leaf's reads of its struct arguments' fields will meet,
// guessed from the arguments' samples before the leaf is compiled (sites
// that met kinds keep them): a leaf compiled for Ints would fail on every
// Float field.
void jit_seed_argument_fields(TranslationState& s, const BytecodeChunk& callee, size_t first_arg) {
    if (!s.site_kinds) return;
    const auto& code = callee.instructions;
    for (size_t i = 0; i + 1 < code.size(); ++i) {
        if (code[i].op != O::LoadLocal || code[i + 1].op != O::FieldGet || code[i + 1].a >= callee.names.size()) continue;
        int param = parameter_of(callee, code[i].a);
        // The receiver's copy shows the receiver's fields.
        if (param < 0 && static_cast<int64_t>(code[i].a) == jit_leaf_copy_slot(callee)) param = 0;
        if (param < 0 || first_arg + static_cast<size_t>(param) >= s.stack.size()) continue;
        const StackEntry& arg = s.stack[first_arg + static_cast<size_t>(param)];
        bool borrowed = arg.kind == EntryKind::Slot && arg.constant;
        const Value* sample = borrowed ? slot_sample(s, static_cast<size_t>(*arg.constant)) : nullptr;
        // A borrowed element shows what the array's first element holds.
        const Value* array = arg.element_of >= 0 ? slot_sample(s, static_cast<size_t>(arg.element_of)) : nullptr;
        if (array && array->is(ValueTag::Array) && !array->items().empty()) sample = &array->items().front();
        if (!sample || !sample->is(ValueTag::Struct)) continue;
        const Value* field = record_field(sample->payload<RecordObject>().fields, callee.names[code[i + 1].a]);
        int64_t kind = field ? jit_word_kind_of(*field) : kSiteMixed;
        if (kind != kSiteMixed) s.site_kinds->try_emplace({&callee, i + 1}, kind);
    }
}

void emit_method_leaf_check(TranslationState& s, const JitLeafCode& leaf, JitFieldSite* site, asmjit::Label slow) {
    check_method(s, leaf, site, slow);
}

ChunkRef method_leaf_callee(const TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (frameless(s.mode) || s.mode == UnitMode::Script || !s.leaves || !s.callee_lookup || !s.receiver_shapes ||
        !s.field_sites || !jit_inline_records(s))
        return {};
    if (!fusable_run(s, pc, 2) || !method_call_at(s.chunk, pc + 2) || code[pc + 2].a > 16) return {};
    if (code[pc + 1].a >= s.chunk.names.size() || !jit_in_frame_slot(s, code[pc].a)) return {};
    const std::string& method = s.chunk.names[code[pc + 1].a]->text;
    const RecordObject* receiver = sampled_receiver(s, code[pc].a, method);
    if (!receiver) return {};
    return jit_type_method_leaf(s, *receiver, method, code[pc + 2].a);
}

const RecordObject* jit_leaf_receiver(const Value& sample, const std::string& method) {
    if (!sample.is(ValueTag::Struct)) return nullptr;
    const RecordObject& record = sample.payload<RecordObject>();
    // A parser struct answers some field names with methods: the VM decides.
    bool plain = !is_arg_parser_method_name(method);
    bool fits = record.type_id != 0 && record.fields.size() <= kMostReceiverKeys;
    return plain && fits && !record.fields.find(method) ? &record : nullptr;
}

ChunkRef jit_type_method_leaf(const TranslationState& s, const RecordObject& receiver, const std::string& method,
                              size_t argc) {
    std::string qualified = receiver.name + "." + method;
    ChunkRef callee = (*s.callee_lookup)(qualified);
    bool named = callee && callee->name && *callee->name == qualified;
    if (!named || callee->params.size() != argc || !jit_method_leaf_body(*callee)) return {};
    return callee;
}

bool emit_method_leaf_load(TranslationState& s, size_t pc) {
    ChunkRef callee = method_leaf_callee(s, pc);
    if (!callee || !s.leaf_checks.count(*callee->name)) return false;
    size_t argc = callee->params.size();
    if (s.stack.size() < argc) return false;
    std::vector<EntryKind> kinds;
    for (size_t i = s.stack.size() - argc; i < s.stack.size(); ++i) {
        EntryKind kind = s.stack[i].kind;
        if (!scalar_kind(kind) && kind != EntryKind::Slot && kind != EntryKind::Place) return false;
        // A borrowed element goes as its Value's address, as a slot's does.
        kinds.push_back(kind == EntryKind::Place ? EntryKind::Slot : kind);
    }
    auto found = s.leaves->find({callee.get(), leaf_kinds_key(kinds)});
    if (found == s.leaves->end() || found->second.inline_only) {
        jit_seed_argument_fields(s, *callee, s.stack.size() - argc);
        s.leaf_wants.emplace_back(callee, leaf_kinds_key(kinds));
        return false;
    }
    if (!found->second.code) return false;
    // A struct result goes straight into the slot the call stores it in.
    const auto& code = s.chunk.instructions;
    bool stored = jit_stores_into_slot(s.chunk, pc + 2) && fusable_run(s, pc + 2, 2) &&
                  jit_in_frame_slot(s, code[pc + 3].a);
    if (found->second.result_kind == kWordValue && !stored) return false;
    const Instruction& load = s.chunk.instructions[pc];
    const RecordObject& receiver = *sampled_receiver(s, load.a, s.chunk.names[s.chunk.instructions[pc + 1].a]->text);
    StackEntry marker = jit_receiver_marker(s, found->second, load, receiver);
    marker.method_slot = static_cast<int>(load.a);
    s.stack.push_back(marker);
    s.fused = 1;
    return true;
}

StackEntry jit_receiver_marker(TranslationState& s, const JitLeafCode& leaf, const Instruction& load,
                               const RecordObject& receiver) {
    std::vector<StrRef> keys;
    for (const auto& entry : receiver.fields.entries()) keys.push_back(entry.key);
    s.receiver_shapes->push_back(std::move(keys));
    StackEntry marker;
    marker.kind = EntryKind::Callee;
    marker.leaf = &leaf;
    marker.leaf_load = &load;
    marker.receiver = {receiver.type_id, &s.receiver_shapes->back()};
    return marker;
}

void emit_method_receiver_guard(TranslationState& s, const StackEntry& marker, asmjit::Label slow) {
    auto& cc = s.cc;
    auto slot = static_cast<uint32_t>(marker.method_slot);
    cc.cmp(context_word(s, context_offset_local_slot_count()), asmjit::imm(slot));
    cc.jbe(slow);
    x86::Gp record = jit_struct_in_slot(s, slot, slow);
    jit_guard_record_keys(s, record, marker.receiver.type_id, *marker.receiver.keys, slow);
    auto read = static_cast<size_t>(marker.leaf_load - s.chunk.instructions.data()) + 1;
    check_method(s, *marker.leaf, field_site(s, read), slow);
}

bool leaf_parameter_field(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    uint32_t slot = code[pc].a;
    auto kind = s.slot_kinds.find(slot);
    int param = jit_param_index(s, slot);
    bool struct_param = kind != s.slot_kinds.end() && kind->second == kWordSlot && param >= 0;
    if (s.mode != UnitMode::Leaf || !struct_param || !fusable_run(s, pc, 1) || code[pc + 1].op != O::FieldGet ||
        !s.field_sites || !jit_inline_records(s) || code[pc + 1].a >= s.chunk.names.size())
        return false;
    // A parser struct answers some field names with methods, as the VM's reads do.
    if (is_arg_parser_method_name(s.chunk.names[code[pc + 1].a]->text)) return false;
    auto& cc = s.cc;
    EntryKind want = site_kind(s, pc + 1);
    // An earlier read of the same parameter found its record already.
    x86::Gp record, fields;
    if (const KnownSlotRecord* known = jit_known_slot_record(s, slot)) {
        record = known->record;
        fields = known->fields;
    } else {
        x86::Gp place;
        record = leaf_struct_record(s, param, place);
        fields = jit_record_fields(s, record);
        jit_remember_slot_record(s, slot, record, fields);
    }
    x86::Gp field = jit_site_field_in(s, record, fields, field_site(s, pc + 1), s.direct_fail);
    cc.cmp(x86::byte_ptr(field), asmjit::imm(static_cast<int>(jit_word_tag(want))));
    cc.jne(s.direct_fail);
    StackEntry out = new_entry(s, want);
    cc.mov(out.reg, x86::qword_ptr(field, 8));
    if (out.in_vec) cc.movq(out.vec, out.reg);
    s.stack.push_back(out);
    s.fused = 1;
    return true;
}

x86::Gp leaf_struct_record(TranslationState& s, int param, x86::Gp& place) {
    auto& cc = s.cc;
    place = cc.newIntPtr("argument");
    cc.mov(place, x86::qword_ptr(s.leaf_block, param * 8));
    cc.cmp(x86::byte_ptr(place), asmjit::imm(static_cast<int>(ValueTag::Struct)));
    cc.jne(s.direct_fail);
    x86::Gp record = cc.newIntPtr("record");
    cc.mov(record, x86::qword_ptr(place, 8));
    return record;
}

}  // namespace zorv
