#pragma once
// Suspension of VM executions. An await whose result is not ready saves the
// running execution under an id and ends the run with the suspension
// signal; the caller then repeats scheduler rounds, each resuming every
// saved execution once, until none is left. Contexts belong to the VM that
// saved them: their frames point at that VM's chunk companions.
#include <cstdint>
#include <string>

#include "interpreter/environment.hpp"
#include "vm/generators.hpp"
#include "vm/scheduler.hpp"
#include "vm/vm.hpp"

namespace zorv {

// A saved execution: the state a generator step also exchanges, and the
// globals it ran against. The VM's int-key texts stay with the VM, being a
// cache that every execution of it shares.
struct SuspendedTaskContext {
    ExecutionState execution;
    SharedEnvironmentHandle globals;
};

// How a resumable run ended.
struct ResumableOutcome {
    enum class Kind : uint8_t { Completed, Suspended, Failed };
    Kind kind = Kind::Completed;
    uint64_t context_id = 0;  // Suspended
    std::string message;      // Failed
};

}  // namespace zorv
