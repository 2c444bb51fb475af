// `bench-cross`, `bench-ssg` and `profile`: cross-language benchmarks and
// the profiling run.
#include <array>

#include "main/command_tree.hpp"
#include "main/parsed_command.hpp"

namespace zorv::cli {

namespace {

// With three defaults the command can be given bare and still yields a fully filled struct. The
// script defaults are relative paths, so they name files relative to some base directory and not
// fixed places on disk.
constexpr std::array<ArgSpec, 3> bench_cross_args{{
    option("zorv_script", ValueKind::Path, "Path to Zorv benchmark script")
        .with_default("benchmarks/cross-language/bench_parallel_map.zorv"),
    option("python_script", ValueKind::Path, "Path to Python ProcessPool benchmark script")
        .with_default("benchmarks/cross-language/bench_process_pool.py"),
    option("python", ValueKind::Text, "Python executable to use").with_default("python3"),
}};

// Two kinds of number are mixed here: those with a default, which always have a value, and
// throughput_gate_ms, where absence means that no gate was requested. The reader has to use the
// matching call for each. The warning thresholds are percentages, so "7.5" means 7.5 percent and
// not a fraction such as 0.075.
constexpr std::array<ArgSpec, 13> bench_ssg_args{{
    option("zorv_script", ValueKind::Path, "Path to Zorv SSG benchmark script")
        .with_default("benchmarks/cross-language/bench_ssg.zorv"),
    option("warmup_runs", ValueKind::Size, "Number of warmup runs excluded from measured summary").with_default("0"),
    option("runs", ValueKind::Size, "Number of repeated benchmark runs for noise reduction (median reporting)")
        .with_default("1"),
    option("throughput_gate_ms", ValueKind::Double,
           "Optional Zorv median build-time gate in milliseconds (fails command on miss)"),
    flag("profile_async", "Print per-stage timing breakdown and bottleneck summary when available"),
    flag("compare_python", "Compare against the Python baseline benchmark"),
    option("python_script", ValueKind::Path, "Path to Python SSG benchmark script")
        .with_default("benchmarks/cross-language/bench_ssg.py"),
    option("python", ValueKind::Text, "Python executable to use for comparison").with_default("python3"),
    option("tmp_dir", ValueKind::Path, "Optional temp root for benchmark artifacts (overrides workspace tmp/)"),
    option("variability_warning_threshold", ValueKind::Double, "CV threshold (%) for measurement variability warnings")
        .with_default("5"),
    option("trend_warning_threshold", ValueKind::Double, "Percent threshold for first-to-last trend drift warnings")
        .with_default("10"),
    option("mean_median_drift_warning_threshold", ValueKind::Double,
           "Percent threshold for mean-vs-median drift warnings")
        .with_default("7.5"),
    option("range_spread_warning_threshold", ValueKind::Double,
           "Percent threshold for min/max range-spread warnings relative to median")
        .with_default("42"),
}};

// The three statistics flags are always on; giving them changes nothing.
constexpr std::array<ArgSpec, 5> profile_args{{
    positional("file", ValueKind::Path, "Path to the .zorv file").as_required(),
    flag("cpu", "Enable CPU profiling").with_default("true"),
    flag("memory", "Enable memory profiling").with_default("true"),
    flag("jit", "Enable JIT statistics").with_default("true"),
    option("flamegraph", ValueKind::Path, "Generate flamegraph output file"),
}};

// Ties each name to its argument array. The arrays differ in length (3, 13 and 5 entries) and have
// to be declared before this table.
constexpr std::array<CommandSpec, 3> commands{{
    {.name = "bench-cross",
     .about = "Compare Zorv parallel_map benchmark against Python ProcessPoolExecutor",
     .args = bench_cross_args},
    {.name = "bench-ssg",
     .about = "Run the async SSG benchmark and optionally compare with Python",
     .args = bench_ssg_args},
    {.name = "profile", .about = "Profile a Zorv script (CPU, memory, JIT stats)", .args = profile_args},
}};

// The three fields use the plain text reader because each has a default. If a default is dropped
// in bench_cross_args, the matching read here has to become optional.
Result<Commands, CommandLineError> read_bench_cross(Matches& matches) {
    FieldReader r(matches);
    cmd::BenchCross bench;
    bench.zorv_script = r.text("zorv_script");
    bench.python_script = r.text("python_script");
    bench.python = r.text("python");
    return finish<Commands>(r, std::move(bench));
}

// Fills the struct from parsed values without running or measuring anything. Without options it
// gives 0 warmup runs, 1 measured run, no gate and the thresholds 5, 10, 7.5 and 42.
Result<Commands, CommandLineError> read_bench_ssg(Matches& matches) {
    FieldReader r(matches);
    cmd::BenchSsg bench;
    bench.zorv_script = r.text("zorv_script");
    // Warmup runs and measured runs are separate counts that are not added together: 2 warmups
    // with 5 runs arrive as 2 and 5, and the summary is meant to cover the 5.
    bench.warmup_runs = r.unsigned_value("warmup_runs");
    bench.runs = r.unsigned_value("runs");
    // Read as an optional number so that a missing gate is not mistaken for a gate of 0
    // milliseconds.
    bench.throughput_gate_ms = r.optional_number("throughput_gate_ms");
    bench.profile_async = r.flag("profile_async");
    bench.compare_python = r.flag("compare_python");
    // The Python script and executable have defaults and are filled in even when compare_python is
    // off. Code that uses the struct must test compare_python and not whether these two are
    // present.
    bench.python_script = r.text("python_script");
    bench.python = r.text("python");
    // Stays absent when not given, which leaves the choice of the workspace tmp/ directory to the
    // code that runs the benchmark.
    bench.tmp_dir = r.optional_text("tmp_dir");
    // This and the three thresholds after it have decimal kinds and defaults, hence the plain
    // number reader. An integer reader would not fit values such as 7.5.
    bench.variability_warning_threshold = r.number("variability_warning_threshold");
    bench.trend_warning_threshold = r.number("trend_warning_threshold");
    bench.mean_median_drift_warning_threshold = r.number("mean_median_drift_warning_threshold");
    bench.range_spread_warning_threshold = r.number("range_spread_warning_threshold");
    return finish<Commands>(r, std::move(bench));
}

// Copies the statistics switches like any others, although their defaults already make them true.
// Code that receives the struct thus reads them from the fields and needs no knowledge of the
// defaults.
Result<Commands, CommandLineError> read_profile(Matches& matches) {
    FieldReader r(matches);
    cmd::Profile profile;
    profile.file = r.text("file");
    profile.cpu = r.flag("cpu");
    profile.memory = r.flag("memory");
    profile.jit = r.flag("jit");
    // The output path doubles as the request: there is no separate switch for the flamegraph, so
    // an absent path is how the struct says that none was asked for.
    profile.flamegraph = r.optional_text("flamegraph");
    return finish<Commands>(r, std::move(profile));
}

}  // namespace

// Returns a view into static storage, so no lifetime has to be managed by the caller.
std::span<const CommandSpec> profiling_commands() { return commands; }

// Takes the command from the matched spec, which must be set. A name outside this group is
// answered with an error, so a wrong routing shows up instead of running some other benchmark.
Result<Commands, CommandLineError> read_profiling_command(Matches& matches) {
    std::string_view name = matches.command->name;
    if (name == "bench-cross") return read_bench_cross(matches);
    if (name == "bench-ssg") return read_bench_ssg(matches);
    if (name == "profile") return read_profile(matches);
    return fail(unrecognized_subcommand(name));
}

}  // namespace zorv::cli
