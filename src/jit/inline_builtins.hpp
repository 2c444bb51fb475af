#pragma once
// The math builtins compiled code computes itself (translate_float.cpp):
// their calls cost no call, so the tiers' payoff tests do not count them.
#include <cstddef>
#include <string>

#include "bytecode/chunk.hpp"

namespace zorv {

bool inline_builtin_name(const std::string& name);
// Whether the Call at `index` calls such a builtin by name with one argument.
bool jit_inlines_call(const BytecodeChunk& chunk, size_t index);

}  // namespace zorv
