// The one trap of the process, behind a mutex: an exit from another thread
// of the run (a task) may come while the trap is being taken down.
#include "interpreter/native_functions/system/exit_trap.hpp"

#include <cstdlib>
#include <mutex>

namespace zorv {

namespace {

std::mutex trap_mutex;
ExitTrap* current_trap = nullptr;  // guarded by trap_mutex

}  // namespace

ExitTrap::ExitTrap() {
    std::lock_guard lock(trap_mutex);
    if (current_trap != nullptr) std::abort();  // nested traps are a caller fault
    current_trap = this;
}

ExitTrap::~ExitTrap() {
    std::lock_guard lock(trap_mutex);
    current_trap = nullptr;
}

std::optional<int> ExitTrap::exit_status() const {
    std::lock_guard lock(trap_mutex);
    return status_;
}

// The first exit of a run decides its status.
bool trap_script_exit(int status) {
    std::lock_guard lock(trap_mutex);
    if (current_trap == nullptr) return false;
    if (!current_trap->status_) current_trap->status_ = status & 0xFF;
    current_trap->cancel_->store(true, std::memory_order_release);
    return true;
}

}  // namespace zorv
