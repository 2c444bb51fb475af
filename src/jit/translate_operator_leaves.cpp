// Operator leaves: `a + b`, `a - b`, `a == b`, `a < b` and the other binary
// operators the VM offers a struct's type as operator methods ("T.op_add"),
// where that method can be a leaf (leaf_calls.hpp). Struct operands are
// read where they lie: a frame slot's LoadLocal is borrowed until the
// operator takes it, a temporary by its address. The operator checks that
// its left operand's type still has the leaf's function as the VM's cached
// method, calls the leaf's code, and pushes its word, or holds the struct
// it returns in one of the JIT state's temporaries, until the next
// operator takes it (nothing in between can run other code: only loads
// and operators stand there), or storing it into the frame slot the
// instruction after the operator stores it in. A check or a
// leaf that fails leaves before the operator, its operands as they were,
// and the VM runs it with its errors.
#include "jit/helpers.hpp"
#include "jit/site_kinds.hpp"
#include "jit/struct_refills.hpp"
#include "jit/translation.hpp"
#include "vm/data_ops.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// Runs longer than this between a value and its operator are left alone.
constexpr size_t kMostScanned = 32;

// The operators whose method a struct's type may give.
const char* method_name(Opcode op) {
    switch (op) {
        case O::Add: return "op_add";
        case O::Sub: return "op_sub";
        case O::Mul: return "op_mul";
        case O::Div: return "op_div";
        case O::Mod: return "op_mod";
        case O::LessThan: return "op_lt";
        case O::GreaterThan: return "op_gt";
        case O::LessEqual: return "op_le";
        case O::GreaterEqual: return "op_ge";
        case O::Equal: return "op_eq";
        case O::NotEqual: return "op_ne";
        default: return nullptr;
    }
}

bool binary_op(Opcode op) {
    switch (op) {
        case O::Add: case O::Sub: case O::Mul: case O::Div: case O::Mod: case O::Equal: case O::NotEqual:
        case O::LessThan: case O::GreaterThan: case O::LessEqual: case O::GreaterEqual: case O::And: case O::Or:
            return true;
        default: return false;
    }
}

// The instruction that takes the value pushed at `pc`, past only loads
// and operators above it in the same block (none of them stores a slot or
// runs code but a leaf), or none.
std::optional<size_t> taker(const TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    size_t above = 0;
    for (size_t j = pc + 1; j < s.end && j <= pc + kMostScanned; ++j) {
        if (s.blocks.count(j)) return std::nullopt;
        Opcode op = code[j].op;
        if (op == O::LoadLocal || op == O::LoadConst) {
            ++above;
        } else if (op == O::Negate || op == O::Not) {
            if (above == 0) return std::nullopt;
        } else if (binary_op(op)) {
            if (above <= 1) return j;
            --above;
        } else {
            return above == 0 ? std::optional<size_t>(j) : std::nullopt;
        }
    }
    return std::nullopt;
}

// A struct's sample, when it has a type of its own.
const RecordObject* struct_sample(const Value* sample) {
    if (!sample || !sample->is(ValueTag::Struct)) return nullptr;
    const RecordObject& record = sample->payload<RecordObject>();
    return record.type_id != 0 ? &record : nullptr;
}

// The struct an operand entry is seen to hold while compiling.
const RecordObject* operand_sample(const TranslationState& s, const StackEntry& entry) {
    if (entry.temp >= 0) return entry.temp_sample;
    if (entry.kind == EntryKind::Slot && entry.constant) return struct_sample(slot_sample(s, *entry.constant));
    return nullptr;
}

bool operand_entry(const StackEntry& entry) {
    return scalar_kind(entry.kind) || (entry.kind == EntryKind::Slot && entry.constant) || entry.temp >= 0;
}

// Whether `store` at `pc` (with its Pop) puts a value into a frame slot
// kept in the frame, as a temporary's store does.
bool frame_store(const TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    const Instruction& store = code[pc];
    bool stores = store.op == O::DefineLocal || (store.op == O::StoreLocal && mutable_slot_binding(s.chunk, store.a));
    return stores && fusable_run(s, pc, 1) && code[pc + 1].op == O::Pop && !s.var_of_slot.count(store.a) &&
           jit_in_frame_slot(s, store.a);
}

