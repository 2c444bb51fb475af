// The children run in the workspace root so that the scripts find their
// fixtures; they get absolute script paths, since a path relative to our
// working directory names another file, or none, from there. Messages keep
// the paths as the user gave them.
#include "benchmarks/ssg/runner.hpp"

#include <filesystem>
#include <iostream>

#include "benchmarks/child_run.hpp"
#include "benchmarks/decimal_text.hpp"
#include "benchmarks/metric_lines.hpp"
#include "benchmarks/ssg/report.hpp"
#include "interpreter/value_display.hpp"
#include "support/current_executable.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

namespace fs = std::filesystem;

// The error_code overload reports a working directory that cannot be read instead of throwing. "."
// then stands in, so in that case absolute_form may return a path that is still relative.
std::string working_directory() {
    std::error_code error;
    fs::path cwd = fs::current_path(error);
    return error ? std::string(".") : cwd.string();
}

// The path is joined, not normalised: "../a" under "/w" becomes "/w/../a".
std::string absolute_form(const std::string& path) {
    if (fs::path(path).is_absolute()) return path;
    return (fs::path(working_directory()) / path).string();
}

// A program named by a relative path with a slash is ours to resolve, as
// the child starts in another directory; a bare name is searched on PATH.
std::string program_for_child(const std::string& program) {
    // "python3" passes through unchanged, while "venv/bin/python" under "/w" becomes
    // "/w/venv/bin/python".
    if (program.find('/') == std::string::npos) return program;
    return absolute_form(program);
}

struct Implementation {
    std::string_view prefix;  // of the metric keys
    std::string_view name;    // in messages
};

struct ImplementationFigures {
    uint64_t files = 0;
    double build_ms = 0;
    double files_per_sec = 0;
    __int128 checksum = 0;
    std::optional<SsgStageProfile> stage;
};

// "ZORV_SSG_" and "FILES" give the key "ZORV_SSG_FILES"; the prefix keeps the two children's
// metrics apart.
std::string key(const Implementation& who, std::string_view metric) { return std::string(who.prefix) + std::string(metric); }

// The six keys in protocol order; the first failure is the result.
Result<ImplementationFigures, std::string> read_metric_lines(const std::string& output, const Implementation& who) {
    ImplementationFigures figures;
    auto files = read_count_metric(output, key(who, "FILES"));
    if (!files) return fail(std::move(files).error());
    auto build = read_number_metric(output, key(who, "BUILD_MS"));
    if (!build) return fail(std::move(build).error());
    auto throughput = read_number_metric(output, key(who, "FILES_PER_SEC"));
    if (!throughput) return fail(std::move(throughput).error());
    auto checksum = read_checksum_metric(output, key(who, "CHECKSUM"));
    if (!checksum) return fail(std::move(checksum).error());
    // The two stage times may be absent without failing the run, but a failed read still ends the
    // parse, as with the four required metrics above.
    auto read = read_optional_number_metric(output, key(who, "READ_MS"));
    if (!read) return fail(std::move(read).error());
    auto write = read_optional_number_metric(output, key(who, "RENDER_WRITE_MS"));
    if (!write) return fail(std::move(write).error());
    figures.files = *files;
    figures.build_ms = *build;
    figures.files_per_sec = *throughput;
    figures.checksum = *checksum;
    // The first star opens the Result, the second the optional inside it. A profile needs both
    // times, so one found alone is dropped.
    if (*read && *write) figures.stage = SsgStageProfile{**read, **write};
    return figures;
}

// A failure says when the child's output was cut before its lines.
Result<ImplementationFigures, std::string> read_figures(const BenchmarkOutput& output, const Implementation& who) {
    auto figures = read_metric_lines(output.text, who);
    if (!figures) return fail(with_cut_note(std::move(figures).error(), output));
    return figures;
}

// The profile variable is always set, to "1" or "0", while the directory variable is added only
// when the user gave one.
BenchmarkChildSettings child_settings(const SsgRunSetup& setup, const std::string& root) {
    BenchmarkChildSettings settings;
    settings.cwd = root;
    if (setup.tmp_dir) settings.env.emplace_back("ZORV_BENCH_SSG_TMP_DIR", *setup.tmp_dir);
    settings.env.emplace_back("ZORV_BENCH_SSG_PROFILE_ASYNC", setup.profile_async ? "1" : "0");
    return settings;
}

// Requires `setup.python_script` to be set; run_ssg_once returns before this call when it is not.
Result<ImplementationFigures, std::string> run_python(const SsgRunSetup& setup, const BenchmarkChildSettings& settings) {
    const std::string& script = *setup.python_script;
    if (!is_valid_utf8(script)) return fail("Invalid Python script path: " + lossy_utf8_text(script));
    auto output = run_benchmark_command(program_for_child(setup.python), {absolute_form(script)}, settings);
    if (!output) return fail(std::move(output).error());
    return read_figures(*output, {"PYTHON_SSG_", "Python"});
}

