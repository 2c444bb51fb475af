#pragma once
// The record of a script run's options, filled by the fast `zorv run`
// command line and by the `run` subcommand of the full tree alike, and the
// capability flags that come with them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorv {

// The seventeen capability flags of a run, all false unless given.
struct CapabilityArgs {
    bool untrusted = false;
    bool allow_all = false;
    bool allow_fs_read = false;
    bool allow_fs_write = false;
    bool allow_fs_delete = false;
    bool allow_process_exec = false;
    bool allow_shell_exec = false;
    bool allow_env_read = false;
    bool allow_env_write = false;
    bool allow_net_client = false;
    bool allow_net_server = false;
    bool allow_net = false;
    bool allow_ai = false;
    bool allow_database = false;
    bool allow_clock = false;
    bool allow_random = false;
    bool deny_private_net = false;
    bool operator==(const CapabilityArgs&) const = default;
};

struct RunCommandArgs {
    std::string file;
    bool isolated_imports = false;
    bool kill_children_on_exit = false;
    bool interpreter = false;
    bool jit = false;
    std::optional<std::string> measurements;
    std::optional<uint64_t> scheduler_timeout_ms;
    bool scheduler_no_timeout = false;
    bool json_runtime_diagnostics = false;
    CapabilityArgs capabilities;
    std::vector<std::string> script_args;
    bool operator==(const RunCommandArgs&) const = default;
};

}  // namespace zorv
