#pragma once
// What one side exit hands the VM, read by a single helper call: the code
// parks its words in the context and names the plan, so an exit costs one
// call to build instead of one per variable and stack entry.
#include <cstdint>
#include <string>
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
    // A global (or an element of one, by an Int key in a frame slot or a
    // constant) the code read inline, leaving when the read missed: the
    // kind found there now is learned on the way out, as the read's helper
    // would have learned it, so the unit is compiled again for it.
    struct Learn {
        int64_t* site = nullptr;
        int64_t kind = 0;
        const std::string* name = nullptr;
        int64_t name_index = 0;
        int64_t global_only = 0;
        bool element = false;
        // A write of the element: it learns only whether its key was negative.
        bool write = false;
        int64_t key_slot = -1;
        int64_t key = 0;
    };
    Learn learn;
};

}  // namespace zorv
