// `run` and `check`: the two commands that take one script file, and the
// readers of the run options and capability flags they share with others.
#include <array>

#include "main/command_tree.hpp"
#include "main/command_tree_capabilities.hpp"
#include "main/parsed_command.hpp"

namespace zorv::cli {

namespace {

// The common front part of both run forms. Two pairs exclude each other: interpreter with
// measurements, since the latter records the bytecode VM, and scheduler_timeout_ms with
// scheduler_no_timeout. The conflict is noted on one side of each pair. measurements also refuses
// an empty path.
constexpr std::array<ArgSpec, 9> run_option_args{{
    positional("file", ValueKind::Path, "Path to the .zorv file").as_required(),
    flag("isolated_imports",
         "Resolve imports only from entry-file roots and ZORV_MODULE_PATH, not the caller project"),
    flag("kill_children_on_exit", "Windows only: terminate descendants when this runtime process exits"),
    flag("interpreter", "Use tree-walking interpreter instead of bytecode VM (default: VM)")
        .conflicting("measurements"),
    flag("jit", "Opt in to experimental JIT compilation for JIT-compatible bytecode surfaces"),
    option("measurements", ValueKind::Path, "Write bounded VM measurements to a new JSON file (never overwrites)")
        .as_non_empty(),
    option("scheduler_timeout_ms", ValueKind::U64,
           "Cooperative scheduler timeout in milliseconds (overrides env/default)")
        .conflicting("scheduler_no_timeout"),
    flag("scheduler_no_timeout",
         "Disable the top-level cooperative scheduler deadline for an externally supervised long-lived service"),
    flag("json_runtime_diagnostics", "Emit runtime failures for `zorv run` as machine-readable JSON on stdout"),
}};

// Kept in an array of one so that join_args can take it like the other lists. It has to be joined
// last, because a trailing list takes up the remaining words.
constexpr std::array<ArgSpec, 1> script_args_arg{{
    trailing_list("script_args", ValueKind::Text, "Arguments to pass to the script"),
}};

// Joins 9 run options, 17 capability flags and the trailing list into 27 entries at compile time.
constexpr auto run_args = join_args(run_option_args, capability_flag_args, script_args_arg);

// `zorv run ...` keeps the words its refusals have always had; the tree's
// `run` words them as every other subcommand does.
constexpr std::array<ArgSpec, 1> fast_script_args_arg{{
    script_args_arg[0].refusing_with("invalid UTF-8 was detected in a script argument"),
}};

// Differs from run_args in the last entry alone. The keys are the same, so read_run_command_args
// can read matches made with either list.
constexpr auto fast_run_args = join_args(run_option_args, capability_flag_args, fast_script_args_arg);

// quiet and verbose exclude each other, with the conflict noted on quiet. json is not part of that
// rule and may go with either.
constexpr std::array<ArgSpec, 4> check_args{{
    positional("file", ValueKind::Path, "Path to the .zorv file").as_required(),
    flag("quiet", "Suppress success output (failures still print diagnostics)").with_short('q').conflicting("verbose"),
    flag("verbose", "Print expanded success summary").with_short('v'),
    flag("json", "Print validation result as JSON"),
}};

// Shared by the two specs below, so that `run` and the bare form describe themselves in the same
// words.
constexpr std::string_view run_about = "Run a Zorv script file";

// The form without a subcommand, which is why it carries the program's name and accepts the
// version request. It is kept out of the commands table and handed out through fast_run_command.
// The refusal text begins with a space because it continues a sentence.
constexpr CommandSpec fast_run{
    .name = "zorv",
    .about = run_about,
    .args = fast_run_args,
    .has_version = true,
    .flag_value_refusal = " was given a disallowed flag override",
};

constexpr std::array<CommandSpec, 2> commands{{
    {.name = "run", .about = run_about, .args = run_args},
    {.name = "check",
     .about = "Validate Zorv source (lex/parse/compile) without executing the program",
     .args = check_args},
}};

// Reads the switches as given. It need not settle quiet against verbose, since the argument list
// declares that conflict.
Result<Commands, CommandLineError> read_check(Matches& matches) {
    FieldReader r(matches);
    cmd::Check check;
    check.file = r.text("file");
    check.quiet = r.flag("quiet");
    check.verbose = r.flag("verbose");
    check.json = r.flag("json");
    return finish<Commands>(r, check);
}

}  // namespace

std::span<const CommandSpec> run_and_check_commands() { return commands; }

// Returns a reference to a constant with static storage, so it stays valid and nothing is copied.
const CommandSpec& fast_run_command() { return fast_run; }

// Opens its own reader on the same matches, so it can be used by any command whose arguments
// include capability_flag_args. A command without them does not declare the keys asked for here.
Result<CapabilityArgs, CommandLineError> read_capability_args(Matches& matches) {
    FieldReader r(matches);
    CapabilityArgs caps;
    caps.untrusted = r.flag("untrusted");
    caps.allow_all = r.flag("allow_all");
    caps.allow_fs_read = r.flag("allow_fs_read");
    caps.allow_fs_write = r.flag("allow_fs_write");
    caps.allow_fs_delete = r.flag("allow_fs_delete");
    caps.allow_process_exec = r.flag("allow_process_exec");
    caps.allow_shell_exec = r.flag("allow_shell_exec");
    caps.allow_env_read = r.flag("allow_env_read");
    caps.allow_env_write = r.flag("allow_env_write");
    caps.allow_net_client = r.flag("allow_net_client");
    caps.allow_net_server = r.flag("allow_net_server");
    // Recorded as its own field. Giving --allow-net leaves allow_net_client and allow_net_server
    // as they were parsed, so the code that applies the capabilities has to expand the alias.
    caps.allow_net = r.flag("allow_net");
    caps.allow_ai = r.flag("allow_ai");
    caps.allow_database = r.flag("allow_database");
    caps.allow_clock = r.flag("allow_clock");
    caps.allow_random = r.flag("allow_random");
    caps.deny_private_net = r.flag("deny_private_net");
    // No explicit Commands here: the result is the bare capability set, a part that the caller
    // builds into a larger command.
    return finish(r, caps);
}

// Gathers run options, capabilities and script arguments in that order, and the order decides
// which error is reported when several reads fail. It returns a plain RunCommandArgs, so callers
// can wrap it in the command they need.
Result<RunCommandArgs, CommandLineError> read_run_command_args(Matches& matches) {
    FieldReader r(matches);
    RunCommandArgs args;
    args.file = r.text("file");
    args.isolated_imports = r.flag("isolated_imports");
    args.kill_children_on_exit = r.flag("kill_children_on_exit");
    args.interpreter = r.flag("interpreter");
    args.jit = r.flag("jit");
    args.measurements = r.optional_text("measurements");
    args.scheduler_timeout_ms = r.optional_unsigned("scheduler_timeout_ms");
    args.scheduler_no_timeout = r.flag("scheduler_no_timeout");
    args.json_runtime_diagnostics = r.flag("json_runtime_diagnostics");
    // Stops before the capabilities are read. Without this check an error in a run option would be
    // held back, and a later capability error would be returned in its place.
    if (r.error()) return fail(*r.error());
    // This call uses a separate reader, so its failure does not show in r and has to be tested on
    // its own result.
    auto caps = read_capability_args(matches);
    if (!caps) return fail(std::move(caps).error());
    args.capabilities = *caps;
    // Read last, after the options have been accepted. A failure here is still caught, because
    // finish looks at the same reader.
    args.script_args = r.list("script_args");
    return finish(r, std::move(args));
}

// Handles `run` and `check`. The form described by fast_run is named "zorv" and would be refused
// here, so it has to be read through read_run_command_args.
Result<Commands, CommandLineError> read_run_and_check_command(Matches& matches) {
    std::string_view name = matches.command->name;
    if (name == "run") {
        auto args = read_run_command_args(matches);
        if (!args) return fail(std::move(args).error());
        // The arguments have already passed through finish, so no second reader is needed; they
        // are just moved into the run command.
        return Commands{cmd::Run{std::move(args).value()}};
    }
    if (name == "check") return read_check(matches);
    return fail(unrecognized_subcommand(name));
}

}  // namespace zorv::cli
