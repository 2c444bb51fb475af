// The VM runner: set-up of the shared globals, the run, the outcome.
#include "main/vm_runner.hpp"

#include <chrono>

#include "benchmarks/runtime_measurements.hpp"
#include "jit/trace.hpp"
#include "module/module_loader.hpp"
#include "vm/suspension.hpp"
#include "vm/vm.hpp"

namespace zorv {

namespace {

// PI, E and null exist before the script starts; the embedded interpreter
// sees the same globals.
void define_run_globals(Vm& vm) {
    {
        std::lock_guard lock(vm.globals->mutex);
        vm.globals->environment.set("PI", Value::from_float(3.141592653589793));
        vm.globals->environment.set("E", Value::from_float(2.718281828459045));
        vm.globals->environment.set("null", Value::null());
    }
    vm.interp.attach_shared_globals(vm.globals);
}

// Imports of the script find modules beside it, as on the interpreter path;
// the loader carries the VM's grants into every module it runs.
void add_module_roots(Vm& vm, std::string_view script_path) {
    const auto& loader = ensure_module_loader(vm.interp);
    for (std::string& root : module_search_roots(script_path)) loader->add_root(std::move(root));
}

// The main chunk waited on a result: rounds resume it until nothing is
// left suspended, under the deadline when the run has one.
std::optional<std::string> drive_suspended(Vm& vm, const SchedulerDeadline& deadline) {
    std::optional<std::chrono::nanoseconds> timeout;
    if (deadline.timeout) timeout = *deadline.timeout;
    Status<std::string> driven = vm.drive_scheduler(timeout);
    if (!driven) return std::move(driven).error();
    return std::nullopt;
}

// The opt-in holds unless DISABLE_JIT is set; what cannot be compiled is
// said once, and the run goes on with the JIT either way.
void choose_jit(Vm& vm, const BytecodeChunk& chunk, bool requested) {
    if (!requested || jit_switch_set("DISABLE_JIT")) return;
    vm.jit_enabled = true;
    if (std::optional<std::string> reason = vm.check_jit_support(chunk)) {
        jit_trace("JIT opt-in requested; unsupported bytecode regions will use the VM (" + *reason + ").\n");
    }
}

// The Database values the globals' names are bound to, taken under their
// lock; a run that opened no database hands back nothing.
std::vector<Value> named_global_databases(Vm& vm) {
    std::lock_guard lock(vm.globals->mutex);
    const Environment& globals = vm.globals->environment;
    std::vector<Value> databases;
    for (const std::string& name : globals.binding_names()) {
        std::optional<Value> value = globals.get(name);
        if (value && value->is(ValueTag::Database)) databases.push_back(std::move(*value));
    }
    return databases;
}

}  // namespace

VmRunOutcome run_vm_runner_thread(std::string_view script_path, const ChunkRef& chunk,
                                  CapabilityFlags capabilities, const SchedulerDeadline& deadline, bool jit) {
    auto setup_start = phase_start_if_measuring();
    // The embedded interpreter's scope is replaced by the shared globals'
    // copy below, so it starts empty rather than with the builtins bound.
    Vm vm(capabilities, Environment());
    add_module_roots(vm, script_path);
    choose_jit(vm, *chunk, jit);
    define_run_globals(vm);
    if (setup_start) add_runtime_counter(RuntimeCounter::VmSetupWallNs, elapsed_ns_since(*setup_start));
    VmRunOutcome outcome;
    ResumableOutcome run = vm.execute_resumable(chunk);
    if (run.kind == ResumableOutcome::Kind::Failed) outcome.error = std::move(run.message);
    if (run.kind == ResumableOutcome::Kind::Suspended) outcome.error = drive_suspended(vm, deadline);
    outcome.call_stack = vm.call_stack_texts();
    if (!outcome.error) outcome.named_databases = named_global_databases(vm);
    return outcome;
}

}  // namespace zorv
