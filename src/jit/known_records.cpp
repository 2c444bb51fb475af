// Which struct elements compiled code still knows where they lie: a run
// of field reads and writes on `a[i]` finds the record once, and the next
// field of the same element takes it from a register. What may move an
// array or a record forgets them: a store of the key or of the array's
// slot, any call or helper that can run code, an element write, a block
// start (another path may come in there).
#include "jit/inline_builtins.hpp"
#include "jit/translation.hpp"

namespace zorv {

using O = Opcode;

namespace {

// More would keep too many registers busy across the run.
constexpr size_t kMostKnown = 4;

bool same_key(const TranslationState& s, const KnownRecord& known, const StackEntry& key) {
    if (key.var >= 0) return known.key_var == key.var;
    return key.lazy && key.constant && known.key_var < 0 && known.key_constant == key.constant;
}

// Instructions that change no array, record, key or frame slot but those
// they name (the stores, handled by the caller).
bool keeps_records(const BytecodeChunk& chunk, size_t pc) {
    const Instruction& ins = chunk.instructions[pc];
    switch (ins.op) {
        case O::LoadLocal: case O::LoadConst: case O::Pop: case O::Dup: case O::Add: case O::Sub: case O::Mul:
        case O::Div: case O::Mod: case O::Negate: case O::Not: case O::Equal: case O::NotEqual: case O::LessThan:
        case O::GreaterThan: case O::LessEqual: case O::GreaterEqual: case O::FieldGet: case O::IndexGetInPlace:
        case O::StoreLocal: case O::DefineLocal:
            return true;
        case O::LoadVar: case O::LoadGlobal:
            return ins.a < chunk.names.size() && inline_builtin_name(chunk.names[ins.a]->text);
        case O::Call:
            // A math builtin the code computes itself (the in-place push takes two).
            return ins.a == 1 && jit_inlines_call(chunk, pc);
        default: return false;
    }
}

// `a[i].f = v` as the field write fuses it: it keeps the records itself.
bool field_write_run(const BytecodeChunk& chunk, size_t pc, size_t count) {
    const auto& code = chunk.instructions;
    return count == 4 && code[pc].op == O::IndexGetInPlace && code[pc + 1].op == O::FieldSet &&
           code[pc + 3].op == O::IndexSetInPlace;
}

// A key load matching the one before the run's first IndexGetInPlace.
bool same_key_load(const Instruction& load, const Instruction& other) {
    return (load.op == O::LoadLocal || load.op == O::LoadConst) && other == load;
}

}  // namespace

std::vector<size_t> jit_record_run_fields(const TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    std::vector<size_t> fields;
    if (pc == 0 || pc + 1 >= s.end) return fields;
    const Instruction& load = code[pc - 1];
    uint32_t slot = code[pc].a;
    if (load.op != O::LoadLocal && load.op != O::LoadConst) return fields;
    for (size_t i = pc; i < s.end; ++i) {
        if (i > pc && s.blocks.count(i)) break;
        const Instruction& ins = code[i];
        bool ours = ins.op == O::IndexGetInPlace && ins.a == slot && i + 1 < s.end && same_key_load(load, code[i - 1]);
        if (ours && (code[i + 1].op == O::FieldGet || code[i + 1].op == O::FieldSet)) fields.push_back(i + 1);
        if (i + 4 < s.end && field_write_run(s.chunk, i, 4)) {
            i += 4;
            continue;
        }
        if (!keeps_records(s.chunk, i)) break;
        bool stores = ins.op == O::StoreLocal || ins.op == O::DefineLocal;
        if (stores && (ins.a == slot || (load.op == O::LoadLocal && ins.a == load.a))) break;
    }
    return fields;
}

KnownRecord* jit_known_record(TranslationState& s, uint32_t slot, const StackEntry& key) {
    for (KnownRecord& known : s.known_records)
        if (known.slot == slot && same_key(s, known, key)) return &known;
    return nullptr;
}

KnownRecord* jit_remember_record(TranslationState& s, uint32_t slot, const StackEntry& key) {
    if (key.var < 0 && !(key.lazy && key.constant)) return nullptr;
    if (s.known_records.size() >= kMostKnown) s.known_records.erase(s.known_records.begin());
    KnownRecord known;
    known.slot = slot;
    known.key_var = key.var;
    if (key.var < 0) known.key_constant = key.constant;
    known.array = s.cc.newInt64("known_array");
    known.record = s.cc.newInt64("known_record");
    known.fields = s.cc.newInt64("known_fields");
    s.known_records.push_back(known);
    return &s.known_records.back();
}

const KnownSlotRecord* jit_known_slot_record(const TranslationState& s, uint32_t slot) {
    for (const KnownSlotRecord& known : s.known_slot_records)
        if (known.slot == slot) return &known;
    return nullptr;
}

void jit_remember_slot_record(TranslationState& s, uint32_t slot, asmjit::x86::Gp record, asmjit::x86::Gp fields) {
    if (s.known_slot_records.size() >= kMostKnown) s.known_slot_records.erase(s.known_slot_records.begin());
    s.known_slot_records.push_back(KnownSlotRecord{slot, record, fields});
}

// The slots' records go with the same instructions as the elements' (an
// element's field write changes no record a frame slot holds: a shared
// one is copied for the element).
void forget_moved_records(TranslationState& s, size_t pc, size_t count) {
    bool none = s.known_records.empty() && s.known_slot_records.empty();
    if (none || field_write_run(s.chunk, pc, count)) return;
    for (size_t i = pc; i <= pc + count && i < s.chunk.instructions.size(); ++i) {
        if (!keeps_records(s.chunk, i)) {
            s.known_records.clear();
            s.known_slot_records.clear();
            return;
        }
        const Instruction& ins = s.chunk.instructions[i];
        if (ins.op != O::StoreLocal && ins.op != O::DefineLocal) continue;
        std::erase_if(s.known_slot_records, [&](const KnownSlotRecord& known) { return known.slot == ins.a; });
        // A Value copied into a frame slot may be the array or a record.
        if (!s.var_of_slot.count(ins.a))
            for (KnownRecord& known : s.known_records) known.unshared = false;
        std::erase_if(s.known_records, [&](const KnownRecord& known) {
            bool key_stored = known.key_var >= 0 && s.vars[static_cast<size_t>(known.key_var)].slot == ins.a;
            return key_stored || known.slot == ins.a;
        });
    }
}

}  // namespace zorv
