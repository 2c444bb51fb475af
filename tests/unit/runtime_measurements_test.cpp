// Runtime measurements: the report line, saturating counters and the
// new-file rule. The process-wide activation is exercised end to end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "benchmarks/runtime_measurements.hpp"

namespace zorv {
namespace {

// Fills a snapshot by hand and checks the exact text of the report made from it, then drives the
// counter arithmetic, the calls made while nothing is being measured, and the creation of the
// output file. Nothing here turns measuring on, and the test of inactive calls depends on that.
// The file test runs in a fresh temporary directory and in a fixed order: create, close, then try
// to create again over the file left behind.
TEST(RuntimeMeasurements, ReportKeysCountersAndNulls) {
    MeasurementsSnapshot snapshot;
    snapshot.counters[static_cast<size_t>(RuntimeCounter::SourceParseWallNs)] = 7;
    snapshot.counters[static_cast<size_t>(RuntimeCounter::VmSetupWallNs)] = UINT64_MAX;
    snapshot.wall_ns = 42;
    std::string line = runtime_measurements_json(snapshot, "compile_error");
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(line.find(' '), std::string::npos);
    EXPECT_TRUE(line.starts_with(R"({"counters":{"bytecode_compile_wall_ns":0,"detached_tasks_observed":0,)"));
    EXPECT_NE(line.find(R"("source_parse_wall_ns":7,)"), std::string::npos);
    // The largest counter must come out in full decimal digits, and figures that were not set are
    // written as null instead of being left out.
    EXPECT_NE(line.find(R"("vm_setup_wall_ns":18446744073709551615},"cpu_seconds":null,"outcome":"compile_error",)"
                        R"("process_peak_rss_bytes":null,"runtime":"vm",)"),
              std::string::npos);
    EXPECT_TRUE(line.ends_with(R"("waited_for_detached":false,"wall_ns":42})"
                               "\n"));
    size_t colons = 0;
    // Counter values are plain numbers, so the first closing brace ends the counters object.
    size_t counters_end = line.find('}');
    for (size_t i = 0; i < counters_end; ++i) colons += line[i] == ':';
    EXPECT_EQ(colons, 1 + kRuntimeCounterCount);  // "counters" and each counter

    snapshot.cpu_seconds = 0.25;
    snapshot.peak_rss_bytes = 4096;
    line = runtime_measurements_json(snapshot, "success");
    EXPECT_NE(line.find(R"("cpu_seconds":0.25,"outcome":"success","process_peak_rss_bytes":4096,)"),
              std::string::npos);
}

TEST(RuntimeMeasurements, CountersSaturate) {
    std::atomic<uint64_t> counter{UINT64_MAX - 2};
    measurements_detail::saturating_add(counter, 1);
    EXPECT_EQ(counter.load(), UINT64_MAX - 1);
    // A plain addition would wrap here: UINT64_MAX - 1 plus 5 gives 3.
    measurements_detail::saturating_add(counter, 5);
    EXPECT_EQ(counter.load(), UINT64_MAX);
    measurements_detail::saturating_add(counter, UINT64_MAX);
    EXPECT_EQ(counter.load(), UINT64_MAX);
}

TEST(RuntimeMeasurements, InactiveAddsAreIgnored) {
    ASSERT_FALSE(runtime_measurements_active());
    add_runtime_counter(RuntimeCounter::VmEntries);
    EXPECT_FALSE(phase_start_if_measuring());
    add_phase_elapsed(std::chrono::steady_clock::now());
    // A start that lies in the future counts as 0, where an unsigned difference would be huge.
    EXPECT_EQ(elapsed_ns_since(std::chrono::steady_clock::now() + std::chrono::hours(1)), 0u);
}

TEST(RuntimeMeasurements, FileIsNewAndPrivate) {
    char dir_template[] = "/tmp/zorv-measurements-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    std::string path = std::string(dir_template) + "/m.json";

    auto created = create_measurements_file(path);
    ASSERT_TRUE(created);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::optional<MeasurementsFile> slot = std::move(created).value();
    // Closing empties the slot but leaves the file on disk, which the next creation needs in order
    // to fail.
    close_runtime_measurements(slot);
    EXPECT_FALSE(slot);

    auto again = create_measurements_file(path);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "File exists");
    // The explicit length of 7 keeps the NUL and what follows it; without it the name would end at
    // "m" and be valid.
    auto with_nul = create_measurements_file(std::string("m\0.json", 7));
    ASSERT_FALSE(with_nul);
    EXPECT_EQ(with_nul.error(), "file name contained an unexpected NUL byte");

    ::unlink(path.c_str());
    ::rmdir(dir_template);
}

TEST(RuntimeMeasurements, CounterNames) {
    EXPECT_EQ(runtime_counter_name(RuntimeCounter::SourceParseWallNs), "source_parse_wall_ns");
    EXPECT_EQ(runtime_counter_name(RuntimeCounter::JitTypeGuardFailures), "jit_type_guard_failures");
}

}  // namespace
}  // namespace zorv
