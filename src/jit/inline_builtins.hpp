#pragma once
// The math builtins compiled code computes itself (translate_float.cpp):
// their calls cost no call, so the tiers' payoff tests do not count them.
#include <cstddef>
#include <string>
#include <vector>

#include "bytecode/chunk.hpp"

namespace zorv {

bool inline_builtin_name(const std::string& name);
// The numbers' builtins, whose result is a Float for every argument they
// take, Ints too.
bool jit_float_result_builtin(const std::string& name);
// The builtin a `for` loop calls for what it walks: an array slot's is
// copied into the loop's slot where it lies (translate_variables.cpp).
inline constexpr const char* kForIterableName = "__vm_for_iterable";
// Whether the Call at `index` calls such a builtin by name with one
// argument, or is the push of `a = push(a, x)` the code does in place.
bool jit_inlines_call(const BytecodeChunk& chunk, size_t index);
// Whether instructions from `pc` are `a = push(a, x)` for a slot `a` and
// a local or constant `x`: LoadLocal a, the load of x, the load of
// `push` (or `append`), Call(2), StoreLocal a, Pop.
bool jit_push_into_slot_at(const BytecodeChunk& chunk, size_t pc);
// The same with a word computed in place of the plain load (other locals,
// constants, arithmetic, a small literal of such words): the index of the
// push's name load, or 0. Such a value spans this many instructions at most.
inline constexpr size_t kLongestPushExpression = 16;
size_t jit_push_expression_end(const BytecodeChunk& chunk, size_t pc);
// The name loads of a chain's pushes before its last, in order; none for
// a single push or no push expression at `pc`.
std::vector<size_t> jit_push_chain_inner(const BytecodeChunk& chunk, size_t pc);
// Whether the Call at `index` is such an inner push.
bool jit_push_chain_call(const BytecodeChunk& chunk, size_t index);
// `a = push(a, b[k])` of another slot's element at a key of Int words
// (constants, other slots, arithmetic, `len(c)`): the index of the
// IndexGetInPlace when the LoadLocal of `a` at `pc` starts one, else 0.
size_t jit_push_element_at(const BytecodeChunk& chunk, size_t pc);
// `a = push(a, f(args))` of a global f and word arguments: the index of
// f's load, or 0 (translate_pushed_calls.cpp).
size_t jit_push_call_end(const BytecodeChunk& chunk, size_t pc);

}  // namespace zorv
