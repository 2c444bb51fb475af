#pragma once
// Slots a unit will hold as Floats or Bools, read from the bytecode before
// the first translation: a store the translation finds giving a Float to a
// slot it assumed held Ints costs a second translation of the whole unit,
// so the stores whose values are surely Floats (or Bools) are found first.
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "bytecode/chunk.hpp"
#include "jit/context.hpp"

namespace zorv {

// The sites' kinds the translation reads (an element read's, a name's),
// keyed by chunk and instruction.
using JitSiteKinds = std::map<std::pair<const void*, size_t>, int64_t>;

// A Call by name whose arguments the code surely gives as words: the
// Call's index and each argument's kind (kWordInt, kWordFloat, kWordBool).
struct JitPredictedCall {
    size_t call = 0;
    std::vector<int64_t> kinds;
};

struct JitPrediction {
    // The slots a store gives a value the code surely computes as a Float
    // or a Bool, with that kind; slots `known` has a kind for are left out.
    JitSlotKinds slots;
    // Calls a leaf may answer: the leaf for those kinds can be built first.
    std::vector<JitPredictedCall> calls;
};

// The chunk's copies of one slot into another (`mut b = a`: LoadLocal a,
// then DefineLocal or StoreLocal b), in code order, as (into, from).
using JitSlotCopies = std::vector<std::pair<uint32_t, uint32_t>>;
JitSlotCopies jit_slot_copies(const BytecodeChunk& chunk);

// The sampled Value a slot holds, or the one a slot it is a copy of holds:
// null without one.
const Value* jit_copied_slot_sample(const JitSlotCopies& copies, const JitSlotSamples& samples, size_t slot);

// Reads instructions [start, end). An element read of a site not met
// before gives what the first element of the sampled array gives, as its
// translation guesses. The guess only ever adds what the translation
// would ask for itself.
JitPrediction jit_predict_kinds(const BytecodeChunk& chunk, size_t start, size_t end, const JitSlotKinds& known,
                                const JitSiteKinds* sites, const JitSlotSamples* samples);

}  // namespace zorv
