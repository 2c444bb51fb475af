#pragma once
// The kinds a leaf callee's reads of global arrays meet first, guessed
// from the arrays' first elements now, as seed_name_kinds guesses the
// caller's own: a leaf is compiled once per argument kinds and fails back
// to the VM at a read of another kind.
#include <cstddef>

#include "bytecode/chunk.hpp"
#include "jit/compiler.hpp"
#include "vm/vm.hpp"

namespace zorv {

// For the calls in [start, end] of the running chunk whose name means a
// function whose body can be a leaf.
void seed_leaf_global_kinds(Vm& vm, JitCompiler& compiler, const BytecodeChunk& chunk, size_t start, size_t end);

}  // namespace zorv
