#pragma once
// What one side exit hands the VM, read by a single helper call: the code
// parks its words in the context and names the plan, so an exit costs one
// call to build instead of one per variable and stack entry.
#include <cstdint>
#include <vector>

#include "jit/context.hpp"

namespace zorv {

struct JitExitPlan {
    // A variable written back to its slot from a parked word, when its
    // dirty bit (-1: none) is set in the parked dirty word.
    struct Store {
        int64_t slot = 0;
        int64_t kind = 0;
        int32_t word = 0;
        int32_t dirty_bit = -1;
    };
    // An operand-stack entry: a parked word, or a constant of the plan.
    struct Push {
        int64_t kind = 0;
        int32_t word = -1;
        int64_t constant = 0;
    };
    std::vector<Store> stores;
    int32_t dirty_word = -1;
    std::vector<Push> pushes;
    // After a call whose result waits on the VM stack: the entries go below it.
    bool below_top = false;
    // Where the VM goes on and the status the unit returns. After a call
    // (`after_call`) the exit code tells them apart: a call that raised
    // goes on at `pc` with kJitRaise, one whose result waits on the VM
    // stack at the next instruction with kJitResume, the entries below it.
    int64_t pc = 0;
    int64_t status = kJitResume;
    bool after_call = false;
};

}  // namespace zorv
