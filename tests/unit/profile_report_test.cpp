// The profile report's renderings and the flame-graph lines, on hand-made
// data: also the forms of data the command itself never records.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "benchmarks/profile.hpp"

namespace zorv {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

const std::string kHeader = "\n=== Performance Profile Report ===\n";
// The footer is a ruler of 35 equals signs and comes last even when all sections are off.
const std::string kFooter = "\n" + std::string(35, '=') + "\n";

ProfileData with_sections(bool cpu, bool memory, bool jit) {
    ProfileData data;
    data.options = ProfileOptions{cpu, memory, jit};
    // 1,234,567,890 ns is shown with three decimals, so it rounds up to 1.235s.
    data.total_time = nanoseconds(1'234'567'890);
    return data;
}

// Removes colour and style sequences (ESC, [, digits or semicolons, m), so that styled text can be
// compared with the plain rendering.
std::string without_escapes(const std::string& text) { return std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), ""); }

TEST(ProfileReport, SectionsOffAndOn) {
    EXPECT_EQ(render_profile_report_plain(with_sections(false, false, false)), kHeader + kFooter);
    ProfileData all = with_sections(true, true, true);
    std::string expected = kHeader +
                           "\nCPU Profile:\n  Total Time: 1.235s\n  Samples: 0\n"
                           "\nMemory Profile:\n  Peak Memory: 0.00 MB\n  Current Memory: 0.00 MB\n"
                           "  Total Allocations: 0\n  Total Deallocations: 0\n"
                           "\nJIT Statistics:\n  JIT not active in this run\n" + kFooter;
    EXPECT_EQ(render_profile_report_plain(all), expected);
    std::string styled = render_profile_report(all, true);
    // Without this check the next one would also pass for a renderer that ignored the styling
    // flag.
    EXPECT_NE(styled, expected);
    EXPECT_EQ(without_escapes(styled), expected);
    EXPECT_EQ(render_profile_report_plain(with_sections(false, false, true)).find("CPU"), std::string::npos);
    // An active JIT that compiled in no time still shows its figures.
    all.jit_active = true;
    // With no lookups and no guards recorded both rates would be 0 divided by 0; they are shown as
    // 0.0%.
    EXPECT_NE(render_profile_report_plain(all).find("\nJIT Statistics:\n  Functions Compiled: 0\n  Recompilations: 0\n"
                                                    "  Total Compile Time: 0.000s\n  Cache Hit Rate: 0.0%\n"
                                                    "  Guard Success Rate: 0.0%\n"),
              std::string::npos);
}

TEST(ProfileReport, RecordedDataForms) {
    ProfileData data = with_sections(true, true, true);
    data.total_time = seconds(2);
    // The extra 2,500 ns vanish in the three decimals, and 1 s of the 2 s total gives 50.0%. The
    // name is cut to its first 30 characters, which keeps the time column in line with that of
    // "short".
    data.function_times["a_function_with_a_very_long_name_indeed"] = seconds(1) + nanoseconds(2'500);
    data.function_times["short"] = nanoseconds(500'000'000);
    data.allocation_sites["site"] = 12;
    // 3,670,016 bytes print as 3.50 MB, so the report counts 1,048,576 bytes to the MB.
    data.peak_memory_bytes = 3 * 1048576 + 524288;
    // 10 allocations less 7 deallocations give the 3 leaked objects of the warning line.
    data.total_allocations = 10;
    data.total_deallocations = 7;
    // The hit rate is hits over all lookups, 3 / (3 + 1) = 75.0%. The guard rate is worked out the
    // same way, 80 / (80 + 20) = 80.0%, and the remaining 20.0% is high enough for the warning.
    data.cache_hits = 3;
    data.cache_misses = 1;
    data.guard_successes = 80;
    data.guard_failures = 20;
    data.jit_active = true;
    std::string plain = render_profile_report_plain(data);
    EXPECT_NE(plain.find("\n  Top Hot Functions:\n"
                         "    1. a_function_with_a_very_long_na    1.000s ( 50.0%)\n"
                         "    2. short                             0.500s ( 25.0%)\n"),
              std::string::npos)
        << plain;
    EXPECT_NE(plain.find("  Peak Memory: 3.50 MB\n"), std::string::npos);
    EXPECT_NE(plain.find("  Total Deallocations: 7\n  WARN Leaked Objects: 3\n\n  Top Allocation Hotspots:\n"
                         "    1. site                                         12 allocs\n"),
              std::string::npos)
        << plain;
    EXPECT_NE(plain.find("  Cache Hit Rate: 75.0%\n  Guard Success Rate: 80.0%\n"
                         "  WARN High guard failure rate: 20.0%\n     Consider adjusting specialization thresholds\n"),
              std::string::npos)
        << plain;
    std::string styled = render_profile_report(data, true);
    // Styled output has a coloured sign where plain output has the word WARN. Stripping the
    // escapes therefore gives back the plain text only for a report without warnings, as in
    // SectionsOffAndOn.
    EXPECT_NE(styled.find("\x1b[33m⚠️\x1b[0m Leaked Objects: 3"), std::string::npos);
    EXPECT_NE(styled.find("  \x1b[1mTop\x1b[0m Hot Functions:"), std::string::npos);

    // One failure in 100 guards is 1.0%, which must not raise the warning that 20.0% did.
    data.guard_successes = 99;
    data.guard_failures = 1;
    EXPECT_EQ(render_profile_report_plain(data).find("High guard failure rate"), std::string::npos);
}

TEST(ProfileReport, FlameGraphLines) {
    std::unordered_map<std::string, nanoseconds> times;
    EXPECT_EQ(format_duration_map_lines(times), "");
    times["main"] = seconds(1) + nanoseconds(2'500);
    // Flame-graph lines carry whole nanoseconds, so the 2,500 ns that the report rounds away are
    // kept here.
    EXPECT_EQ(format_duration_map_lines(times), "main 1000002500");
    times["other"] = nanoseconds(999);
    times["main;inner"] = nanoseconds(7);
    // A negative duration is written as 0. The map has no fixed order, so the lines must be sorted
    // by name for a stable result: "main" comes before "main;inner", and no newline follows the
    // last line.
    times["a"] = nanoseconds(-3);
    EXPECT_EQ(format_duration_map_lines(times), "a 0\nmain 1000002500\nmain;inner 7\nother 999");
}

}  // namespace
}  // namespace zorv