// Whether the struct the operator at `pc` returns is next taken by an
// operator, dropped, or stored into a frame slot.
bool temp_taken(const TranslationState& s, size_t pc) {
    std::optional<size_t> at = taker(s, pc);
    if (!at) return false;
    Opcode op = s.chunk.instructions[*at].op;
    return method_name(op) || op == O::Pop || ((op == O::StoreLocal || op == O::DefineLocal) && frame_store(s, *at));
}


// A Value of the type the callee's struct literals make, from the
// operands or the frame's samples (null: none, or literals of two types).
const RecordObject* result_sample(const TranslationState& s, const BytecodeChunk& callee,
                                  std::initializer_list<const RecordObject*> operands) {
    const std::string* type = nullptr;
    for (const Instruction& ins : callee.instructions) {
        if (ins.op != O::MakeStruct) continue;
        if (ins.a >= callee.names.size()) return nullptr;
        const std::string& name = callee.names[ins.a]->text;
        if (type && *type != name) return nullptr;
        type = &name;
    }
    if (!type) return nullptr;
    for (const RecordObject* operand : operands)
        if (operand && operand->name == *type) return operand;
    if (!s.samples) return nullptr;
    for (const auto& [slot, sample] : *s.samples)
        if (const RecordObject* record = struct_sample(sample); record && record->name == *type) return record;
    return nullptr;
}

// The kinds the leaf's reads of its parameters' fields will meet, from the
// operands' samples (sites that met kinds keep them): a leaf compiled for
// Ints would fail on every Float field. The reads' sites remember where
// the samples hold the fields: the VM's own runs of the method fill no
// site of the JIT's.
void seed_fields(TranslationState& s, const BytecodeChunk& callee, std::initializer_list<const RecordObject*> params) {
    if (!s.site_kinds || !s.field_sites) return;
    const auto& code = callee.instructions;
    for (size_t i = 0; i + 1 < code.size(); ++i) {
        if (code[i].op != O::LoadLocal || code[i + 1].op != O::FieldGet || code[i + 1].a >= callee.names.size() ||
            code[i].a >= callee.local_names.size())
            continue;
        size_t p = 0;
        for (const RecordObject* record : params) {
            bool named = p < callee.params.size() && callee.local_names[code[i].a] == callee.params[p++];
            if (!named || !record) continue;
            const Value* field =
                jit_cached_field(record->fields, callee.names[code[i + 1].a], &(*s.field_sites)[{&callee, i + 1}]);
            int64_t kind = field ? jit_word_kind_of(*field) : kSiteMixed;
            if (kind != kSiteMixed) s.site_kinds->try_emplace({&callee, i + 1}, kind);
        }
    }
}

// The leaf code for the operator's method on these operands (null: none,
// or none yet, asked for).
const JitLeafCode* operator_leaf(TranslationState& s, const RecordObject& left, const StackEntry& right,
                                 const char* method, ChunkRef& callee) {
    std::string qualified = left.name + "." + method;
    callee = (*s.callee_lookup)(qualified);
    bool named = callee && callee->name && *callee->name == qualified;
    if (!named || callee->params.size() != 2 || !jit_method_leaf_body(*callee)) return nullptr;
    EntryKind second = scalar_kind(right.kind) ? right.kind : EntryKind::Slot;
    uint64_t key = leaf_kinds_key({EntryKind::Slot, second});
    auto found = s.leaves->find({callee.get(), key});
    if (found == s.leaves->end() || found->second.inline_only) {
        seed_fields(s, *callee, {&left, operand_sample(s, right)});
        s.leaf_wants.emplace_back(callee, key);
        return nullptr;
    }
    return found->second.code ? &found->second : nullptr;
}

