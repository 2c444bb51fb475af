#pragma once
// `zorv bench`: every script under the interpreter, the VM and the VM with
// the JIT, untimed warm-ups first, then timed runs from source text each.
// The results are printed only once every script is done (mod.hpp).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace zorv {

struct Vm;

enum class BenchRuntime : uint8_t { Interpreter = 0, VM = 1, JIT = 2 };

// "Interpreter", "VM", "JIT".
std::string_view bench_runtime_label(BenchRuntime runtime);

// One script under one runtime. A sample is whole nanoseconds.
struct RuntimeResult {
    std::string name;
    std::vector<uint64_t> samples;  // in run order
    std::optional<std::string> error;
    bool success = true;
    BenchRuntime runtime = BenchRuntime::Interpreter;
};

// One script: the three runtimes in order, or one failed Interpreter entry
// for a named file that could not be read.
struct BenchmarkResult {
    std::string name;
    std::vector<RuntimeResult> results;
};

// The whole command; prints everything and answers the exit status.
int run_bench_command(const std::optional<std::string>& path, size_t iterations, size_t warmup);

std::vector<BenchmarkResult> run_benchmark_directory(const std::string& directory, size_t iterations,
                                                     size_t warmup);
std::vector<RuntimeResult> run_benchmark_file(const std::string& path, size_t iterations, size_t warmup);
std::vector<RuntimeResult> run_benchmark_script(const std::string& name, std::string_view source,
                                                size_t iterations, size_t warmup);

// One complete run from source text; the failure text on failure.
Status<std::string> run_script_interpreted(std::string_view source);
Status<std::string> run_script_vm(std::string_view source);
Status<std::string> run_script_jit(std::string_view source);

// Gives a fresh VM the global bindings of every builtin, shared and copied
// into its interpreter.
void install_vm_builtin_globals(Vm& vm);

}  // namespace zorv
