#pragma once
// `let [a, b] = <value>` in slots, as the compiler lowers it: for each
// name a Dup, its position, the VM's item part, DefineLocal and Pop, then
// the value's Pop. One run at the first Dup binds every name from the
// value on top and pops it, with no call per name; a value held nowhere
// else gives its items up instead of sharing them.
#include <cstdint>

namespace zorv {

class Vm;
struct ChunkRuntime;
struct Instruction;

// Instructions one name takes, and the most names a run binds.
inline constexpr uint32_t kUnpackNameLength = 5;
inline constexpr uint32_t kMostUnpackedNames = 8;

// Marks the runs in `runtime`'s loop code: a is the count of names, d the
// run's length (the value's Pop included).
void mark_unpack_runs(ChunkRuntime& runtime);

// Binds the names; false (nothing done) when the stack is empty.
bool unpack_into_slots(Vm& vm, const Instruction& run);

}  // namespace zorv
