#pragma once
// The one report every check-producing command prints: the built-in doctor,
// workflow-pack commands and doctor profiles, and the agent-project doctor.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/json_value.hpp"
#include "support/result.hpp"

namespace zorv {

// The value order is fixed: the renderers' tables are indexed by it.
enum class CheckStatus : uint8_t { Pass, Warn, Fail, Skip, Info };

enum class CheckSeverity : uint8_t { Info, Low, Medium, High, Critical };

// "pass", "warn", "fail", "skip", "info".
std::string_view check_status_text(CheckStatus status);
// "info", "low", "medium", "high", "critical".
std::string_view check_severity_text(CheckSeverity severity);

struct CheckResult {
    std::string id;
    std::string label;
    CheckStatus status = CheckStatus::Info;
    CheckSeverity severity = CheckSeverity::Info;
    std::optional<std::string> observed;
    std::optional<std::string> expected;
    std::optional<std::string> message;
    std::optional<std::string> suggested_fix;
    std::optional<std::string> reason;
    std::optional<std::string> category;
    std::optional<int64_t> observed_major;
    std::optional<int64_t> minimum_major;
};

struct CheckSummary {
    uint64_t pass = 0;
    uint64_t warn = 0;
    uint64_t fail = 0;
    uint64_t skip = 0;
    uint64_t info = 0;
};

struct DoctorReport {
    std::optional<std::string> tool;
    std::string pack;
    std::string namespace_name;  // the JSON key is "namespace"
    std::string command;
    std::optional<std::string> profile;
    std::optional<std::string> schema_version;
    std::optional<std::string> cwd;
    std::string status;  // free text when read from a pack command
    CheckSummary summary;
    std::vector<CheckResult> checks;
    std::optional<std::vector<std::string>> recommended_next_actions;
    std::optional<std::string> readiness;
    std::optional<bool> production_send_enabled;
    std::optional<JsonValue> profile_data;

    // Counts the checks and derives the overall status; other optional
    // fields stay absent for the caller to fill.
    static DoctorReport from_checks(std::string pack, std::string namespace_name, std::string command,
                                    std::vector<CheckResult> checks);

    // Writes the built-in doctor's identity over the report's own.
    void set_builtin_identity(const std::string& profile_name);
};

// Pretty JSON, two-space indent, no trailing line end.
Result<std::string, std::string> doctor_report_to_json_pretty(const DoctorReport& report);

// Reads a report printed by a pack command; the first error as text.
Result<DoctorReport, std::string> parse_doctor_report(std::string_view text);

// True when a printed report must end the command with exit status 1.
inline bool report_failed(const DoctorReport& report) { return report.status == "fail"; }

}  // namespace zorv
