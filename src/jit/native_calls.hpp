#pragma once
// Builtin calls from compiled code: a call of a builtin by its name, with
// word arguments, goes to the VM's native paths through one helper, as
// the Call handler would make it. The name is checked to mean the builtin
// until something may rebind names; costing about what the VM's own call
// costs, such a call does not count against compiling its loop.
#include <cstddef>

#include "bytecode/chunk.hpp"
#include "jit/leaf_calls.hpp"

namespace zorv {

// Whether the Call at `index` calls, by a name no bytecode function holds
// (as the lookup tells), a builtin the VM routes, of at most
// kJitNativeArgs arguments and not one the code computes inline.
bool jit_native_call_site(const BytecodeChunk& chunk, size_t index, const JitCalleeLookup& lookup);
inline constexpr size_t kJitNativeArgs = 8;
// Whether the builtin is declared to give a text, array, dictionary or
// struct, never a word: the slot its result is stored into stays in the frame.
bool jit_builtin_gives_value(const std::string& name);

}  // namespace zorv
