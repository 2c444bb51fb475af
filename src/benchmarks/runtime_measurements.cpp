// The measurements of one run: the process-wide counters, the new report
// file and its one-line JSON report.
#include "benchmarks/runtime_measurements.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "builtins/json_escape.hpp"
#include "main/diagnostic_output.hpp"
#include "process/usage.hpp"

namespace zorv {

namespace {

// Keeps one record of counters for the process and turns it into a one-line JSON report.
// start_runtime_measurements creates the report file, then start_runtime_counters publishes the
// record through active_counters, after which adds from other code reach it by way of
// saturating_add. At the end write_runtime_measurements has take_snapshot copy the record,
// runtime_measurements_json format the copy, and write_all and sync_file store it. Each name below
// sits at the index of its RuntimeCounter value, so the enum and this table have to change
// together.
constexpr std::array<std::string_view, kRuntimeCounterCount> kCounterNames = {
    "source_parse_wall_ns",
    "bytecode_compile_wall_ns",
    "vm_setup_wall_ns",
    "vm_entries",
    "vm_inclusive_wall_ns",
    "vm_call_opcodes",
    "vm_return_opcodes",
    "vm_native_call_opcodes",
    "scheduler_rounds",
    "vm_closures_created",
    "vm_capture_cells_created",
    "vm_capture_value_shallow_bytes",
    "vm_generator_states_created",
    "vm_generator_state_drops",
    "vm_generator_state_shallow_bytes",
    "vm_generator_resume_attempts",
    "tasks_admitted",
    "tasks_admission_rejected",
    "tasks_started",
    "task_bodies_exited",
    "task_completions_published",
    "task_cancellations_published",
    "task_queue_wall_ns",
    "detached_tasks_observed",
    "promise_polls",
    "promise_pending_polls",
    "promise_ready_polls",
    "jit_compile_entries",
    "jit_compile_inclusive_wall_ns",
    "jit_cache_lookup_hits",
    "jit_cache_lookup_misses",
    "jit_type_guard_passes",
    "jit_type_guard_failures",
};

// Quantities the report names under "unsupported", so that a reader can tell "not measured" from a
// measured zero.
constexpr std::array<std::string_view, 6> kUnsupported = {
    "total_heap_bytes", "total_value_allocations", "total_value_drops", "retained_capture_graph_bytes",
    "provider_usage",   "provider_cost",
};

// The process-wide record; made once, never freed, since counters may be
// bumped from any thread until the process ends.
struct RuntimeMeasurements {
    // Stays empty when the usage could not be read at the start; the report then gives null for
    // cpu_seconds, even if the later reading works.
    std::optional<double> cpu_at_start;
    std::chrono::steady_clock::time_point started_at;
    // The part other threads reach, through active_counters; the two fields above are filled in
    // before the record is published and only read afterwards.
    RuntimeCounterValues counters{};
};

// Set once under activation_mutex and never reset. The snapshot reads the whole record through
// this pointer, while the adds go through active_counters, which points at its counters alone.
RuntimeMeasurements* active_record = nullptr;
std::mutex activation_mutex;

// The report's counter keys are in ascending byte order of their names.
const std::array<size_t, kRuntimeCounterCount>& counters_in_key_order() {
    // Sorted on the first call and kept; initialization of a function-local static runs once even
    // if threads arrive together.
    static const std::array<size_t, kRuntimeCounterCount> order = [] {
        std::array<size_t, kRuntimeCounterCount> indexes{};
        for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
        // Sorts indexes rather than names, so each one still finds both its name and its value.
        // The order starts 1 (bytecode_compile_wall_ns), 23 (detached_tasks_observed), 29
        // (jit_cache_lookup_hits).
        std::sort(indexes.begin(), indexes.end(),
                  [](size_t a, size_t b) { return kCounterNames[a] < kCounterNames[b]; });
        return indexes;
    }();
    return order;
}

void append_number(std::string& out, uint64_t value) { out += std::to_string(value); }

// Shortest round-trip spelling, which is always a valid JSON number for a
// finite value.
void append_double(std::string& out, double value) {
    char buffer[32];
    // to_chars writes no terminating NUL, so the text is cut at the returned end; on an error
    // nothing is appended.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, error == std::errc{} ? end : buffer);
}

void append_key(std::string& out, std::string_view key) {
    append_json_string(out, key);
    out.push_back(':');
}

std::optional<double> cpu_seconds_between(std::optional<double> start, std::optional<double> now) {
    if (!start || !now) return std::nullopt;
    double spent = *now - *start;
    if (std::isinf(spent)) return std::nullopt;
    if (std::isnan(spent) || spent < 0) return 0.0;
    return spent;
}

// Every byte, retrying interrupted writes; a write that takes nothing is
// an error rather than a loop.
Status<std::string> write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return fail(std::string(std::strerror(errno)));
        if (written == 0) return fail(std::string("failed to write whole buffer"));
        // A write may take only part of the text: if 600 of 1000 bytes were taken, the next round
        // offers the remaining 400.
        text.remove_prefix(static_cast<size_t>(written));
    }
    return Unit{};
}

