#pragma once
// Judging a developer tool by what it prints for a version argument.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "doctor/check_report.hpp"
#include "workflow_pack/child_runner.hpp"

namespace zorv {

struct ToolProbe {
    std::optional<int64_t> observed_major;
    std::optional<std::string> version_text;
    std::optional<std::string> noisy_line;
    bool available = false;
    bool noisy = false;
};

struct ToolVersionRule {
    int64_t minimum_major = 0;
    bool required = false;
    std::string missing_fix;
    std::string upgrade_fix;
};

inline constexpr uint64_t kProbeTimeoutSeconds = 5;
inline constexpr size_t kProbeMaxBytes = 4096;
inline constexpr size_t kProbeMaxLines = 50;

// `extra_env` is set for the child on top of the inherited environment.
ToolProbe probe_tool(const std::string& program, const std::string& argument, const ChildEnvironment& extra_env = {});
// The probe's reading of a finished run, kept apart for tests.
ToolProbe probe_from_output(const CommandRunOutput& output);

std::optional<std::string> find_version_line(std::string_view text);
std::optional<int64_t> parse_major_version(std::string_view text);

CheckResult tool_version_check(const std::string& id, const std::string& label, const ToolProbe& probe,
                               const ToolVersionRule& rule);
CheckResult tool_presence_check(const std::string& id, const std::string& label, const ToolProbe& probe,
                                bool required, const std::string& missing_fix);

}  // namespace zorv
