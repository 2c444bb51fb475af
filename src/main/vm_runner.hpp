#pragma once
// The body of the "zorv-vm-runner" thread: a VM with the run's grants runs
// the compiled program; the outcome goes back to the run arm.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytecode/chunk.hpp"
#include "builtins/capabilities.hpp"
#include "interpreter/value.hpp"
#include "main/run_setup.hpp"

namespace zorv {

struct VmRunOutcome {
    std::optional<std::string> error;
    std::vector<std::string> call_stack;  // outermost first
    // The Database values bound to names in the globals after a run without
    // error, for the end-of-run cleanup.
    std::vector<Value> named_databases;
};

// `script_path` gives the module search roots of the run's imports; `jit`
// is the run's opt-in to compiled code.
VmRunOutcome run_vm_runner_thread(std::string_view script_path, const ChunkRef& chunk,
                                  CapabilityFlags capabilities, const SchedulerDeadline& deadline, bool jit);

}  // namespace zorv