// Waits until the system reports the data as stored, so that errors which appear only after write
// has accepted the bytes still count as a failed report.
Status<std::string> sync_file(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return fail(std::string(std::strerror(errno)));
    }
    return Unit{};
}

// A report that could not be written whole leaves no file behind: it is
// emptied, and removed while the path still names the file we created.
void discard_partial_report(const MeasurementsFile& file) {
    (void)::ftruncate(file.fd, 0);
    // Device and inode together identify a file. If the path was renamed or replaced during the
    // run the pairs differ, and the file now found there is left alone.
    struct stat opened {}, named {};
    if (::fstat(file.fd, &opened) == 0 && ::stat(file.path.c_str(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
        ::unlink(file.path.c_str());
    }
}

// Reads the counters one by one while other threads may still add to them, so related values can
// be slightly out of step; the report says so with "independent_counters". When the usage cannot
// be read, CPU time and peak memory stay empty.
MeasurementsSnapshot take_snapshot(const RuntimeMeasurements& record) {
    MeasurementsSnapshot snapshot;
    for (size_t i = 0; i < kRuntimeCounterCount; ++i) {
        snapshot.counters[i] = record.counters[i].load(std::memory_order_relaxed);
    }
    auto usage = read_process_usage();
    snapshot.cpu_seconds =
        cpu_seconds_between(record.cpu_at_start, usage ? std::optional<double>(usage->cpu_seconds) : std::nullopt);
    if (usage) snapshot.peak_rss_bytes = usage->peak_rss_bytes;
    snapshot.wall_ns = elapsed_ns_since(record.started_at);
    return snapshot;
}

}  // namespace

namespace measurements_detail {

std::atomic<RuntimeCounterValues*> active_counters{nullptr};

// Sequentially consistent, so concurrent phases never lose an addition and
// every thread sees the additions in one order.
void saturating_add(std::atomic<uint64_t>& counter, uint64_t amount) {
    // Adding zero changes nothing, so the atomic write is skipped.
    if (amount == 0) return;
    uint64_t current = counter.load(std::memory_order_seq_cst);
    uint64_t next;
    do {
        // Comparing against the room left avoids wrapping in the sum: with the counter at
        // UINT64_MAX - 2 and an amount of 5, the result is UINT64_MAX instead of 2. When another
        // thread got in first, the failed exchange reloads `current` and the sum is made again.
        next = current > UINT64_MAX - amount ? UINT64_MAX : current + amount;
    } while (!counter.compare_exchange_weak(current, next, std::memory_order_seq_cst));
}

}  // namespace measurements_detail

std::string_view runtime_counter_name(RuntimeCounter counter) {
    return kCounterNames[static_cast<size_t>(counter)];
}

uint64_t elapsed_ns_since(std::chrono::steady_clock::time_point start) {
    auto now = std::chrono::steady_clock::now();
    // Returning early keeps a negative difference from turning into a huge unsigned number.
    if (now <= start) return 0;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
    return static_cast<uint64_t>(ns);
}

// Takes the optional from phase_start_if_measuring, so a caller can pass it on without checking
// whether a measurement is running.
void add_phase_elapsed(std::optional<std::chrono::steady_clock::time_point> start) {
    if (!start || !runtime_measurements_active()) return;
    add_runtime_counter(RuntimeCounter::BytecodeCompileWallNs, elapsed_ns_since(*start));
}

Result<MeasurementsFile, std::string> create_measurements_file(const std::string& path) {
    // open reads the path only up to the first NUL, so a name with one inside would create a
    // different file from the one asked for.
    if (path.find('\0') != std::string::npos) {
        return fail(std::string("file name contained an unexpected NUL byte"));
    }
    // O_EXCL makes an existing file an error instead of overwriting it, and O_CLOEXEC keeps the
    // descriptor out of programs started during the run. The descriptor stays open until
    // write_runtime_measurements or close_runtime_measurements closes it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail(std::string(std::strerror(errno)));
    return MeasurementsFile{fd, path};
}

std::optional<MeasurementsFile> start_runtime_measurements(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    auto file = create_measurements_file(*path);
    if (!file) exit_with_cli_error("Cannot create measurements: " + file.error(), 5);

    // Comes after the file is created, so the time spent opening it is not part of the measured
    // wall time.
    start_runtime_counters();
    return std::move(file).value();
}

void start_runtime_counters() {
    auto* record = new RuntimeMeasurements();
    record->started_at = std::chrono::steady_clock::now();
    if (auto usage = read_process_usage()) record->cpu_at_start = usage->cpu_seconds;

    // The check and the assignment share the lock, so of two simultaneous activations one finds
    // the record already set and aborts.
    std::lock_guard lock(activation_mutex);
    if (active_record != nullptr) {
        std::fputs("one CLI run per process: runtime measurements already started in this process\n", stderr);
        std::abort();
    }
    active_record = record;
    // The release store pairs with the acquire loads of the readers: a thread that sees the
    // pointer also sees the zeroed counters behind it.
    measurements_detail::active_counters.store(&record->counters, std::memory_order_release);
}

uint64_t runtime_counter_value(RuntimeCounter counter) {
    RuntimeCounterValues* counters = measurements_detail::active_counters.load(std::memory_order_acquire);
    if (counters == nullptr) return 0;
    return (*counters)[static_cast<size_t>(counter)].load(std::memory_order_seq_cst);
}

// Top-level keys are written by hand in ascending order, like the counters, so a new key belongs
// at its sorted place. Values that could not be measured appear as null and their keys remain.
std::string runtime_measurements_json(const MeasurementsSnapshot& snapshot, std::string_view outcome) {
    std::string out;
    out.reserve(1536);
    out += '{';
    append_key(out, "counters");
    out += '{';
    bool first = true;
    for (size_t index : counters_in_key_order()) {
        if (!first) out += ',';
        first = false;
        append_key(out, kCounterNames[index]);
        append_number(out, snapshot.counters[index]);
    }
    out += "},";
    append_key(out, "cpu_seconds");
    if (snapshot.cpu_seconds) append_double(out, *snapshot.cpu_seconds);
    else out += "null";
    out += ',';
    append_key(out, "outcome");
    append_json_string(out, outcome);
    out += ',';
    append_key(out, "process_peak_rss_bytes");
    if (snapshot.peak_rss_bytes) append_number(out, *snapshot.peak_rss_bytes);
    else out += "null";
    // Opens with a comma because the peak memory value above ends without one, and closes with one
    // for the next key.
    out += R"(,"runtime":"vm","runtime_version":"1.8.2","schema":"zorv.runtime-measurements/v1",)";
    out += R"("scope":"process","snapshot_consistency":"independent_counters","unsupported":[)";
    for (size_t i = 0; i < kUnsupported.size(); ++i) {
        if (i > 0) out += ',';
        append_json_string(out, kUnsupported[i]);
    }
    out += R"(],"waited_for_detached":false,)";
    append_key(out, "wall_ns");
    append_number(out, snapshot.wall_ns);
    out += "}\n";
    return out;
}

void write_runtime_measurements(std::optional<MeasurementsFile>& slot, std::string_view outcome) {
    if (!slot) return;
    MeasurementsFile file = std::move(*slot);
    // Emptied before anything can fail, so a second call with the same slot does nothing and the
    // descriptor has one owner.
    slot.reset();
    MeasurementsSnapshot snapshot;
    // Without an activated record the report is still written, with zero counters and null for CPU
    // time and peak memory.
    if (active_record != nullptr) snapshot = take_snapshot(*active_record);
    std::string text = runtime_measurements_json(snapshot, outcome);

    Status<std::string> written = write_all(file.fd, text);
    if (written) written = sync_file(file.fd);
    // Runs before the close, since it needs the open descriptor to empty the file and to compare
    // it with the path.
    if (!written) discard_partial_report(file);
    ::close(file.fd);
    // Exits only after the partial file has been dealt with and the descriptor closed.
    if (!written) exit_with_cli_error("Cannot write measurements: " + written.error(), 5);
}

// Leaves the created file in place, empty; only the descriptor is released.
void close_runtime_measurements(std::optional<MeasurementsFile>& slot) {
    if (!slot) return;
    ::close(slot->fd);
    slot.reset();
}

}  // namespace zorv
