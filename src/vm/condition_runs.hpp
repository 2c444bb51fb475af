#pragma once
// Tests of `a || b` and `a && b` that an `if` or `while` takes whole. The
// compiler gives the expression a Bool of its own (a constant under the
// right side, Or or And, a jump to the join) before the test pops it;
// here the left side's jump and the Or or And decide the test
// themselves, leaving the stack as the test would, and a compare just
// before either hands over its answer unpushed. Positions keep their
// meaning, so a run that falls back (or a way in at any position) finds
// the stack the plain instructions expect.
#include "vm/vm.hpp"

namespace zorv {

// ShortCircuitTest's modes (its c): the top alone, or the constant and the
// right side under Or or And.
inline constexpr uint32_t kTestTop = 0;
inline constexpr uint32_t kTestOr = 1;
inline constexpr uint32_t kTestAnd = 2;

// A SlotCompareJoin's c: the compare's code, and whether b is a constant.
// Its join's d is where its false way goes on: the join's own, or past the
// same compare of the same operands when that way starts with one (`if a
// || i == n {...} if i == n {...}`), which two Ints answer alike.
inline constexpr uint32_t kJoinConstant = 16;

// Marks the left jump and the Or or And of each such test in `runtime`'s
// loop code, and the compares before them; a right side that compares a
// slot with a slot or an Int constant is one step from its Bool's load.
void mark_condition_runs(ChunkRuntime& runtime);

}  // namespace zorv
