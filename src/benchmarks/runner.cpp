// The bench runner: finding the scripts, the warm-up and timed runs under
// each runtime, and the one complete run from source text each takes.
#include "benchmarks/runner.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "benchmarks/mod.hpp"
#include "benchmarks/report_output.hpp"
#include "builtins/registry.hpp"
#include "compiler/compiler.hpp"
#include "files/plain_io.hpp"
#include "interpreter/mod.hpp"
#include "interpreter/native_functions/system/exit_trap.hpp"
#include "main/run_command.hpp"
#include "main/source_loading.hpp"
#include "support/utf8_text.hpp"
#include "vm/vm.hpp"

namespace zorv {

namespace {

namespace fs = std::filesystem;

using ScriptRun = Status<std::string> (*)(std::string_view);

// The file name without its last extension, or `fallback` when that is
// not UTF-8.
std::string stem_or(const fs::path& path, std::string_view fallback) {
    // Only the last extension goes: "sort.v2.zorv" becomes "sort.v2". The bytes are checked
    // because a file name need not be valid UTF-8, while the name ends up in the report.
    std::string stem = path.stem().native();
    return is_valid_utf8(stem) ? stem : std::string(fallback);
}

// The whole file as UTF-8 text, or the system's error text.
Result<std::string, std::string> read_utf8_file(const std::string& path) {
    auto opened = open_plain(path, O_RDONLY);
    if (!opened) return fail(io_error_text(opened.error()));
    FileDescriptor file(opened.value());
    // The largest possible limit, so in effect the whole file is read.
    auto bytes = read_at_most(file.get(), UINT64_MAX);
    if (!bytes) return fail(io_error_text(bytes.error()));
    // Bad encoding is reported through the same error texts as a failed read, so callers handle
    // one kind of failure.
    if (!is_valid_utf8(*bytes)) return fail(io_error_text(kInvalidUtf8));
    return std::move(bytes).value();
}

// Statements parsed as `run` parses them; the first error otherwise.
Result<StmtList, std::string> parse_for_bench(std::string_view source) {
    SourceParse parsed = parse_source_as_run(source, "<bench>");
    // Lexical errors are looked at first, so when there are both kinds the parse error is not
    // mentioned.
    if (!parsed.lex_errors.empty()) return fail("Lexing error: " + parsed.lex_errors.front().message);
    if (!parsed.errors.empty()) return fail("Parse error: " + parsed.errors.front().message);
    return std::move(parsed.statements);
}

// Parses, then compiles; a parse error passes through with its own prefix. The chunk is shared and
// constant, so running it cannot alter it.
Result<ChunkRef, std::string> compile_for_bench(std::string_view source) {
    auto statements = parse_for_bench(source);
    if (!statements) return fail(std::move(statements).error());
    auto compiled = Compiler().compile_program(*statements);
    if (!compiled) return fail("Compilation error: " + compiled.error());
    return std::make_shared<const BytecodeChunk>(std::move(*compiled));
}

// A VM with every grant and the builtin globals. Its interpreter starts
// empty: the globals installed next replace whatever it would hold. The
// trap's flag stops it after the script's exit().
std::unique_ptr<Vm> bench_vm(bool jit, const ExitTrap& trap) {
    auto vm = std::make_unique<Vm>(CapabilityFlags::all_granted(), Environment());
    install_vm_builtin_globals(*vm);
    vm->jit_enabled = jit;
    // The VM uses the trap's flag while it runs, so the trap has to outlive it. Callers declare
    // the trap first, which destroys it last.
    vm->interp.cancel_flag = trap.cancel_flag();
    return vm;
}

// A script's exit() ends its run: with 0 as a completed run, with any other
// status as a failed one; nothing when it did not exit.
std::optional<Status<std::string>> exit_outcome(const ExitTrap& trap) {
    std::optional<int> status = trap.exit_status();
    // The outer optional says whether the script exited, the inner status how. Callers look at
    // their runtime's own errors only when this is empty.
    if (!status) return std::nullopt;
    if (*status == 0) return Status<std::string>(Unit{});
    return Status<std::string>(fail("Script exited with status " + std::to_string(*status)));
}

uint64_t nanoseconds_between(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
    // Keeps a negative difference away from the unsigned cast.
    if (end <= start) return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
}

// Warm-ups, then timed runs; the first failure ends this runtime.
RuntimeResult measure_runtime(const std::string& name, BenchRuntime runtime, ScriptRun run,
                              std::string_view source, size_t iterations, size_t warmup) {
    // Starts out as a success without samples; a failure below turns it into a failed result with
    // an error text.
    RuntimeResult result{name, {}, std::nullopt, true, runtime};
    // Warm-ups do the same full run, but their time is not taken. One that fails leaves the
    // samples empty.
    for (size_t i = 0; i < warmup; ++i) {
        auto done = run(source);
        if (done) continue;
        result.error = "Warmup failed: " + done.error();
        result.success = false;
        return result;
    }
    // A count beyond memory must not fail before the first run.
    result.samples.reserve(std::min<size_t>(iterations, size_t{1} << 16));
    for (size_t i = 0; i < iterations; ++i) {
        auto start = std::chrono::steady_clock::now();
        // `run` covers everything between source text and result: parsing, compiling where the
        // runtime needs it, setting up the runtime, the script, and tearing it all down, since its
        // locals are gone when it returns.
        auto done = run(source);
        if (!done) {
            result.error = "Execution failed: " + done.error();
            result.success = false;
            // Samples taken so far stay in the result, but with `success` false runtime_mean
            // ignores them.
            return result;
        }
        // The end time is read before the sample is stored, so growing the vector is not measured.
        result.samples.push_back(nanoseconds_between(start, std::chrono::steady_clock::now()));
    }
    return result;
}

// Directory and file paths are told apart the way the command does:
// following links.
bool is_directory(const std::string& path) {
    std::error_code error;
    // The overload with an error code does not throw on a system error; a path that cannot be
    // examined simply counts as no directory. The two checks below work the same way.
    return fs::is_directory(path, error);
}

bool is_regular_file(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

}  // namespace

std::string_view bench_runtime_label(BenchRuntime runtime) {
    switch (runtime) {
        case BenchRuntime::Interpreter: return "Interpreter";
        case BenchRuntime::VM: return "VM";
        case BenchRuntime::JIT: return "JIT";
    }
    // Reached only by a value outside the enumerators.
    return "Interpreter";
}

// Makes a new set of globals on each call and gives the VM and its inner interpreter the same one,
// so a global set through either is seen by both.
void install_vm_builtin_globals(Vm& vm) {
    auto globals = std::make_shared<SharedEnvironment>();
    register_builtins(globals->environment);
    vm.globals = globals;
    vm.interp.attach_shared_globals(globals);
}

Status<std::string> run_script_interpreted(std::string_view source) {
    auto statements = parse_for_bench(source);
    if (!statements) return fail(std::move(statements).error());
    ExitTrap trap;
    Interpreter interpreter(CapabilityFlags::all_granted());
    interpreter.cancel_flag = trap.cancel_flag();
    interpreter.run_program(*statements);
    // Checked before the pending error: exit() stops the run through the cancel flag, and a script
    // that exits with 0 must count as completed whatever error the stop leaves behind.
    if (auto exited = exit_outcome(trap)) return *exited;
    if (auto message = pending_error_message(interpreter)) return fail("Interpreter error: " + *message);
    return Unit{};
}

Status<std::string> run_script_vm(std::string_view source) {
    auto chunk = compile_for_bench(source);
    if (!chunk) return fail(std::move(chunk).error());
    ExitTrap trap;
    auto vm = bench_vm(false, trap);
    auto ran = vm->execute(*chunk);
    // As in the interpreted run, the exit comes first, so a VM stopped by exit() is not reported
    // as a VM error.
    if (auto exited = exit_outcome(trap)) return *exited;
    if (!ran) return fail("VM error: " + ran.error());
    return Unit{};
}

Status<std::string> run_script_jit(std::string_view source) {
    auto chunk = compile_for_bench(source);
    if (!chunk) return fail(std::move(chunk).error());
    ExitTrap trap;
    auto vm = bench_vm(true, trap);
    // Asked before anything is executed, so a script the JIT cannot take fails with its own
    // message and none of its effects happen.
    if (auto unsupported = vm->check_jit_support(**chunk)) return fail("JIT unsupported: " + *unsupported);
    auto ran = vm->execute(*chunk);
    if (auto exited = exit_outcome(trap)) return *exited;
    if (!ran) return fail("JIT error: " + ran.error());
    return Unit{};
}

// Each runtime does all its warm-ups and timed runs before the next one starts. A failure ends
// only its own runtime, so there are always three results, in this order.
std::vector<RuntimeResult> run_benchmark_script(const std::string& name, std::string_view source,
                                                size_t iterations, size_t warmup) {
    std::vector<RuntimeResult> results;
    results.push_back(measure_runtime(name, BenchRuntime::Interpreter, run_script_interpreted, source, iterations, warmup));
    results.push_back(measure_runtime(name, BenchRuntime::VM, run_script_vm, source, iterations, warmup));
    results.push_back(measure_runtime(name, BenchRuntime::JIT, run_script_jit, source, iterations, warmup));
    return results;
}

std::vector<RuntimeResult> run_benchmark_file(const std::string& path, size_t iterations, size_t warmup) {
    std::string name = stem_or(fs::path(path), "unknown");
    auto source = read_utf8_file(path);
    if (!source) {
        // An unreadable file gives one failed result, filed under the interpreter. The comparison
        // table then shows "N/A" in all four cells.
        RuntimeResult failed{name, {}, "Failed to read file: " + source.error(), false, BenchRuntime::Interpreter};
        return {std::move(failed)};
    }
    return run_benchmark_script(name, *source, iterations, warmup);
}

std::vector<BenchmarkResult> run_benchmark_directory(const std::string& directory, size_t iterations,
                                                     size_t warmup) {
    std::vector<BenchmarkResult> out;
    std::error_code error;
    // Looks at this directory only, not below it, and takes entries in the order the system gives
    // them. An error ends the loop and keeps what was gathered; a directory that cannot be opened
    // gives an empty list.
    for (auto it = fs::directory_iterator(directory, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const fs::path& path = it->path();
        // Compares the last extension: "fib.zorv" is taken, "fib.zorv.bak" is not.
        if (path.extension() != ".zorv") continue;
        auto source = read_utf8_file(path.native());
        // An unreadable script is passed over without a result, unlike in run_benchmark_file,
        // where it is the one file asked for.
        if (!source) continue;
        std::string name = stem_or(path, "unknown");
        out.push_back(BenchmarkResult{name, run_benchmark_script(name, *source, iterations, warmup)});
    }
    return out;
}

// Runs everything first and prints after, so the detail blocks appear together once the last
// script is done. A failed script shows in its block but leaves the status at 0; only a missing
// path gives 5.
int run_bench_command(const std::optional<std::string>& path, size_t iterations, size_t warmup) {
    print_benchmark_banner();
    std::vector<BenchmarkResult> results;
    if (!path) {
        // A relative path, so it is looked up from the directory the command was started in.
        const std::string fallback = "examples/benchmarks";
        if (!exists(fallback)) {
            write_report_error("Error: No benchmark directory found. Please specify a path.\n");
            return 5;
        }
        results = run_benchmark_directory(fallback, iterations, warmup);
    } else if (is_directory(*path)) {
        results = run_benchmark_directory(*path, iterations, warmup);
    } else if (is_regular_file(*path)) {
        // This name heads the detail block and the table line; the results inside carry the one
        // run_benchmark_file derives, which differs only in its fallback.
        results.push_back(BenchmarkResult{stem_or(fs::path(*path), "benchmark"),
                                          run_benchmark_file(*path, iterations, warmup)});
    } else {
        write_report_error("Error: Path does not exist: " + path_to_text(*path) + "\n");
        return 5;
    }
    for (const BenchmarkResult& result : results) print_benchmark_details(result);
    print_benchmark_comparison(results);
    print_benchmark_summary(results);
    std::fflush(stdout);
    return 0;
}

}  // namespace zorv
