#pragma once
// Builtins run on a function's own slots, the statements of a loop that
// fills or drains a local list: `a = push(a, x)`, `let [r, x] = pop(q);
// q = r` and `len(a)`, with a and q slots of the frame, and the escaping
// `replace` of a slot's text. The loop code marks
// each at its first load. A run reads its operands where they lie, so the
// collection is never pushed, shared and let go again; it checks that the
// name still means a builtin of that kind and the slot a collection of
// its kind, and otherwise its first instruction runs alone, so every
// other case (a rebound name, another type, cancellation) goes the way it
// goes without the run.
#include <cstddef>
#include <cstdint>

#include "bytecode/chunk.hpp"

namespace zorv {

class Vm;
struct ChunkRuntime;

// Marks the runs in `runtime`'s loop code, at positions the other passes
// left plain, where each name calls the builtin its run stands for.
void mark_slot_builtins(const BytecodeChunk& chunk, ChunkRuntime& runtime);

// Instructions a push run stands for: LoadLocal a; LoadLocal or LoadConst
// b (a constant when c); the GlobalCall of push and its Call; StoreLocal
// a; Pop.
inline constexpr uint32_t kSlotPushLength = 6;
bool slot_push_run(Vm& vm, const Instruction& run);

// A take run: LoadLocal a; the GlobalCall of pop (or another taking
// builtin) and its Call; the pattern binding slot b at position 0 and slot
// c at position 1; LoadLocal b; StoreLocal a; Pop. The run goes on at d.
bool slot_take_run(Vm& vm, const Instruction& run);

// A length run: LoadLocal a; the GlobalCall of len and its Call, the
// length pushed. With kLenTests in c it is also the test that follows:
// `len(a) OP k` (kLenFirst: LoadConst b, an Int, or with kLenLocal
// LoadLocal b) or `x OP len(a)` (x on the stack), then the compare (its
// code and kTargetPops in c) and JumpIfFalse; Pop, decided here; d is the
// false target's distance from the run. With kLenJoin the test after the
// compare is the left jump of `||` or `&&` (a ShortCircuitTest of the top):
// d is then the distance its pass goes on at, and c above kLenFailedShift
// the distance of the other way. The distance to go on at, or 0 when the
// run does not run.
inline constexpr size_t kSlotLenLength = 3;
inline constexpr uint32_t kLenTests = 16;
inline constexpr uint32_t kLenFirst = 32;
inline constexpr uint32_t kLenLocal = 64;
inline constexpr uint32_t kLenJoin = 128;
inline constexpr uint32_t kLenFailedShift = 8;
ptrdiff_t slot_len_run(Vm& vm, const Instruction& run);
// The same for a run with kLenLocal or kLenJoin.
ptrdiff_t slot_len_test_run(Vm& vm, const Instruction& run);

// A push run at the GlobalCall (its Call, StoreLocal d, Pop follow), the
// array and the item on the stack.
inline constexpr size_t kSlotPushTopLength = 4;
bool slot_push_top_run(Vm& vm, const Instruction& run);

// `a = push(a, b[<top>])`, marked at the IndexGetInPlace of b before a
// push run: the element goes from array slot b (operand a) straight into
// slot d's array, the index and the array's load taken off the stack; b
// and c are the push's name and whether LoadVar loads it.
// With kPushDeferred in c, the array's load before the call whose answer
// is the index was left out (a Nop): the run reads the slot itself, and
// loads it under the index before anything else runs in its place.
inline constexpr size_t kSlotPushElementLength = 1 + kSlotPushTopLength;
inline constexpr uint32_t kPushDeferred = 2;
bool slot_push_element_run(Vm& vm, const Instruction& run);
bool slot_push_deferred_run(Vm& vm, const Instruction& run);

// Leaves out the array's load before such a run where the index is the
// answer of a call on plain loads, the slot no closure captures: no code
// between can reach the slot. Only where no JIT or trace reads the code.
void mark_deferred_push_loads(const BytecodeChunk& chunk, ChunkRuntime& runtime);

// `a = push(a, D[char_at(s, i)])`, marked at its LoadLocal of a: the entry
// of global dictionary D under the character is pushed into the slot's
// array with neither on the stack. The run's SlotCharAt is 2 after it,
// its SlotPushTop 7.
// Its c: D is loaded by LoadVar; an instruction follows the run (an Int
// step `i += k` there is taken in the same step, its length added to the
// run's); that step is of the index the run reads (a loop that is the run
// alone then takes its next trips in the same step too). 0 leaves the run
// to its plain instructions.
inline constexpr size_t kSlotPushEntryLength = 11;
inline constexpr uint32_t kEntryLoadVar = 1;
inline constexpr uint32_t kEntryStepFollows = 2;
inline constexpr uint32_t kEntryIndexStep = 4;
// LocalConstArithStore's instructions.
inline constexpr size_t kConstArithStoreLength = 5;
ptrdiff_t slot_push_entry_run(Vm& vm, const Instruction& run);

// `d = replace(a, "x", "y")`, marked at its LoadLocal of slot a: constant
// b is the text replaced, c the slot stored into; the GlobalCall is 3 after.
// Only when a holds no b: d then holds a's text, as the builtin answers.
// The replaces of an escaper follow one another, each of the slot the one
// before stored: d counts those after it (kReplaceChainShift), and holds
// the replaced text's byte when it is one ASCII byte (kReplaceOneByte;
// kReplaceChainBytes when so for every run from it on, b then naming the
// chain's bytes in the companion's `replaced_bytes`). The distance past
// the last run done, or 0 when none runs.
inline constexpr size_t kSlotReplaceLength = 7;
inline constexpr uint32_t kReplaceOneByte = 0x100;
inline constexpr uint32_t kReplaceChainBytes = 0x200;
inline constexpr uint32_t kReplaceChainShift = 10;
size_t slot_replace_run(Vm& vm, const Instruction& run);

}  // namespace zorv
