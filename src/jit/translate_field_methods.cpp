// Method calls on a struct that a frame slot's struct holds in a field,
// `r.f.m(x)` (a method's `self.pos.dot(v)`), as the compiler lowers them:
// `LoadLocal r; FieldGet f` for the receiver, the arguments, the same run
// again, FieldGet m, Call. A field that is no word and a method call takes
// as an argument, the receiver first of all, is borrowed where it lies (a
// Place entry, its Value's address, copied at an exit or by the call); the
// second run and the read find the callee by the VM's FieldGet rules and
// hold it for the call. A slot that holds no struct, a field it lacks or a
// receiver with no such member leaves before the load, so the VM reads it
// and raises its own error.
#include "jit/helpers.hpp"
#include "jit/site_kinds.hpp"
#include "jit/translation.hpp"
#include "vm/data_ops.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// Arguments longer than this between a borrowed field and its call are left alone.
constexpr size_t kMostScanned = 24;

// `LoadLocal r; FieldGet f` from `pc`, with a name the chunk has.
bool slot_field_read_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    return pc + 1 < code.size() && code[pc].op == O::LoadLocal && code[pc + 1].op == O::FieldGet &&
           code[pc + 1].a < chunk.names.size();
}

// The field the slot's sample holds under the FieldGet's name, when the
// sample is a struct that has it.
const Value* sampled_field(const TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    const Value* sample = slot_sample(s, code[pc].a);
    if (!sample || !sample->is(ValueTag::Struct)) return nullptr;
    return record_field(sample->payload<RecordObject>().fields, s.chunk.names[code[pc + 1].a]);
}

// Whether compiled code may read the slot's fields where they lie.
bool reads_slot_fields(const TranslationState& s, size_t pc, size_t fused) {
    return framed(s.mode) && s.field_sites && jit_inline_records(s) && fusable_run(s, pc, fused) &&
           jit_in_frame_slot(s, s.chunk.instructions[pc].a);
}

// Whether the run `LoadLocal r; FieldGet f` at `at` pushes the first
// argument of the Call at `call`, the receiver: the arguments after it
// and the callee lie above it there.
bool receiver_run(const BytecodeChunk& chunk, size_t at, size_t call) {
    size_t above = 0;
    std::optional<size_t> taker = jit_call_taking_in(chunk, at + 1, call + 1, kMostScanned, false, nullptr, &above);
    return taker == call && above == chunk.instructions[call].a;
}

// Whether the callee's run at `pc` reads its method from the very field
// the call's first argument borrowed: the same run pushed it, and it is
// still a Place entry, so the leaf's receiver is that Value.
bool receiver_borrowed(const TranslationState& s, size_t pc, size_t argc) {
    const auto& code = s.chunk.instructions;
    if (argc == 0 || s.stack.size() < argc || s.stack[s.stack.size() - argc].kind != EntryKind::Place) return false;
    for (size_t back = 2; back <= kMostScanned && back <= pc - s.start; ++back) {
        size_t at = pc - back;
        if (code[at] == code[pc] && code[at + 1] == code[pc + 1] && receiver_run(s.chunk, at, pc + 3)) return true;
    }
    return false;
}

// The struct the slot's sample holds in the field, when it may be a
// leaf's receiver.
const RecordObject* sampled_receiver(const TranslationState& s, size_t pc, const std::string& method) {
    const Value* field = sampled_field(s, pc);
    return field ? jit_leaf_receiver(*field, method) : nullptr;
}

