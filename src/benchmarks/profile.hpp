#pragma once
// `zorv profile`: one interpreted run of a script, measured, then the report
// with its optional CPU, memory and JIT sections and the flame-graph data.
// The interpreter times each script function's entry and exit; memory comes
// from the process and the allocation counts, the JIT figures from the
// runtime counters. Allocation sites are never recorded.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zorv {

struct ProfileOptions {
    bool cpu = false;
    bool memory = false;
    bool jit = false;
};

struct ProfileData {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ProfileOptions options;
    std::unordered_map<std::string, uint64_t> allocation_sites;
    uint64_t peak_memory_bytes = 0;
    uint64_t current_memory_bytes = 0;
    uint64_t total_allocations = 0;
    uint64_t total_deallocations = 0;
    std::unordered_map<std::string, std::chrono::nanoseconds> function_times;
    uint64_t samples = 0;
    std::chrono::nanoseconds total_time{0};
    uint64_t functions_compiled = 0;
    uint64_t recompilations = 0;
    uint64_t cache_hits = 0;
    uint64_t cache_misses = 0;
    uint64_t guard_successes = 0;
    uint64_t guard_failures = 0;
    std::chrono::nanoseconds total_compile_time{0};
    // Whether the JIT compiled anything; without it the JIT section says so.
    bool jit_active = false;
    // Self time by call path "outer;inner" (the flame-graph data).
    std::unordered_map<std::string, std::chrono::nanoseconds> folded_stacks;
};

struct HotFunction {
    std::string name;
    std::chrono::nanoseconds time{0};
    double share = 0;  // percent of total_time
};

struct AllocationSite {
    std::string name;
    uint64_t count = 0;
};

// The ten longest functions, longest first.
std::vector<HotFunction> top_hot_functions(const ProfileData& data);
// The five sites with the most allocations, most first.
std::vector<AllocationSite> collect_profile_entries(const std::unordered_map<std::string, uint64_t>& sites);

// The report; `styled` adds the terminal styles and the emoji marker.
std::string render_profile_report(const ProfileData& data, bool styled);
std::string render_profile_report_plain(const ProfileData& data);
// Styled unless NO_COLOR is present (or the colour rule turns styles off).
void print_profile_report(const ProfileData& data);

// One "name nanoseconds" line per entry in name order, joined by "\n", no
// final one: given the folded stacks, the input of flame-graph tools.
std::string format_duration_map_lines(const std::unordered_map<std::string, std::chrono::nanoseconds>& times);

// The whole command; answers its exit status. Read, lexical and parse
// failures end the process with their own status.
int run_profile_command(const std::string& file, ProfileOptions options, const std::optional<std::string>& flamegraph);

}  // namespace zorv