// The address of a struct operand's Value.
x86::Gp operand_address(TranslationState& s, const StackEntry& entry, asmjit::Label exit) {
    return entry.temp >= 0 ? entry.reg : slot_entry_address(s, entry, exit);
}

bool compiles_operators(const TranslationState& s) {
    return !frameless(s.mode) && s.mode != UnitMode::Script && s.leaves && s.callee_lookup && jit_inline_records(s);
}

// The name of the operator's word among the leaf checks ('@' is in no
// function's name).
std::string check_name(size_t pc) { return "operator@" + std::to_string(pc); }

// Branches to `exit` unless the left operand's type still has the leaf's
// function as the VM's method: where the operator has a word among the
// leaf checks, once per shape of the sample's until something may rebind
// names; else each time.
void check_operator(TranslationState& s, size_t pc, const StackEntry& left, const RecordObject& sample,
                    const JitLeafCode& leaf, asmjit::Label exit) {
    auto& cc = s.cc;
    x86::Gp address = operand_address(s, left, exit);
    auto word = s.leaf_checks.find(check_name(pc));
    bool once = word != s.leaf_checks.end() && s.receiver_shapes;
    asmjit::Label checked = cc.newLabel();
    if (once) {
        cc.cmp(x86::byte_ptr(address), asmjit::imm(static_cast<int>(ValueTag::Struct)));
        cc.jne(exit);
        x86::Gp record = cc.newInt64("record");
        cc.mov(record, x86::qword_ptr(address, 8));
        std::vector<StrRef> keys;
        for (const auto& entry : sample.fields.entries()) keys.push_back(entry.key);
        s.receiver_shapes->push_back(std::move(keys));
        jit_guard_record_keys(s, record, sample.type_id, s.receiver_shapes->back(), exit);
        cc.cmp(word->second, asmjit::imm(0));
        cc.jne(checked);
    }
    x86::Gp ok = cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_operator_is_leaf),
                {s.ctx, address, asmjit::imm(static_cast<int64_t>(s.chunk.instructions[pc].op)),
                 asmjit::imm(reinterpret_cast<uint64_t>(&leaf))},
                &ok);
    cc.test(ok, ok);
    cc.jz(exit);
    if (once) cc.mov(word->second, asmjit::imm(1));
    cc.bind(checked);
}

// The leaf of an operator on two struct slots loaded just before, asked
// for before the walk: each round of the walk ends at the first operator
// whose leaf has no code yet, and a chain of operators would want more
// rounds than there are.
void ask_leaf(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (pc < s.start + 2 || code[pc - 2].op != O::LoadLocal || code[pc - 1].op != O::LoadLocal) return;
    const RecordObject* left = struct_sample(slot_sample(s, code[pc - 2].a));
    if (!left || !struct_sample(slot_sample(s, code[pc - 1].a))) return;
    StackEntry right;
    right.kind = EntryKind::Slot;
    right.constant = code[pc - 1].a;
    ChunkRef callee;
    operator_leaf(s, *left, right, method_name(code[pc].op), callee);
}

}  // namespace

void plan_operator_checks(TranslationState& s) {
    if (!compiles_operators(s)) return;
    const auto& code = s.chunk.instructions;
    for (size_t pc = s.start + 1; pc < s.end; ++pc) {
        if (!method_name(code[pc].op)) continue;
        // An operand loaded just before from a slot that holds a struct.
        bool near = false;
        for (size_t back = 1; back <= 2 && back <= pc - s.start; ++back)
            near = near || (code[pc - back].op == O::LoadLocal && struct_sample(slot_sample(s, code[pc - back].a)));
        if (!near) continue;
        x86::Mem word = s.cc.newStack(8, 8);
        word.setSize(8);
        s.leaf_checks.emplace(check_name(pc), word);
        ask_leaf(s, pc);
    }
}

bool operator_operand_load(TranslationState& s, size_t pc) {
    uint32_t slot = s.chunk.instructions[pc].a;
    if (!compiles_operators(s) || !jit_in_frame_slot(s, slot) || !struct_sample(slot_sample(s, slot))) return false;
    std::optional<size_t> at = taker(s, pc);
    if (!at || !method_name(s.chunk.instructions[*at].op)) return false;
    s.stack.push_back(lazy_slot_entry(slot));
    return true;
}