// The marker of the leaf the run at `pc` calls, when it is built for the
// arguments' kinds and gives a word; else the leaf is asked for and the
// call takes the usual path.
bool field_method_leaf_load(TranslationState& s, size_t pc) {
    ChunkRef callee = field_method_leaf_callee(s, pc);
    if (!callee || !s.leaf_checks.count(*callee->name)) return false;
    size_t argc = callee->params.size();
    if (!receiver_borrowed(s, pc, argc)) return false;
    std::vector<EntryKind> kinds;
    for (size_t i = s.stack.size() - argc; i < s.stack.size(); ++i) {
        EntryKind kind = s.stack[i].kind;
        if (!scalar_kind(kind) && kind != EntryKind::Slot && kind != EntryKind::Place) return false;
        // A borrowed field goes as its Value's address, as a slot's does.
        kinds.push_back(kind == EntryKind::Place ? EntryKind::Slot : kind);
    }
    const auto& code = s.chunk.instructions;
    const RecordObject& receiver = *sampled_receiver(s, pc, s.chunk.names[code[pc + 2].a]->text);
    auto found = s.leaves->find({callee.get(), leaf_kinds_key(kinds)});
    if (found == s.leaves->end() || found->second.inline_only) {
        jit_seed_receiver_fields(s, *callee, receiver);
        jit_seed_argument_fields(s, *callee, s.stack.size() - argc);
        s.leaf_wants.emplace_back(callee, leaf_kinds_key(kinds));
        return false;
    }
    if (!found->second.code || found->second.result_kind == kWordValue) return false;
    // The run needs no code: the receiver is the borrowed field.
    StackEntry marker = jit_receiver_marker(s, found->second, code[pc], receiver);
    marker.element_receiver = true;
    s.stack.push_back(marker);
    s.fused = 2;
    return true;
}

}  // namespace

ChunkRef field_method_leaf_callee(const TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (!framed(s.mode) || !s.leaves || !s.callee_lookup || !s.receiver_shapes ||
        !jit_slot_field_method_at(s.chunk, pc) || !reads_slot_fields(s, pc, 3) || code[pc + 3].a > 16)
        return {};
    const std::string& method = s.chunk.names[code[pc + 2].a]->text;
    const RecordObject* receiver = sampled_receiver(s, pc, method);
    if (!receiver) return {};
    return jit_type_method_leaf(s, *receiver, method, code[pc + 3].a);
}

bool jit_slot_field_method_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    return slot_field_read_at(chunk, pc) && pc + 3 < code.size() && code[pc + 2].op == O::FieldGet &&
           code[pc + 2].a < chunk.names.size() && code[pc + 3].op == O::Call && code[pc + 3].a >= 1;
}

bool field_method_load(TranslationState& s, size_t pc) {
    if (!jit_slot_field_method_at(s.chunk, pc) || !reads_slot_fields(s, pc, 3)) return false;
    if (field_method_leaf_load(s, pc)) return true;
    JitFieldSite* site = field_site(s, pc + 2);
    const StrRef* name = &s.chunk.names[s.chunk.instructions[pc + 2].a];
    if (!site || !field_site(s, pc + 1) || jit_method_stays_bytecode(s, sampled_field(s, pc), (*name)->text))
        return false;
    asmjit::Label exit = side_exit(s, pc);
    x86::Gp receiver = jit_slot_field_address(s, pc, exit);
    push_loaded_method(s, reinterpret_cast<const void*>(&jit_load_value_method),
                       {s.ctx, receiver, asmjit::imm(reinterpret_cast<uint64_t>(name)),
                        asmjit::imm(reinterpret_cast<uint64_t>(site))},
                       exit);
    s.fused = 2;
    return true;
}

// Only word loads, reads and arithmetic run between the field's read and
// the call (no call, no store), so the place stays the field's.
bool field_argument_load(TranslationState& s, size_t pc) {
    if (!slot_field_read_at(s.chunk, pc) || !reads_slot_fields(s, pc, 1) || !field_site(s, pc + 1)) return false;
    std::optional<size_t> call = jit_call_taking(s, pc + 1, kMostScanned, false);
    bool method =
        call && (method_call_at(s.chunk, *call) || (*call >= 3 && jit_slot_field_method_at(s.chunk, *call - 3)));
    // A word field is read as a word; one the sample does not show is left alone.
    const Value* field = method ? sampled_field(s, pc) : nullptr;
    if (!field || jit_word_kind_of(*field) != kSiteMixed) return false;
    asmjit::Label exit = side_exit(s, pc);
    StackEntry borrowed;
    borrowed.kind = EntryKind::Place;
    borrowed.reg = jit_slot_field_address(s, pc, exit);
    s.stack.push_back(borrowed);
    s.fused = 1;
    return true;
}

}  // namespace zorv