Status<std::string> compare_implementations(const ImplementationFigures& zorv, const ImplementationFigures& python) {
    // Counts are compared before checksums, so two different workloads are reported as such even
    // when their checksums differ as well.
    if (zorv.files != python.files) {
        return fail("File count mismatch: Zorv=" + std::to_string(zorv.files) + " Python=" + std::to_string(python.files) +
                    " (benchmarks must use identical workload)");
    }
    // The checksums are __int128, which std::to_string has no overload for, hence checksum_text in
    // the message.
    if (zorv.checksum != python.checksum) {
        return fail("Checksum mismatch: Zorv=" + checksum_text(zorv.checksum) + " Python=" +
                    checksum_text(python.checksum) + " (outputs are not equivalent)");
    }
    return Unit{};
}

// Usage problems found before any child runs; the status, or 0.
int check_options(const cmd::BenchSsg& options) {
    // A missing script gives status 5 and an unusable number status 2; with both problems the
    // missing script is reported, as it is tested first.
    if (!benchmark_path_exists(options.zorv_script)) {
        std::cerr << "Zorv SSG benchmark script not found: " << options.zorv_script << '\n';
        return 5;
    }
    if (options.compare_python && !benchmark_path_exists(options.python_script)) {
        std::cerr << "Python SSG benchmark script not found: " << options.python_script << '\n';
        return 5;
    }
    if (options.runs == 0) {
        std::cerr << "SSG benchmark runs must be >= 1\n";
        return 2;
    }
    double v = options.variability_warning_threshold, t = options.trend_warning_threshold;
    double m = options.mean_median_drift_warning_threshold, r = options.range_spread_warning_threshold;
    // A NaN threshold passes, since `NaN < 0` is false; the warning checks later count it as 0
    // through effective_threshold.
    if (v < 0 || t < 0 || m < 0 || r < 0) {
        std::cerr << "SSG warning thresholds must be >= 0.0 (got variability=" << display_float(v)
                  << ", trend=" << display_float(t) << ", mean-median=" << display_float(m)
                  << ", range-spread=" << display_float(r) << ")\n";
        return 2;
    }
    return 0;
}

int report_failure(std::string_view prefix, const std::string& message) {
    std::cerr << prefix << message << '\n';
    return 4;
}

}  // namespace

// Tests the script's own directory first and then each parent: for "/w/bench/a" that is
// "/w/bench", "/w" and "/", stopping at the first match.
std::string ssg_workspace_root(const std::string& absolute_script) {
    fs::path dir = fs::path(absolute_script).parent_path();
    // A bare file name has an empty parent path; "." makes the first test look in the working
    // directory.
    if (dir.empty()) dir = ".";
    for (;;) {
        if (benchmark_path_exists((dir / "CMakeLists.txt").string()) || benchmark_path_exists((dir / "tmp").string())) {
            return dir.string();
        }
        fs::path parent = dir.parent_path();
        // The root directory is its own parent, so the equality test ends the walk there; a
        // relative path runs out in an empty parent instead.
        if (parent.empty() || parent == dir) break;
        dir = parent;
    }
    return working_directory();
}

Result<SsgRunMetrics, std::string> run_ssg_once(const SsgRunSetup& setup) {
    // Both scripts are tested before a child starts, so a missing Python script does not first
    // cost a full Zorv build. The command has made the same tests, but this function can be called
    // without it, and it runs again for each warm-up and measured run.
    if (!benchmark_path_exists(setup.zorv_script)) return fail("Zorv SSG benchmark script not found: " + setup.zorv_script);
    if (setup.python_script && !benchmark_path_exists(*setup.python_script)) {
        return fail("Python SSG benchmark script not found: " + *setup.python_script);
    }
    if (!is_valid_utf8(setup.executable)) return fail("Invalid Zorv binary path: " + lossy_utf8_text(setup.executable));
    if (!is_valid_utf8(setup.zorv_script)) return fail("Invalid Zorv script path: " + lossy_utf8_text(setup.zorv_script));
    std::string script = absolute_form(setup.zorv_script);
    // The root comes from the Zorv script alone, and the Python child runs there too, wherever its
    // own script lies.
    std::string root = ssg_workspace_root(script);
    if (setup.tmp_dir && !is_valid_utf8(*setup.tmp_dir)) {
        return fail("Invalid tmp dir path (must be valid UTF-8): " + lossy_utf8_text(*setup.tmp_dir));
    }
    // One settings object serves both children, so they share the working directory, the temporary
    // directory and the profile switch.
    BenchmarkChildSettings settings = child_settings(setup, root);
    // run_bench_ssg_command passes the path of the running program as `executable`, so the build
    // that is measured is the one the user started.
    auto output = run_benchmark_command(setup.executable, {"run", script}, settings);
    if (!output) return fail(std::move(output).error());
    auto zorv = read_figures(*output, {"ZORV_SSG_", "Zorv"});
    if (!zorv) return fail(std::move(zorv).error());
    SsgRunMetrics metrics;
    metrics.zorv_files = zorv->files;
    metrics.zorv_build_ms = zorv->build_ms;
    metrics.zorv_files_per_sec = zorv->files_per_sec;
    metrics.zorv_checksum = zorv->checksum;
    metrics.zorv_stage = zorv->stage;
    // Without a Python script the python fields stay empty, which python_presence later reads as
    // "no comparison" as long as it holds for all runs.
    if (!setup.python_script) return metrics;
    auto python = run_python(setup, settings);
    if (!python) return fail(std::move(python).error());
    // A mismatch fails the whole run before any Python timing is stored, because times for
    // different work or different output say nothing about speed.
    if (auto same = compare_implementations(*zorv, *python); !same) return fail(std::move(same).error());
    metrics.python_build_ms = python->build_ms;
    metrics.python_files_per_sec = python->files_per_sec;
    metrics.python_stage = python->stage;
    return metrics;
}