bool operator_leaf_call(TranslationState& s, size_t pc, const Instruction& ins) {
    const char* method = method_name(ins.op);
    if (!method || !compiles_operators(s) || s.stack.size() < 2) return false;
    const StackEntry left = s.stack[s.stack.size() - 2];
    const StackEntry right = s.stack.back();
    const RecordObject* sample = operand_sample(s, left);
    if (!sample || !operand_entry(right) || (left.temp < 0 && left.kind != EntryKind::Slot)) return false;
    ChunkRef callee;
    const JitLeafCode* leaf = operator_leaf(s, *sample, right, method, callee);
    if (!leaf) return false;
    bool value = leaf->result_kind == kWordValue;
    const RecordObject* made = value ? result_sample(s, *callee, {sample, operand_sample(s, right)}) : nullptr;
    int index = static_cast<int>(jit_temps_held(s)) - (left.temp >= 0 ? 1 : 0) - (right.temp >= 0 ? 1 : 0);
    if (value && (!made || !temp_taken(s, pc) || index >= static_cast<int>(kJitTemps))) return false;
    // A struct stored at once goes straight into its slot, with no temporary.
    bool stored = value && frame_store(s, pc + 1);
    auto& cc = s.cc;
    asmjit::Label exit = side_exit(s, pc);
    check_operator(s, pc, left, *sample, *leaf, exit);
    SpilledArguments args = spill_call_arguments(s, s.stack.size() - 2, 2);
    asmjit::Label outcome = stored ? call_outcome_exit(s, pc) : asmjit::Label();
    StackEntry out = value ? StackEntry{} : new_entry(s, static_cast<EntryKind>(leaf->result_kind));
    x86::Gp word = value ? cc.newInt64() : out.reg;
    auto to = stored ? static_cast<int64_t>(s.chunk.instructions[pc + 1].a) : 0;
    // A temporary the result goes into may hold the record of an earlier
    // one, held there alone: the leaf may refill it.
    x86::Gp place = value && !stored ? cc.newIntPtr("temporary") : x86::Gp{};
    if (stored) emit_slot_struct_into(s, leaf, to);
    if (place.isValid()) {
        call_helper(s, reinterpret_cast<const void*>(&jit_temp_place), {s.ctx, asmjit::imm(index)}, &place);
        emit_place_struct_into(s, leaf, place);
    }
    call_helper(s, leaf->code, {s.ctx, args.address}, &word);
    if (value) emit_struct_into_reset(s);
    asmjit::Label failed = cc.newLabel();
    asmjit::Label done = cc.newLabel();
    cc.cmp(context_word(s, context_offset_exit_code()), 0);
    cc.jne(failed);
    if (stored) {
        // The leaf wrote its struct into the slot's own record.
        emit_refilled_or_stored(s, word, done, reinterpret_cast<const void*>(&jit_returned_into_slot),
                                {s.ctx, asmjit::imm(to)}, outcome);
    } else if (value) {
        out.kind = EntryKind::Place;
        out.reg = place;
        out.temp = index;
        out.temp_sample = made;
        cc.cmp(word, asmjit::imm(kJitStructRefilled));
        cc.je(done);
        call_helper(s, reinterpret_cast<const void*>(&jit_returned_into_temp), {s.ctx, asmjit::imm(index)}, &out.reg);
    }
    cc.jmp(done);
    // The leaf failed a check: the VM runs the operator.
    cc.bind(failed);
    cc.mov(context_word(s, context_offset_exit_code()), 0);
    cc.jmp(exit);
    cc.bind(done);
    if (stored)
        s.fused = 2;
    else
        s.stack.push_back(out);
    return true;
}

size_t jit_temps_held(const TranslationState& s) {
    size_t held = 0;
    for (const StackEntry& entry : s.stack) held += entry.temp >= 0 ? 1 : 0;
    return held;
}

}  // namespace zorv
