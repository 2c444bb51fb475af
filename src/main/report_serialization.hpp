#pragma once
// The tooling reports written as pretty JSON: the docgen result, its gap
// list and the golden-path stage results. Members keep their record order;
// the layout is the two-space one shared by every pretty report.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docgen/records.hpp"
#include "support/result.hpp"
#include "support/text_drain.hpp"

namespace zorv {

struct DocgenCacheStats {
    uint64_t hits = 0;
    uint64_t misses = 0;
};

// Keyed counts, walked in ascending byte order of their keys.
using CountMap = std::map<std::string, uint64_t>;

struct DocgenSummary {
    std::string schema_version;
    uint64_t item_count = 0;
    uint64_t project_symbol_count = 0;
    uint64_t builtin_symbol_count = 0;
    CountMap symbol_kind_counts;
    uint64_t diagnostics_count = 0;
    uint64_t undocumented_count = 0;
    uint64_t broken_link_count = 0;
    uint64_t warning_count = 0;
    std::map<std::string, AdapterHealth> adapter_health;
    DocgenCacheStats cache_stats;
    CountMap discovery_limits;
    CountMap discovery_skip_counts;
    CountMap link_validation_skip_counts;
    uint64_t gate_failures_count = 0;
    bool gate_failed = false;
    std::vector<std::string> languages;
};

struct DocgenCommandResult {
    std::string command;
    std::string file;
    std::string output_dir;
    std::string module_doc_path;
    std::optional<std::string> builtin_doc_path;
    uint64_t item_count = 0;
    uint64_t project_symbol_count = 0;
    uint64_t builtin_symbol_count = 0;
    CountMap symbol_kind_counts;
    std::vector<std::string> languages;
    std::string project_json_path;
    std::string gaps_json_path;
    std::string capabilities_json_path;
    std::optional<std::string> ai_tasks_path;
    uint64_t diagnostics_count = 0;
    uint64_t undocumented_count = 0;
    uint64_t broken_link_count = 0;
    uint64_t warning_count = 0;
    std::map<std::string, AdapterHealth> adapter_health;
    DocgenCacheStats cache_stats;
    CountMap discovery_limits;
    CountMap discovery_skip_counts;
    CountMap link_validation_skip_counts;
    std::vector<std::string> gate_failures;
    DocgenSummary summary;
};

enum class GoldenPathStageStatus : uint8_t { Passed, Failed, Blocked };
std::string_view golden_path_stage_status_name(GoldenPathStageStatus status);

struct GoldenPathStageResult {
    std::string id;
    GoldenPathStageStatus status = GoldenPathStageStatus::Passed;
    std::string evidence;
    std::optional<std::string> command;
    std::optional<std::string> working_directory;
    unsigned __int128 duration_ms = 0;
    std::optional<int32_t> exit_code;
    bool timed_out = false;
    std::optional<std::string> reason;
    std::vector<std::string> artifacts;
};

// Whole documents, without a trailing line end.
std::string docgen_command_result_to_json(const DocgenCommandResult& result);
// Fails with "path contains invalid UTF-8 characters" for a source_path
// that is not UTF-8; nothing is returned then.
Result<std::string, std::string> doc_gaps_to_json(const std::vector<DocGap>& gaps);
std::string golden_path_stage_to_json(const GoldenPathStageResult& stage);

// The same forms appended at nesting `level`, for reports that embed them
// (the docgen index's `gaps`, the golden-path report's `stages`). With a
// drain, `out` is offered to it before each entry.
Status<std::string> append_doc_gaps_json(std::string& out, const std::vector<DocGap>& gaps, int level,
                                         TextDrain* drain = nullptr);
void append_golden_path_stage_json(std::string& out, const GoldenPathStageResult& stage, int level);

}  // namespace zorv