Result<std::vector<SsgRunMetrics>, std::string> run_ssg_measured_runs(const SsgRunSetup& setup, uint64_t warmup_runs,
                                                                      uint64_t runs) {
    // Warm-up figures are thrown away, but a warm-up that fails still ends the benchmark. Counting
    // from 1 makes the message read "Warmup run 2/3 failed".
    for (uint64_t i = 1; i <= warmup_runs; ++i) {
        auto run = run_ssg_once(setup);
        if (!run) {
            return fail("Warmup run " + std::to_string(i) + "/" + std::to_string(warmup_runs) + " failed: " + run.error());
        }
    }
    std::vector<SsgRunMetrics> measured;
    // The caller gets one record for each requested run or an error; records gathered before a
    // failure are dropped. They must stay in run order, since analyze_ssg_trends compares the
    // first with the last.
    for (uint64_t i = 1; i <= runs; ++i) {
        auto run = run_ssg_once(setup);
        if (!run) return fail("Measured run " + std::to_string(i) + "/" + std::to_string(runs) + " failed: " + run.error());
        measured.push_back(std::move(*run));
    }
    return measured;
}

// Status 6 means the program's own path is unknown, 2 and 5 come from check_options, 4 covers
// failed runs, failed statistics and a missed gate, and 0 is success.
int run_bench_ssg_command(const cmd::BenchSsg& options) {
    auto executable = current_executable();
    if (!executable) {
        std::cerr << "Failed to determine Zorv binary path: " << executable.error() << '\n';
        return 6;
    }
    if (int status = check_options(options); status != 0) return status;
    // std::endl flushes, so the progress line shows before the children start their work. A single
    // measured run gets no such line.
    if (options.warmup_runs != 0) {
        std::cout << "Running SSG benchmark warmups (" << options.warmup_runs << ")..." << std::endl;
    }
    if (options.runs != 1) std::cout << "Running SSG benchmark measured runs (" << options.runs << ")..." << std::endl;
    SsgRunSetup setup{*executable, options.zorv_script, std::nullopt, options.python, options.tmp_dir,
                      options.profile_async};
    if (options.compare_python) setup.python_script = options.python_script;
    auto runs = run_ssg_measured_runs(setup, options.warmup_runs, options.runs);
    if (!runs) return report_failure("SSG benchmark failed: ", runs.error());
    auto aggregate = aggregate_ssg_runs(*runs);
    if (!aggregate) return report_failure("SSG benchmark aggregation failed: ", aggregate.error());
    std::optional<ThroughputGateResult> gate;
    // The gate judges the median, so one slow run does not decide it: builds of 90, 100 and 400 ms
    // are judged as 100 ms and meet a 120 ms target, although their mean is about 197 ms.
    if (options.throughput_gate_ms) {
        auto checked = check_ssg_throughput_gate(aggregate->zorv_build_ms.median, *options.throughput_gate_ms);
        if (!checked) return report_failure("SSG throughput gate validation failed: ", checked.error());
        gate = *checked;
    }
    // Two layers: the Result tells whether the analysis failed, and the optional inside is empty
    // after a single run, which has no trend.
    auto trends = analyze_ssg_trends(*runs);
    if (!trends) return report_failure("SSG benchmark trend analysis failed: ", trends.error());
    SsgWarningThresholds thresholds{options.variability_warning_threshold, options.trend_warning_threshold,
                                    options.mean_median_drift_warning_threshold, options.range_spread_warning_threshold};
    std::string text;
    for (const std::string& line : print_ssg_report(options.warmup_runs, *aggregate, *trends, gate,
                                                    options.profile_async, thresholds)) {
        text += line;
        text += '\n';
    }
    std::cout << text << std::flush;
    // The gate decides the status only after the report has been written and flushed, so a failed
    // gate still leaves the full figures to look at.
    if (gate && !gate->passed) {
        std::cerr << "SSG throughput gate failed: Zorv median build time " << fixed_decimals(gate->observed_ms, 3)
                  << " ms exceeded target " << fixed_decimals(gate->threshold_ms, 3) << " ms\n";
        return 4;
    }
    return 0;
}

}  // namespace zorv
