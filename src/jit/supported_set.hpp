#pragma once
// Which instruction kinds compiled code can run. Decided from the kinds
// alone, before any code is generated: passing says a chunk is worth
// translating, not that every instruction will translate.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "bytecode/chunk.hpp"

namespace zorv {

enum class JitSupport : uint8_t {
    Never,
    Always,
    ConstantInRange,  // LoadConst: its index below the chunk's constant count
    EmptyDict,        // MakeDict: no pairs
};

// How the compiled code supports one kind.
JitSupport jit_support_of(Opcode op) noexcept;
// Whether one instruction of `chunk` belongs to the set.
bool jit_supports(const BytecodeChunk& chunk, const Instruction& instruction) noexcept;
// Kinds whose presence keeps a whole top-level script from being handed
// to the compiler at all (it still runs its hot loops and functions).
bool jit_script_tier_refuses(Opcode op) noexcept;

// The first instruction of a chunk outside the set, by index: over every
// instruction (scripts), or only up to the first return (function bodies).
std::optional<size_t> first_jit_unsupported(const BytecodeChunk& chunk, bool stop_after_return);

struct UnsupportedInstruction {
    std::string chunk_name;
    Instruction instruction;
    size_t index = 0;
};

// The first instruction outside the set in the chunk, then depth-first in
// the chunks of its function constants, each reported under its own name.
std::optional<UnsupportedInstruction> find_jit_unsupported_instruction(const BytecodeChunk& chunk,
                                                                       std::string_view name);

}  // namespace zorv
