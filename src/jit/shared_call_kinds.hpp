#pragma once
// Calls of one function by one name in a chunk share their result's kind:
// a call site that has learned none takes the Float or Bool another call
// of the same name learned, so a unit whose function calls `f` twice is
// not compiled again once for each site when `f` returns no Int.
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "bytecode/chunk.hpp"

namespace zorv {

// The site kinds by (chunk, instruction), as the compiler keeps them.
using JitSiteKinds = std::map<std::pair<const void*, size_t>, int64_t>;

// Gives the Call at `call` the kind another Call of the same callee name
// in `chunk` learned, when it has learned none itself (no kind, or the
// Int every site starts from).
void jit_share_call_kind(JitSiteKinds& sites, const BytecodeChunk& chunk, size_t call);

}  // namespace zorv
