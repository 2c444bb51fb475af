// `for k in d` walking the dictionary in place: see dict_loops.hpp.
#include "vm/dict_loops.hpp"

#include <optional>
#include <string_view>

#include "vm/handlers.hpp"
#include "vm/moved_arguments.hpp"

namespace zorv {

namespace {

constexpr std::string_view kForIterable = "__vm_for_iterable";

bool names(const BytecodeChunk& chunk, const Instruction& ins, std::string_view name) {
    return ins.a < chunk.names.size() && chunk.names[ins.a]->text == name;
}

// Whether a name the loop reads as hidden state appears in the chunk or a
// function nested in it: the iterable is then readable by name.
bool reads_loop_state(const BytecodeChunk& chunk) {
    for (const StrRef& name : chunk.names) {
        if (name->text.starts_with("__iter_")) return true;
    }
    for (const Constant& constant : chunk.constants) {
        if (const BytecodeChunk* nested = constant.chunk(); nested && reads_loop_state(*nested)) return true;
    }
    return false;
}

bool writes_slot(const Instruction& ins, uint32_t slot) {
    switch (ins.op) {
        case Opcode::StoreLocal: case Opcode::DefineLocal: case Opcode::IndexSetInPlace:
            return ins.a == slot;
        case Opcode::AddInPlace: case Opcode::AppendConstStringInPlace: case Opcode::AppendConstCharInPlace:
        case Opcode::AppendConstCharUntilLocalInPlace: case Opcode::SumIntMapUntilLocalInPlace:
        case Opcode::FillIntMapWithDoubleUntilLocalInPlace:
            return ins.a == slot || ins.b == slot;
        default: return false;
    }
}

bool writes_name(const BytecodeChunk& chunk, const Instruction& ins, std::string_view name) {
    switch (ins.op) {
        case Opcode::StoreVar: case Opcode::StoreGlobal: case Opcode::DefineGlobal:
        case Opcode::EnsureMutableGlobalForMutation:
            return names(chunk, ins, name);
        default: return false;
    }
}

bool leaves_loop(const Instruction& ins, size_t head, size_t end) {
    bool jumps = ins.op == Opcode::Jump || ins.op == Opcode::JumpIfFalse || ins.op == Opcode::JumpIfTrue ||
                 ins.op == Opcode::JumpBack || ins.op == Opcode::ForNext;
    return jumps && (ins.a < head || ins.a > end);
}

// The body from `from` to the loop's end: true when nothing in it writes
// the iterable's source loaded by `source`, or jumps out but to the end.
bool body_keeps(const BytecodeChunk& chunk, const Instruction& source, size_t head, size_t from, size_t end) {
    const auto& base = chunk.instructions;
    bool local = source.op == Opcode::LoadLocal;
    if (local && slot_captured(chunk, source.a)) return false;
    std::string_view name = local ? std::string_view() : std::string_view(chunk.names[source.a]->text);
    for (size_t j = from; j < end; ++j) {
        const Instruction& ins = base[j];
        if (local ? writes_slot(ins, source.a) : writes_name(chunk, ins, name)) return false;
        // A break leaves the dictionary held by the slot after the loop.
        if (leaves_loop(ins, head, end) || (ins.op == Opcode::Jump && ins.a == end)) return false;
    }
    return true;
}

// The loop at the key array call `at`: LoadLocal or a global's load of the
// iterable; the call; StoreLocal iterable; Pop; LoadConst 0; StoreLocal
// position; Pop; then the fused step over those two slots.
bool walkable_loop(const BytecodeChunk& chunk, const std::vector<Instruction>& code, size_t at) {
    const auto& base = chunk.instructions;
    if (at < 1 || at + 10 >= base.size()) return false;
    const Instruction& source = base[at - 1];
    bool named = (source.op == Opcode::LoadGlobal || source.op == Opcode::LoadVar) && source.a < chunk.names.size();
    if (source.op != Opcode::LoadLocal && !named) return false;
    if (base[at + 1].op != Opcode::Call || base[at + 2].op != Opcode::StoreLocal || base[at + 3].op != Opcode::Pop ||
        base[at + 4].op != Opcode::LoadConst || base[at + 5].op != Opcode::StoreLocal || base[at + 6].op != Opcode::Pop)
        return false;
    const Instruction& step = code[at + 7];
    if (static_cast<uint8_t>(step.op) != vm_kind::ForLocals || step.a != base[at + 2].a || step.b != base[at + 5].a)
        return false;
    size_t end = step.d;
    if (end <= at + 7 || end > base.size()) return false;
    return body_keeps(chunk, source, at + 7, at + 10, end);
}

}  // namespace

bool for_iterable_call(const Vm& vm, const Instruction& call) {
    if (call.c && (vm.debug_vm || !name_means_global(vm, call.a))) return false;
    const GlobalSlot* slot = cached_global(vm, call.a);
    return slot && slot->value->is(ValueTag::NativeFunction) && slot->value->text() == kForIterable;
}

void mark_dict_loops(const BytecodeChunk& chunk, std::vector<Instruction>& code) {
    std::optional<bool> state_read;
    for (size_t i = 0; i < code.size() && i < chunk.instructions.size(); ++i) {
        Instruction& call = code[i];
        if (static_cast<uint8_t>(call.op) != vm_kind::GlobalCall || call.b != 1 || !names(chunk, call, kForIterable))
            continue;
        // Every loop may skip the call for an array; a dictionary is
        // walked in place only where the loop keeps it unseen.
        call.op = static_cast<Opcode>(vm_kind::ForArrayCall);
        if (!walkable_loop(chunk, code, i)) continue;
        if (!state_read) state_read = reads_loop_state(chunk);
        if (!*state_read) call.op = static_cast<Opcode>(vm_kind::ForDictCall);
    }
}

}  // namespace zorv
