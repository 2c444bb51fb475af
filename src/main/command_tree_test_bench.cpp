// `test`, `test-run` and `bench`: fixture snapshots, the in-script test
// framework and the benchmark runner.
#include <array>

#include "main/command_tree.hpp"
#include "main/command_tree_capabilities.hpp"
#include "main/parsed_command.hpp"

namespace zorv::cli {

namespace {

// The words of TestRuntime in declaration order, with their help.
constexpr std::array<Choice, 3> test_runtimes{{
    {"interpreter", "Execute test fixtures via `zorv run --interpreter`"},
    {"vm", "Execute test fixtures via the default VM runtime"},
    {"dual", "Run VM first and fall back to interpreter only when VM output does not match snapshot"},
}};

// The default "dual" has to stay one of the words in test_runtimes, because a default text is
// converted under the same choice rule as a typed word.
constexpr std::array<ArgSpec, 3> test_args{{
    flag("update", "Regenerate all .out files based on actual output"),
    option("runtime", ValueKind::Choice, "Runtime path strategy for fixture execution")
        .with_choices(test_runtimes)
        .with_default("dual"),
    flag("verbose", "Print additional fixture-level diagnostics").with_short('v'),
}};

// Holds only what test-run declares for itself; the capability flags are added below.
constexpr std::array<ArgSpec, 2> test_run_own_args{{
    positional("file", ValueKind::Path, "Path to the .zorv file containing tests").as_required(),
    flag("verbose", "Print detailed output for each test").with_short('v'),
}};

// Joined at compile time into one static array, so the command's args can refer to it for the
// whole run. read_test_run later reads the two halves separately.
constexpr auto test_run_args = join_args(test_run_own_args, capability_flag_args);

// The path has no default and is not required, so its absence reaches cmd::Bench as an empty
// optional. The counts 10 and 2 appear here, in the help texts and in cmd::Bench, and have to
// change together.
constexpr std::array<ArgSpec, 3> bench_args{{
    positional("path", ValueKind::Path, "Path to benchmark file or directory"),
    option("iterations", ValueKind::Size, "Number of iterations per benchmark (default: 10)")
        .with_short('i')
        .with_default("10"),
    option("warmup", ValueKind::Size, "Number of warmup runs (default: 2)").with_short('w').with_default("2"),
}};

constexpr std::array<CommandSpec, 3> commands{{
    {.name = "test", .about = "Run all test scripts in the tests/ directory", .args = test_args},
    {.name = "test-run", .about = "Run tests defined with the test framework", .args = test_run_args},
    {.name = "bench", .about = "Run performance benchmarks", .args = bench_args},
}};

// Everything other than the first two words becomes Dual, including the text left after a failed
// read. A new runtime word therefore needs its own branch, or it would silently run as Dual.
cmd::TestRuntime test_runtime_from_word(std::string_view word) {
    if (word == "interpreter") return cmd::TestRuntime::Interpreter;
    if (word == "vm") return cmd::TestRuntime::Vm;
    return cmd::TestRuntime::Dual;
}

Result<Commands, CommandLineError> read_test(Matches& matches) {
    FieldReader r(matches);
    cmd::Test test;
    test.update = r.flag("update");
    // The word is mapped before any error is looked at. That does no harm, since a failed read is
    // still held by the reader that finish receives.
    test.runtime = test_runtime_from_word(r.text("runtime"));
    test.verbose = r.flag("verbose");
    return finish<Commands>(r, test);
}

// Fills the record in two stages: the command's own fields through a FieldReader, then the
// capability flags through read_capability_args on the same matches.
Result<Commands, CommandLineError> read_test_run(Matches& matches) {
    FieldReader r(matches);
    cmd::TestRun test_run;
    test_run.file = r.text("file");
    test_run.verbose = r.flag("verbose");
    // Because the second stage reports its errors separately from this reader, the reader's error
    // has to be returned here. Without this test a bad own argument would be lost, as finish is
    // not used below.
    if (r.error()) return fail(*r.error());
    auto caps = read_capability_args(matches);
    if (!caps) return fail(std::move(caps).error());
    test_run.capabilities = *caps;
    return Commands{std::move(test_run)};
}

Result<Commands, CommandLineError> read_bench(Matches& matches) {
    FieldReader r(matches);
    cmd::Bench bench;
    bench.path = r.optional_text("path");
    bench.iterations = r.unsigned_value("iterations");
    bench.warmup = r.unsigned_value("warmup");
    return finish<Commands>(r, std::move(bench));
}

}  // namespace

std::span<const CommandSpec> test_and_bench_commands() { return commands; }

// Chooses the reader by exact command name; "test" and "test-run" are compared whole, so the
// shared prefix does not matter.
Result<Commands, CommandLineError> read_test_and_bench_command(Matches& matches) {
    std::string_view name = matches.command->name;
    if (name == "test") return read_test(matches);
    if (name == "test-run") return read_test_run(matches);
    if (name == "bench") return read_bench(matches);
    return fail(unrecognized_subcommand(name));
}

}  // namespace zorv::cli
