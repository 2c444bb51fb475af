#pragma once
// Slots a unit will hold as Floats or Bools, read from the bytecode before
// the first translation: a store the translation finds giving a Float to a
// slot it assumed held Ints costs a second translation of the whole unit,
// so the stores whose values are surely Floats (or Bools) are found first.
#include <cstddef>
#include <map>
#include <utility>

#include "bytecode/chunk.hpp"
#include "jit/context.hpp"

namespace zorv {

// The sites' kinds the translation reads (an element read's, a name's),
// keyed by chunk and instruction.
using JitSiteKinds = std::map<std::pair<const void*, size_t>, int64_t>;

// The slots among instructions [start, end) that a store gives a value the
// code surely computes as a Float or a Bool, with that kind. Slots `known`
// already has a kind for are left out; the guess only ever adds what the
// translation would ask for itself.
JitSlotKinds jit_predicted_scalar_slots(const BytecodeChunk& chunk, size_t start, size_t end,
                                        const JitSlotKinds& known, const JitSiteKinds* sites);

}  // namespace zorv
