#include "jit/payoff.hpp"

#include "jit/inline_builtins.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace {

// Instructions compiled code must run itself to earn back one call.
constexpr size_t kInstructionsPerCall = 24;

}  // namespace

bool jit_calls_dominate(const BytecodeChunk& chunk, size_t start, size_t end, const JitCalleeLookup& lookup) {
    size_t calls = 0;
    size_t others = 0;
    for (size_t i = start; i <= end && i < chunk.instructions.size(); ++i) {
        if (chunk.instructions[i].op == Opcode::Call && !jit_inlines_call(chunk, i) &&
            !jit_leaf_call_site(chunk, i, lookup))
            ++calls;
        else ++others;
    }
    return calls > 0 && others < calls * kInstructionsPerCall;
}

bool jit_leaves_to_vm(const BytecodeChunk& chunk, size_t start, size_t end) {
    for (size_t i = start; i <= end && i < chunk.instructions.size(); ++i)
        if (!translates_at(chunk, i)) return true;
    return false;
}

}  // namespace zorv
