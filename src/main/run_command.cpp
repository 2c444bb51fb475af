// The run arm: environment for the script, scheduler deadline, capability
// grants, loading, and the runner thread with its exits.
#include "main/run_command.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "interpreter/mod.hpp"
#include "interpreter/native_functions/io.hpp"
#include "json_value.hpp"
#include "main/diagnostic_output.hpp"
#include "main/run_setup.hpp"
#include "main/runner_thread.hpp"
#include "main/source_loading.hpp"

namespace zorv {

namespace {

struct RunInputs {
    const RunCommandArgs& args;
    LoadedProgram program;
    CapabilityFlags capabilities;
};

bool env_equals(const char* name, std::string_view expected) {
    const char* value = std::getenv(name);
    return value != nullptr && expected == value;
}

// How a script learns its arguments: a JSON array for isolated runs, and
// the 0x1F-joined list whenever there are any (an inherited list stays
// visible to a nested run without arguments).
void publish_script_args_json(const std::vector<std::string>& script_args) {
    if (!env_equals("ZORV_ISOLATED_IMPORTS", "1")) return;
    JsonValue array = JsonValue::array();
    for (const auto& arg : script_args) array.push(arg);
    ::setenv("ZORV_SCRIPT_ARGS_JSON", json_compact(array).c_str(), 1);
}

void publish_script_args(const std::vector<std::string>& script_args) {
    if (script_args.empty()) return;
    std::string joined;
    for (size_t i = 0; i < script_args.size(); ++i) {
        if (i > 0) joined.push_back('\x1f');
        joined += script_args[i];
    }
    ::setenv("ZORV_SCRIPT_ARGS", joined.c_str(), 1);
}

// A new report file, never one that exists already; closed after the run.
std::optional<int> open_measurements_file(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) exit_with_cli_error(std::string("Cannot create measurements: ") + std::strerror(errno), 5);
    return fd;
}

// The failure's own message, without the "Error: " of its display text, so
// that the report's header reads like every other runtime error and the
// hint rules see the message as written.
std::optional<std::string> pending_error_message(const Interpreter& interpreter) {
    if (!interpreter.has_pending_error()) return std::nullopt;
    const Value& error = *interpreter.pending;
    if (error.is(ValueTag::Error)) return error.text();
    return error.payload<ErrorObjectPayload>().message;
}

// Runs on "zorv-interpreter-runner"; a runtime error ends the process here.
void run_interpreter_runner_thread(const RunInputs& inputs) {
    Interpreter interpreter(inputs.capabilities);
    interpreter.set_source(inputs.program.path_text, inputs.program.source);
    interpreter.run_program(inputs.program.statements);
    auto message = pending_error_message(interpreter);
    // The reader of the output went away (`| head -1`): nobody is left to
    // tell, so the run ends as if it had finished.
    if (message && standard_output_closed()) exit_process(0);
    if (message) {
        ErrorReport report = add_diagnostic_hints(*message, SourceLocation{});
        report = std::move(report).with_call_stack(interpreter.diagnostic_call_stack());
        exit_with_runtime_error(report, inputs.args.json_runtime_diagnostics);
    }
}

void run_interpreter_path(const RunInputs& inputs) {
    auto end = run_on_named_thread("zorv-interpreter-runner", RUNNER_STACK_BYTES,
                                   [&inputs] { run_interpreter_runner_thread(inputs); });
    if (!end) {
        std::fprintf(stderr, "Error: failed to start Zorv interpreter thread: %s\n", std::strerror(end.error()));
        exit_process(1);
    }
    if (*end == ThreadEnd::Crashed) {
        Diagnostic diagnostic;
        diagnostic.code = "ZORVRUN001";
        diagnostic.message = "Interpreter execution panicked in dedicated runner thread";
        diagnostic.subsystem = DiagnosticSubsystem::Runtime;
        exit_with_diagnostic(diagnostic, 6, inputs.args.json_runtime_diagnostics);
    }
}

}  // namespace

void run_run_command(const RunCommandArgs& args) {
    if (args.kill_children_on_exit) exit_with_cli_error("--kill-children-on-exit is supported only on Windows", 4);
    if (args.isolated_imports) ::setenv("ZORV_ISOLATED_IMPORTS", "1", 1);
    publish_script_args_json(args.script_args);
    // The deadline bounds the bytecode scheduler; it is checked in every mode.
    auto deadline = resolve_scheduler_deadline(args.scheduler_timeout_ms, args.scheduler_no_timeout);
    if (!deadline) exit_with_cli_error(deadline.error(), 2);
    apply_net_destination_policy(args.capabilities);
    CapabilityFlags capabilities = capability_flags_from_args(args.capabilities);
    publish_script_args(args.script_args);

    RunInputs inputs{args, load_program_source(args.file), capabilities};
    std::optional<int> measurements = open_measurements_file(args.measurements);

    // Until the bytecode runner exists the default mode runs on the
    // interpreter too; it keeps the default mode's tree dump.
    if (!args.interpreter) print_debug_ast_if_requested(inputs.program.statements);
    run_interpreter_path(inputs);

    if (measurements) ::close(*measurements);
    // Nothing runs after the script: end here instead of freeing the tree.
    exit_process(0);
}

}  // namespace zorv
