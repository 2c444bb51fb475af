#pragma once
// `exit()` ends the process, except while an exit trap is set: `zorv bench`
// runs many scripts in its own process, and a script's exit must end only
// that run. A trapped exit records the status, cancels the run through the
// flag the runtime was given and fails the call, so the script stops.
#include <atomic>
#include <memory>
#include <optional>

namespace zorv {

class ExitTrap {
public:
    // Set for the trap's lifetime; one trap at a time in the process.
    ExitTrap();
    ~ExitTrap();
    ExitTrap(const ExitTrap&) = delete;
    ExitTrap& operator=(const ExitTrap&) = delete;

    // For the runtime's cancel flag, so that it stops after the exit.
    const std::shared_ptr<std::atomic<bool>>& cancel_flag() const { return cancel_; }
    // The status of the script's exit (0 to 255, as the process would have
    // ended with), if it called exit().
    std::optional<int> exit_status() const;

private:
    friend bool trap_script_exit(int status);
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    std::optional<int> status_;  // guarded by the trap mutex
};

// Called by exit() with its status: true when a trap took it, false when
// the process should end.
bool trap_script_exit(int status);

}  // namespace zorv
