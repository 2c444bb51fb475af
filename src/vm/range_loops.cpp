// Counted `for` loops over range: see range_loops.hpp.
#include "vm/range_loops.hpp"

#include <optional>
#include <string_view>

#include "builtins/range_zip.hpp"
#include "vm/handlers.hpp"

namespace zorv {

namespace {

constexpr std::string_view kForIterable = "__vm_for_iterable";

// Whether a name the loop reads as hidden state appears in the chunk or a
// function nested in it: a top-level loop's state is then readable by name.
bool reads_loop_state(const BytecodeChunk& chunk) {
    for (const StrRef& name : chunk.names) {
        std::string_view text = name->text;
        if (text.starts_with("__iter_") || text.starts_with("__index_")) return true;
    }
    for (const Constant& constant : chunk.constants) {
        if (const BytecodeChunk* nested = constant.chunk(); nested && reads_loop_state(*nested)) return true;
    }
    return false;
}

bool names(const BytecodeChunk& chunk, const Instruction& ins, std::string_view name) {
    return ins.a < chunk.names.size() && chunk.names[ins.a]->text == name;
}

bool global_call(const Instruction& ins, uint32_t argc) {
    return static_cast<uint8_t>(ins.op) == vm_kind::GlobalCall && ins.b == argc;
}

// After the two calls: StoreLocal iterable; Pop; LoadConst 0; StoreLocal
// position; Pop. The position's slot, or nothing for another shape.
std::optional<uint32_t> position_slot(const BytecodeChunk& chunk, const std::vector<Instruction>& code, size_t at) {
    const auto& base = chunk.instructions;
    if (at + 8 >= base.size()) return std::nullopt;
    bool stores = base[at + 4].op == Opcode::StoreLocal && static_cast<uint8_t>(code[at + 4].op) == vm_kind::StoreLocalPop;
    const Instruction& zero = base[at + 6];
    bool starts = zero.op == Opcode::LoadConst && zero.a < chunk.constants.size() &&
                  chunk.constants[zero.a].kind() == Constant::Kind::Int &&
                  std::get<int64_t>(chunk.constants[zero.a].value) == 0;
    if (!stores || !starts || base[at + 7].op != Opcode::StoreLocal || base[at + 8].op != Opcode::Pop)
        return std::nullopt;
    return base[at + 7].a;
}

// Whether the instruction's name still means the builtin of that name;
// resolved here when the cache is cold, so a loop entered once (a
// top-level loop) is walked too.
bool means_builtin(Vm& vm, const Instruction& ins, std::string_view name) {
    if (ins.c && (vm.debug_vm || !name_means_global(vm, ins.a))) return false;
    const GlobalSlot* slot = cached_global(vm, ins.a);
    if (!slot) slot = resolve_global_again(vm, ins.a);
    return slot && slot->value->is(ValueTag::NativeFunction) && slot->value->text() == name;
}

}  // namespace

void mark_range_loops(const BytecodeChunk& chunk, std::vector<Instruction>& code) {
    // Known once there is a loop to mark: most chunks have none.
    std::optional<bool> state_read;
    for (size_t i = 0; i + 3 < code.size() && i + 3 < chunk.instructions.size(); ++i) {
        Instruction& call = code[i];
        if (!global_call(call, 1) && !global_call(call, 2)) continue;
        if (!names(chunk, call, "range") || !global_call(code[i + 2], 1) || !names(chunk, code[i + 2], kForIterable))
            continue;
        // Two bounds need the position's slot, to start it at the first.
        uint32_t position = 0;
        if (call.b == 2) {
            std::optional<uint32_t> slot = position_slot(chunk, code, i);
            if (!slot) continue;
            position = *slot + 1;
        }
        if (!state_read) state_read = reads_loop_state(chunk);
        if (*state_read) return;
        call.op = static_cast<Opcode>(vm_kind::ForRangeCall);
        call.d = position;
    }
}

void mark_range_steps(const BytecodeChunk& chunk, std::vector<Instruction>& code) {
    const auto& base = chunk.instructions;
    for (size_t i = 0; i + 5 < code.size() && i + 5 < base.size(); ++i) {
        Instruction& step = code[i];
        if (static_cast<uint8_t>(step.op) != vm_kind::LocalConstArithStore || step.a != step.d || step.c != 0) continue;
        // `position + 1`, then straight back to the head.
        if (step.b >= chunk.constants.size() || chunk.constants[step.b].kind() != Constant::Kind::Int ||
            std::get<int64_t>(chunk.constants[step.b].value) != 1)
            continue;
        const Instruction& back = code[i + 5];
        if (base[i + 5].op != Opcode::JumpBack || back.op != Opcode::JumpBack || back.a + 5 >= code.size()) continue;
        const Instruction& head = code[back.a];
        if (static_cast<uint8_t>(head.op) != vm_kind::ForLocals || head.b != step.a) continue;
        step.op = static_cast<Opcode>(vm_kind::ForRangeStep);
    }
}

bool range_loop_bounds(Vm& vm, const Instruction* head, int64_t* start, int64_t* end) {
    size_t n = vm.stack.size();
    if (n < head->b || !means_builtin(vm, head[0], "range") || !means_builtin(vm, head[2], kForIterable)) return false;
    const Value& last = vm.stack[n - 1];
    const Value& first = head->b == 2 ? vm.stack[n - 2] : last;
    if (!first.is(ValueTag::Int) || !last.is(ValueTag::Int)) return false;
    *start = head->b == 2 ? first.as_int() : 0;
    *end = last.as_int();
    // A longer range is refused by range itself, with its own message.
    if (*start < *end && static_cast<uint64_t>(*end) - static_cast<uint64_t>(*start) > kMaxRangeItems) return false;
    return true;
}

}  // namespace zorv
