// The profile command: the run, the report's two renderings and the
// flame-graph lines.
#include "benchmarks/profile.hpp"

#include <algorithm>
#include <cstdio>

#include "benchmarks/decimal_text.hpp"
#include "benchmarks/report_output.hpp"
#include "benchmarks/runtime_measurements.hpp"
#include "builtins/strings.hpp"
#include "errors/sgr_writer.hpp"
#include "files/plain_io.hpp"
#include "interpreter/call_profiler.hpp"
#include "interpreter/mod.hpp"
#include "interpreter/native_functions/database/rollback.hpp"
#include "main/run_command.hpp"
#include "main/source_loading.hpp"
#include "process/usage.hpp"
#include "support/allocation_counts.hpp"

namespace zorv {

namespace {

using std::chrono::nanoseconds;

// Right-aligns the number: 12.5 at width 5 with one decimal becomes " 12.5". The width must not be
// negative, as the cast would make it huge.
std::string padded_fixed(double value, int width, int decimals) {
    return string_pad_left(fixed_decimals(value, decimals), static_cast<uint64_t>(width), " ");
}

double seconds(nanoseconds time) { return static_cast<double>(time.count()) / 1e9; }

// The report's MB is 2^20 bytes, so 3145728 bytes print as 3.00.
double megabytes(uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

// Percent of the first count in both; 0.0 when both are zero.
double rate(uint64_t part, uint64_t other) {
    // Added as doubles, so two large counters cannot wrap. 90 against 10 gives 90.0.
    double whole = static_cast<double>(part) + static_cast<double>(other);
    return whole == 0 ? 0.0 : static_cast<double>(part) / whole * 100.0;
}

// Builds the report text; styles go around their own pieces only.
struct ReportText {
    bool styled = false;
    std::string out;

    // Styles enter the text through here alone; the other members append plain text to `out`
    // themselves.
    void piece(std::string_view codes, std::string_view text) { sgr::append_painted_if(out, styled, codes, text); }
    void line(std::string_view text) {
        out += text;
        out += '\n';
    }
    // Starts with an empty line, which sets each section apart from the one before it.
    void title(std::string_view text) {
        out += '\n';
        piece(sgr::bold_yellow, text);
        out += '\n';
    }
    void marker() {
        if (styled) piece(sgr::yellow, "⚠️");
        else out += "WARN";
    }
    // Paints "Top" alone; `rest` brings its own leading space.
    void top_heading(std::string_view rest) {
        out += "\n  ";
        piece(sgr::bold, "Top");
        out += rest;
        out += '\n';
    }
};

void render_cpu(ReportText& report, const ProfileData& data) {
    report.title("CPU Profile:");
    report.line("  Total Time: " + fixed_decimals(seconds(data.total_time), 3) + "s");
    report.line("  Samples: " + std::to_string(data.samples));
    // Already sorted and cut to ten, so the loop only numbers the entries. A run that called no
    // script function ends the section here.
    std::vector<HotFunction> hot = top_hot_functions(data);
    if (hot.empty()) return;
    report.top_heading(" Hot Functions:");
    for (size_t i = 0; i < hot.size(); ++i) {
        // Cut to 30 characters and then padded to 30, so long and short names leave the time
        // column in the same place.
        std::string name = string_pad_right(string_substring(hot[i].name, 0, 30), 30, " ");
        // Ranks count from 1. A function with 1.25 s of a 5 s run shows "   1.250s ( 25.0%)".
        report.line("    " + std::to_string(i + 1) + ". " + name + " " + padded_fixed(seconds(hot[i].time), 8, 3) +
                    "s (" + padded_fixed(hot[i].share, 5, 1) + "%)");
    }
}

void render_memory(ReportText& report, const ProfileData& data) {
    report.title("Memory Profile:");
    report.line("  Peak Memory: " + fixed_decimals(megabytes(data.peak_memory_bytes), 2) + " MB");
    report.line("  Current Memory: " + fixed_decimals(megabytes(data.current_memory_bytes), 2) + " MB");
    report.line("  Total Allocations: " + std::to_string(data.total_allocations));
    report.line("  Total Deallocations: " + std::to_string(data.total_deallocations));
    // Tested before subtracting, since the counts are unsigned. 120 allocations and 100
    // deallocations report 20 leaked objects; equal counts or more deallocations report none.
    if (data.total_allocations > data.total_deallocations) {
        report.out += "  ";
        report.marker();
        report.line(" Leaked Objects: " + std::to_string(data.total_allocations - data.total_deallocations));
    }
    std::vector<AllocationSite> sites = collect_profile_entries(data.allocation_sites);
    // No recorded site means no heading either.
    if (sites.empty()) return;
    report.top_heading(" Allocation Hotspots:");
    for (size_t i = 0; i < sites.size(); ++i) {
        report.line("    " + std::to_string(i + 1) + ". " + string_pad_right(sites[i].name, 40, " ") + " " +
                    string_pad_left(std::to_string(sites[i].count), 6, " ") + " allocs");
    }
}

void render_jit(ReportText& report, const ProfileData& data) {
    report.title("JIT Statistics:");
    // Without a compilation the figures below would be zeros that say nothing, so one line
    // replaces them.
    if (!data.jit_active) {
        report.line("  JIT not active in this run");
        return;
    }
    report.line("  Functions Compiled: " + std::to_string(data.functions_compiled));
    report.line("  Recompilations: " + std::to_string(data.recompilations));
    report.line("  Total Compile Time: " + fixed_decimals(seconds(data.total_compile_time), 3) + "s");
    report.line("  Cache Hit Rate: " + fixed_decimals(rate(data.cache_hits, data.cache_misses), 1) + "%");
    double success = rate(data.guard_successes, data.guard_failures);
    report.line("  Guard Success Rate: " + fixed_decimals(success, 1) + "%");
    // The complement of the success rate: 90 passes and 10 failures give 10.0 and the warning, 96
    // and 4 give 4.0 and none.
    double failure = 100.0 - success;
    // The count is tested as well because with no guards run at all the success rate is 0.0, which
    // would make the failure rate 100 and raise a false warning.
    if (data.guard_failures == 0 || !(failure > 5.0)) return;
    report.out += "  ";
    report.marker();
    report.line(" High guard failure rate: " + fixed_decimals(failure, 1) + "%");
    report.line("     Consider adjusting specialization thresholds");
}

// Current and peak resident set; a figure the system will not give stays 0.
// The peak is read last and is never below the current figure.
void record_process_memory(ProfileData& data) {
    if (auto resident = read_resident_bytes()) data.current_memory_bytes = *resident;
    if (auto usage = read_process_usage()) data.peak_memory_bytes = usage->peak_rss_bytes;
    // The two figures come from separate readings and either may be absent. If only the current
    // one was read, it serves as the peak too.
    data.peak_memory_bytes = std::max(data.peak_memory_bytes, data.current_memory_bytes);
}

// What the JIT's counters saw; only a compilation makes it active.
void record_jit_counters(ProfileData& data) {
    data.functions_compiled = runtime_counter_value(RuntimeCounter::JitCompileEntries);
    // Follows from the count just stored, so that line must stay first.
    data.jit_active = data.functions_compiled > 0;
    data.total_compile_time = nanoseconds(runtime_counter_value(RuntimeCounter::JitCompileInclusiveWallNs));
    data.cache_hits = runtime_counter_value(RuntimeCounter::JitCacheLookupHits);
    data.cache_misses = runtime_counter_value(RuntimeCounter::JitCacheLookupMisses);
    data.guard_successes = runtime_counter_value(RuntimeCounter::JitTypeGuardPasses);
    data.guard_failures = runtime_counter_value(RuntimeCounter::JitTypeGuardFailures);
}

// Created or truncated, then the whole text; the system's error text.
Status<std::string> write_flamegraph(const std::string& path, std::string_view text) {
    Status<int> written = write_plain_file(path, text_bytes(text));
    if (!written) return fail(io_error_text(written.error()));
    return Unit{};
}

}  // namespace

// Copies the map into a list, works out each share of the whole run, then sorts and cuts.
std::vector<HotFunction> top_hot_functions(const ProfileData& data) {
    std::vector<HotFunction> hot;
    double total = static_cast<double>(data.total_time.count());
    for (const auto& [name, time] : data.function_times) {
        // A zero total would divide by zero, so the share is then 0. 250 ms of a 1 s run is 25.0.
        double share = total == 0 ? 0.0 : static_cast<double>(time.count()) / total * 100.0;
        hot.push_back(HotFunction{name, time, share});
    }
    // Entries with equal times keep the order the unordered map gave them, which is not a fixed
    // one.
    std::stable_sort(hot.begin(), hot.end(), [](const HotFunction& a, const HotFunction& b) { return a.time > b.time; });
    // Cut only after sorting; before it, arbitrary entries would be lost instead of the shortest.
    if (hot.size() > 10) hot.resize(10);
    return hot;
}

// The same steps as for the hot functions: copy, sort by count, then cut to five.
std::vector<AllocationSite> collect_profile_entries(const std::unordered_map<std::string, uint64_t>& sites) {
    std::vector<AllocationSite> entries;
    for (const auto& [name, count] : sites) entries.push_back(AllocationSite{name, count});
    std::stable_sort(entries.begin(), entries.end(),
                     [](const AllocationSite& a, const AllocationSite& b) { return a.count > b.count; });
    if (entries.size() > 5) entries.resize(5);
    return entries;
}

std::string render_profile_report(const ProfileData& data, bool styled) {
    ReportText report{styled, {}};
    report.out += '\n';
    report.piece(sgr::bold_cyan, "=== Performance Profile Report ===");
    report.out += '\n';
    // Each section appears only if its option is set, and always in this order.
    if (data.options.cpu) render_cpu(report, data);
    if (data.options.memory) render_memory(report, data);
    if (data.options.jit) render_jit(report, data);
    report.out += '\n';
    report.piece(sgr::bold_cyan, std::string(35, '='));
    report.out += '\n';
    // A member of a local is not moved on return by itself; without std::move the whole text would
    // be copied.
    return std::move(report.out);
}

std::string render_profile_report_plain(const ProfileData& data) { return render_profile_report(data, false); }

void print_profile_report(const ProfileData& data) {
    bool styled = !sgr::no_color_set() && sgr::colour_on();
    write_report(styled ? render_profile_report(data, true) : render_profile_report_plain(data));
}

std::string format_duration_map_lines(const std::unordered_map<std::string, nanoseconds>& times) {
    // The views point into the keys of `times`, which outlives this list, so no name is copied for
    // the sort.
    std::vector<std::pair<std::string_view, nanoseconds>> entries(times.begin(), times.end());
    // Map keys are unique, so the names alone settle the order and the same data always gives the
    // same text.
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const auto& [name, time] : entries) {
        // The separator goes before every entry but the first, which leaves no newline at the end.
        // Entries "a;b" of 1500 and "a" of 200 give "a 200", then "a;b 1500".
        if (!out.empty()) out += '\n';
        out += name;
        out += ' ';
        out += std::to_string(time.count() <= 0 ? 0 : time.count());
    }
    return out;
}

int run_profile_command(const std::string& file, ProfileOptions options, const std::optional<std::string>& flamegraph) {
    std::string source = read_source_file(file);
    std::string path_text = path_to_text(file);
    ProfileData data;
    // Taken after the file is read but before it is parsed, so the total time includes parsing.
    data.start = std::chrono::steady_clock::now();
    data.options = options;
    StmtList statements = parse_source_or_exit(source, path_text);

    // Started after parsing and read by record_jit_counters once the run is over.
    start_runtime_counters();
    // Declared outside the block below because the interpreter keeps a pointer to it, and its
    // figures are read after the interpreter is gone.
    CallProfiler calls;
    std::optional<ErrorReport> failure;
    // Counted until the interpreter is gone, so what it let go is no leak.
    start_counting_allocations();
    {
        Interpreter interpreter(CapabilityFlags::all_granted());
        interpreter.profiler = &calls;
        interpreter.set_source(path_text, source);
        interpreter.run_program(statements);
        // Read straight after the run, so the memory readings and the rollback are not part of the
        // measured time.
        auto elapsed = std::chrono::steady_clock::now() - data.start;
        data.total_time = std::max(std::chrono::duration_cast<nanoseconds>(elapsed), nanoseconds{0});
        // Read while the interpreter still lives, so the current figure includes what the script
        // holds.
        record_process_memory(data);
        rollback_open_database_transactions(interpreter.environment);
        // Fetched before the block destroys the interpreter, but kept back until the report is
        // out.
        failure = pending_error_report(interpreter);
    }
    // Stopped before the profiler's tables are copied and the report is built, so their
    // allocations are not counted as the script's.
    AllocationCounts counts = stop_counting_allocations();
    data.total_allocations = counts.allocations;
    data.total_deallocations = counts.deallocations;
    // The "Samples" line shows the profiler's count of entries; no timer takes samples.
    data.samples = calls.entries();
    data.function_times = calls.function_times();
    data.folded_stacks = calls.folded_stacks();
    record_jit_counters(data);

    print_profile_report(data);
    write_report("\nTotal execution time: " + fixed_decimals(seconds(data.total_time), 3) + "s\n");
    if (flamegraph) {
        // Takes the folded stacks, not function_times, as a flame graph needs the call paths.
        auto written = write_flamegraph(*flamegraph, format_duration_map_lines(data.folded_stacks));
        if (!written) {
            write_report_error("Failed to write flamegraph data '" + path_to_text(*flamegraph) + "': " + written.error() +
                               "\n");
            // This return comes before the script's own failure is reported, so when both happen
            // status 5 wins.
            return 5;
        }
        write_report("\nFlamegraph data written to: " + path_to_text(*flamegraph) + "\n");
        write_report("Generate SVG with: flamegraph.pl " + path_to_text(*flamegraph) + " > flamegraph.svg\n");
    }
    // A failed script keeps its report, then fails the way an interpreted run does.
    if (failure) report_runtime_error(*failure, false);
    std::fflush(stdout);
    return 0;
}

}  // namespace zorv
