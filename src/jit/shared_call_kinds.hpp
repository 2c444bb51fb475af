#pragma once
// Calls of one function by one name in a chunk share their result's kind:
// a call site that has learned none takes the Float or Bool another call
// of the same name learned, so a unit whose function calls `f` twice is
// not compiled again once for each site when `f` returns no Int. A call of
// a function whose every return gives a comparison's Bool is compiled for
// a Bool from the first, as it would learn at its first run.
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "bytecode/chunk.hpp"
#include "jit/leaf_calls.hpp"

namespace zorv {

// The site kinds by (chunk, instruction), as the compiler keeps them.
using JitSiteKinds = std::map<std::pair<const void*, size_t>, int64_t>;

// Gives the Call at `call` the kind another Call of the same callee name
// in `chunk` learned, when it has learned none itself (no kind, or the
// Int every site starts from); before that, a Bool when the function the
// name stands for now (by `lookup`) returns a Bool on every path.
void jit_share_call_kind(JitSiteKinds& sites, const BytecodeChunk& chunk, size_t call,
                         const JitCalleeLookup* lookup = nullptr);

}  // namespace zorv
