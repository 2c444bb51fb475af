// The run arm: environment for the script, scheduler deadline, capability
// grants, loading, measurements, and the runner thread with its exits.
#include "main/run_command.hpp"
#include "process/env.hpp"

#include <chrono>
#include <cstdlib>
#include <optional>

#include "benchmarks/runtime_measurements.hpp"
#include "builtins/env.hpp"
#include "compiler/compiler.hpp"
#include "interpreter/mod.hpp"
#include "interpreter/wait_limit.hpp"
#include "interpreter/native_functions/database/rollback.hpp"
#include "interpreter/native_functions/io/io.hpp"
#include "main/diagnostic_output.hpp"
#include "module/module_loader.hpp"
#include "main/run_setup.hpp"
#include "main/runner_thread.hpp"
#include "main/source_loading.hpp"
#include "main/vm_runner.hpp"
#include "type_checker/checker.hpp"

namespace zorv {

namespace {

struct RunInputs {
    const RunCommandArgs& args;
    LoadedProgram program;
    CapabilityFlags capabilities;
    SchedulerDeadline deadline;
};

// Runs the program on the tree walker; the runtime error, if any, comes
// back as its report.
std::optional<ErrorReport> interpret_program(const RunInputs& inputs) {
    Interpreter interpreter(inputs.capabilities);
    interpreter.set_source(inputs.program.path_text, inputs.program.source);
    const auto& loader = ensure_module_loader(interpreter);
    for (std::string& root : module_search_roots(inputs.args.file)) loader->add_root(std::move(root));
    interpreter.run_program(inputs.program.statements);
    auto report = pending_error_report(interpreter);
    if (!report) rollback_open_database_transactions(interpreter.environment);
    return report;
}

// The script runs on the command-line runner thread itself, under the
// runner's name: the process exits when it is done, so no second thread
// is started only to have its heaps torn down at its end.
ThreadEnd run_runner(const char* name, std::function<void()> body) { return run_as_named_runner(name, std::move(body)); }

Diagnostic crash_diagnostic(const char* code, DiagnosticSubsystem subsystem, const char* message) {
    Diagnostic diagnostic;
    diagnostic.code = code;
    diagnostic.message = message;
    diagnostic.subsystem = subsystem;
    return diagnostic;
}

// The checker's warnings, always as text: they never stop the run.
void report_type_warnings(const RunInputs& inputs) {
    auto roots = module_search_roots(inputs.args.file);
    TypeCheckOutput output = check_program(inputs.program.statements, roots, std::make_shared<ModuleParseCache>());
    if (output.warnings.empty()) return;
    std::string text = "Type checking warnings:\n";
    for (const Diagnostic& warning : output.warnings) {
        text += "  ";
        text += diagnostic_text(warning);
        text += '\n';
    }
    text += '\n';
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// --interpreter: the runner thread reports its own runtime error.
void run_interpreter_path(const RunInputs& inputs) {
    bool json = inputs.args.json_runtime_diagnostics;
    report_type_warnings(inputs);
    ThreadEnd end = run_runner("zorv-interpreter-runner", [&inputs, json] {
        if (auto error = interpret_program(inputs)) report_runtime_error(*error, json);
    });
    if (end == ThreadEnd::Crashed) {
        exit_with_diagnostic(crash_diagnostic("ZORVRUN001", DiagnosticSubsystem::Runtime,
                                              "Interpreter execution panicked in dedicated runner thread"),
                             6, json);
    }
}

// Compile errors end the run before the runner starts; the measurements
// report is written first.
ChunkRef compile_for_vm(const RunInputs& inputs, std::optional<MeasurementsFile>& measurements) {
    auto start = phase_start_if_measuring();
    auto compiled = Compiler().compile_program(inputs.program.statements);
    add_phase_elapsed(start);
    if (!compiled) {
        write_runtime_measurements(measurements, "compile_error");
        exit_with_diagnostic(crash_diagnostic("ZORVVM001", DiagnosticSubsystem::Vm,
                                              ("Compilation error: " + compiled.error()).c_str()),
                             4, inputs.args.json_runtime_diagnostics);
    }
    return std::make_shared<const BytecodeChunk>(std::move(*compiled));
}

// The VM's runtime error as a report: hints from the message, the VM's
// call names as the stack.
ErrorReport vm_error_report(const VmRunOutcome& outcome) {
    ErrorReport report = add_diagnostic_hints(*outcome.error, SourceLocation{});
    report.code = "ZORVVM001";
    report.subsystem = DiagnosticSubsystem::Vm;
    return std::move(report).with_call_stack(outcome.call_stack);
}

// The default mode: compile, then run on the VM thread, which hands its
// outcome back; the measurements report is written before anything is
// printed.
void run_default_path(const RunInputs& inputs, std::optional<MeasurementsFile>& measurements) {
    bool json = inputs.args.json_runtime_diagnostics;
    print_debug_ast_if_requested(inputs.program.statements);
    ChunkRef chunk = compile_for_vm(inputs, measurements);
    VmRunOutcome outcome;
    ThreadEnd end = run_runner("zorv-vm-runner", [&inputs, &chunk, &outcome] {
        outcome = run_vm_runner_thread(inputs.args.file, chunk, inputs.capabilities, inputs.deadline,
                                       inputs.args.jit);
        if (!outcome.error) rollback_open_database_values(outcome.named_databases);
    });
    if (end == ThreadEnd::Crashed) {
        write_runtime_measurements(measurements, "internal_error");
        exit_with_diagnostic(crash_diagnostic("ZORVVM001", DiagnosticSubsystem::Vm,
                                              "VM execution panicked in dedicated VM thread"),
                             6, json);
    }
    write_runtime_measurements(measurements, outcome.error ? "runtime_error" : "success");
    if (outcome.error) report_runtime_error(vm_error_report(outcome), json);
}

// Reading, lexing and parsing, timed for the measurements.
LoadedProgram load_timed(const std::string& file, uint64_t& elapsed_ns) {
    auto start = std::chrono::steady_clock::now();
    LoadedProgram program = load_program_source(file);
    elapsed_ns = elapsed_ns_since(start);
    return program;
}

}  // namespace

// The failure's own message, without the "Error: " of its display text, so
// that the report's header reads like every other runtime error and the
// hint rules see the message as written.
std::optional<std::string> pending_error_message(const Interpreter& interpreter) {
    if (!interpreter.has_pending_error()) return std::nullopt;
    const Value& error = *interpreter.pending;
    if (error.is(ValueTag::Error)) return error.text();
    return error.payload<ErrorObjectPayload>().message;
}

std::optional<ErrorReport> pending_error_report(const Interpreter& interpreter) {
    auto message = pending_error_message(interpreter);
    if (!message) return std::nullopt;
    ErrorReport report = add_diagnostic_hints(*message, SourceLocation{});
    return std::move(report).with_call_stack(interpreter.diagnostic_call_stack());
}

// When the reader of the output went away (`| head -1`) nobody is left to
// tell, so the run ends as if it had finished.
void report_runtime_error(const ErrorReport& error, bool json) {
    if (standard_output_closed()) exit_process(0);
    exit_with_runtime_error(error, json);
}

void run_run_command(const RunCommandArgs& args) {
    if (args.kill_children_on_exit) exit_with_cli_error("--kill-children-on-exit is supported only on Windows", 4);
    if (args.isolated_imports) (void)env_set("ZORV_ISOLATED_IMPORTS", "1");
    publish_script_args_json(args.script_args);
    // The deadline bounds the bytecode scheduler; it is checked in every mode.
    auto deadline = resolve_scheduler_deadline(args.scheduler_timeout_ms, args.scheduler_no_timeout);
    if (!deadline) exit_with_cli_error(deadline.error(), 2);
    // Blocking channel waits of either runtime end at the same bound.
    set_wait_limit(deadline->timeout);
    apply_net_destination_policy(args.capabilities);
    CapabilityFlags capabilities = capability_flags_from_args(args.capabilities);
    publish_script_args(args.script_args);
    set_run_script_arguments(args.script_args);

    uint64_t parse_ns = 0;
    RunInputs inputs{args, load_timed(args.file, parse_ns), capabilities, *deadline};
    std::optional<MeasurementsFile> measurements = start_runtime_measurements(args.measurements);
    add_runtime_counter(RuntimeCounter::SourceParseWallNs, parse_ns);

    if (args.interpreter) run_interpreter_path(inputs);
    else run_default_path(inputs, measurements);

    close_runtime_measurements(measurements);
    // Nothing runs after the script: end here instead of freeing the tree.
    exit_process(0);
}

}  // namespace zorv
