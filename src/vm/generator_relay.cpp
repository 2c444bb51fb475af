// Relays of the bytecode VM: recognising `for v in inner { yield v }` in a
// generator's loop code.
#include "vm/generator_relay.hpp"

#include <cstdint>

namespace zorv {

namespace {

// The relay's shape from its loop head at `at`: the fused head (ForLocals
// a b c d), then `LoadLocal c; Yield; Pop`, the position's `+= 1` and the
// jump back to the head. Its Yield sits six places on.
constexpr size_t kYieldOffset = 6;
constexpr size_t kRelayLength = 14;

bool is_relay(const ChunkRuntime& runtime, size_t at) {
    const Instruction& head = runtime.code[at];
    const std::vector<Instruction>& base = runtime.base_code;
    if (static_cast<uint8_t>(head.op) != vm_kind::ForLocals || at + kRelayLength > base.size()) return false;
    uint32_t source = head.a, position = head.b, item = head.c;
    size_t slots = runtime.local_count;
    if (source >= slots || position >= slots || item >= slots) return false;
    if (source == position || source == item || position == item) return false;
    auto is = [&](size_t offset, Opcode op) { return base[at + offset].op == op; };
    auto reads = [&](size_t offset, Opcode op, uint32_t operand) { return is(offset, op) && base[at + offset].a == operand; };
    if (!reads(5, Opcode::LoadLocal, item) || !is(6, Opcode::Yield) || !is(7, Opcode::Pop)) return false;
    if (!reads(8, Opcode::LoadLocal, position) || !is(9, Opcode::LoadConst) || !is(10, Opcode::Add)) return false;
    if (!reads(11, Opcode::StoreLocal, position) || !is(12, Opcode::Pop) || !reads(13, Opcode::JumpBack, at)) return false;
    const Value& step = runtime.constants[base[at + 9].a];
    return step.is(ValueTag::Int) && step.as_int() == 1;
}

}  // namespace

void mark_relay_yields(ChunkRuntime& runtime) {
    for (size_t at = 0; at < runtime.code.size(); ++at) {
        if (!is_relay(runtime, at)) continue;
        const Instruction& head = runtime.code[at];
        runtime.code[at + kYieldOffset] = Instruction(Opcode::Yield, head.a, head.b, head.c, 1);
    }
}

}  // namespace zorv
