#pragma once
// The options of a script run, shared by the fast `zorv run` command line
// and the `run` subcommand of the full tree, and the capability flags that
// come with them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace zorv {

// A millisecond count as the run options and ZORV_SCHEDULER_TIMEOUT_MS take
// it: decimal digits with one optional leading '+', within 64 bits.
std::optional<uint64_t> read_timeout_ms(std::string_view text);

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

// Adds the seventeen capability flags, in their fixed order, bound to `out`.
void add_capability_flags(CLI::App& command, CapabilityArgs& out);

// Adds FILE, the eight run options, the capability flags and SCRIPT_ARGS,
// bound to `out`.
void add_run_options(CLI::App& command, RunCommandArgs& out);

// Whether a word after FILE still names an option of the run command line
// (a long name, `--name=value`, or the help and version options), and
// whether that option wants the next word as its value.
struct RunOptionWord {
    bool is_option = false;
    bool wants_value = false;
    bool takes_value = false;
};
RunOptionWord classify_run_option_word(std::string_view word);

// A run command line cut into what the option parser sees and what it
// must not: the option words (a valued option joined as `--name=value`),
// FILE and the script arguments.
struct RunArgumentSplit {
    std::vector<std::string> option_words;
    std::optional<std::string> file;
    std::vector<std::string> script_args;
    bool value_missing = false;  // a valued option came without its value
    // A flag written with a value (`--allow-net=true`): refused, since a
    // flag is switched on by its name alone. Holds the flag's name.
    std::optional<std::string> flag_with_value;
};
RunArgumentSplit split_run_arguments(std::span<const std::string> words);

}  // namespace zorv
