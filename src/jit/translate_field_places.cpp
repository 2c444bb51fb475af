// Elements of an array a struct in a frame slot holds in a field,
// `r.f[i]` and `r.f[i + 1]` (a method's `self.items[i]`): the load and the
// FieldGet leave the place of the field's Value in a register, borrowed
// until the IndexGet takes it as it takes a global's place. Only word
// loads and arithmetic run in between, which write no slot and no field,
// so the place stays the field's; an exit in between pushes a copy of
// the array, as the VM's FieldGet would have pushed it.
#include <optional>

#include "jit/helpers.hpp"
#include "jit/site_kinds.hpp"
#include "jit/translation.hpp"
#include "vm/data_ops.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// Key expressions longer than this are left alone.
constexpr size_t kMostScanned = 8;

bool int_constant(const BytecodeChunk& chunk, const Instruction& ins) {
    return ins.op == O::LoadConst && ins.a < chunk.constants.size() &&
           chunk.constants[ins.a].kind() == Constant::Kind::Int;
}

bool key_binary(Opcode op) { return op == O::Add || op == O::Sub || op == O::Mul || op == O::Mod; }

// What takes the field the LoadLocal at `pc` and its FieldGet read: the
// IndexGet of an element, past a key of locals, Int constants and
// arithmetic, or the Call of `len` right after. None when the element
// goes on to a field or method read, which only a global's place has
// code for, or to a call that takes it (a struct there is no word).
struct FieldUse {
    size_t at = 0;
    bool length = false;
};

std::optional<FieldUse> field_use(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    if (pc + 3 >= code.size() || code[pc].op != O::LoadLocal || code[pc + 1].op != O::FieldGet ||
        code[pc + 1].a >= chunk.names.size())
        return std::nullopt;
    if (jit_loads_len(chunk, code[pc + 2]) && code[pc + 3].op == O::Call && code[pc + 3].a == 1)
        return FieldUse{pc + 3, true};
    size_t depth = 0;  // entries pushed over the field
    for (size_t j = pc + 2; j < code.size() && j <= pc + 1 + kMostScanned; ++j) {
        const Instruction& ins = code[j];
        if (ins.op == O::LoadLocal || int_constant(chunk, ins)) {
            ++depth;
        } else if (key_binary(ins.op) && depth >= 2) {
            --depth;
        } else if (ins.op == O::Negate && depth >= 1) {
        } else if (ins.op == O::IndexGet && depth == 1) {
            bool element_used = j + 1 < code.size() && (code[j + 1].op == O::FieldGet || code[j + 1].op == O::FieldSet);
            if (element_used || jit_global_element_call_use_at(chunk, j)) return std::nullopt;
            // A call that takes the element gets what is seldom a word: the
            // code would leave there on every pass.
            bool taken = jit_call_taking_in(chunk, j, code.size(), 2 * kMostScanned, true).has_value();
            if (!jit_place_element_use_at(chunk, j) && taken) return std::nullopt;
            return FieldUse{j, false};
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Whether the array the slot's struct holds in the field, as the sample
// shows it now, suits the use: any array for `len`; elements that are
// words for a word read (whose site then expects the first one's kind:
// Floats read as Ints would cost a compilation), any for a store,
// iteration or `len`.
bool sample_fits(TranslationState& s, uint32_t slot, const StrRef& name, const FieldUse& use) {
    const Value* sample = slot_sample(s, slot);
    if (!sample || !sample->is(ValueTag::Struct)) return false;
    const Value* field = record_field(sample->payload<RecordObject>().fields, name);
    if (!field || !field->is(ValueTag::Array)) return false;
    if (use.length || jit_place_element_use_at(s.chunk, use.at)) return true;
    const std::vector<Value>& items = field->items();
    if (items.empty() || jit_word_kind_of(items.front()) == kSiteMixed) return false;
    site_kind(s, use.at, &items.front());
    return true;
}

}  // namespace

// The field's place when the slot holds a struct whose entry the site
// remembers; the helper finds any other struct's field by the VM's rules
// (and the site remembers it), else the code leaves before the load.
x86::Gp jit_slot_field_address(TranslationState& s, size_t pc, asmjit::Label exit) {
    const StrRef& name = s.chunk.names[s.chunk.instructions[pc + 1].a];
    auto& cc = s.cc;
    uint32_t slot = s.chunk.instructions[pc].a;
    JitFieldSite* site = field_site(s, pc + 1);
    asmjit::Label slow = cc.newLabel();
    asmjit::Label done = cc.newLabel();
    KnownSlotRecord found = jit_slot_record(s, slot, exit);
    x86::Gp place = cc.newInt64("field");
    cc.mov(place, jit_remembered_field_in(s, found.record, found.fields, site, slow));
    cc.jmp(done);
    cc.bind(slow);
    call_cold_helper(s, reinterpret_cast<const void*>(&jit_slot_field_place),
                     {s.ctx, asmjit::imm(slot), asmjit::imm(reinterpret_cast<uint64_t>(&name)),
                      asmjit::imm(reinterpret_cast<uint64_t>(site))},
                     &place);
    check_exit_code(s, exit);
    cc.bind(done);
    return place;
}

bool jit_slot_field_place_index_at(const BytecodeChunk& chunk, size_t pc) {
    for (size_t back = 3; back <= kMostScanned + 1 && back <= pc; ++back) {
        std::optional<FieldUse> use = field_use(chunk, pc - back);
        if (use && !use->length && use->at == pc) return true;
    }
    return false;
}

// `len(r.f)` measures the array where it lies; `r.f[k]` leaves the place
// on the stack for the IndexGet. Anything but an array leaves before the
// load.
bool slot_field_place(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    uint32_t slot = code[pc].a;
    std::optional<FieldUse> use = field_use(s.chunk, pc);
    if (!use || !s.field_sites || !jit_inline_records(s) || !jit_inline_arrays(s) || !jit_in_frame_slot(s, slot) ||
        !fusable_run(s, pc, use->at - pc))
        return false;
    const StrRef& name = s.chunk.names[code[pc + 1].a];
    if (!sample_fits(s, slot, name, *use)) return false;
    asmjit::Label exit = side_exit(s, pc);
    if (use->length) {
        const Instruction& load = code[pc + 2];
        // The check keeps the name's address: the chunk's own text.
        if (!emit_builtin_check(s, s.chunk.names[load.a]->text, load.op == O::LoadGlobal, exit)) {
            s.exits.pop_back();
            return false;
        }
    }
    StackEntry place;
    place.kind = EntryKind::Place;
    place.reg = jit_slot_field_address(s, pc, exit);
    if (!use->length) {
        s.stack.push_back(place);
        s.fused = 1;
        return true;
    }
    StackEntry out = new_entry(s, EntryKind::Int);
    jit_array_length_at(s, place.reg, out.reg, exit);
    s.stack.push_back(out);
    s.fused = 3;
    return true;
}

}  // namespace zorv
