// Tool probes: start a tool with its version argument, read the version,
// its major number and any warning-like line, and judge the outcome.
#include "doctor/tool_probes.hpp"

#include <charconv>
#include <vector>

#include "builtins/strings.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Runs a developer tool, reads what it printed and turns the reading into a check result. A run
// becomes a ToolProbe in probe_from_output, which needs no process of its own, and
// tool_version_check or tool_presence_check then judges that probe. The two judges differ in that
// only the first compares the major number with a minimum. Both treat an unavailable tool as a
// warning when it is required and as information when it is optional. Nothing is shared between
// calls, so probes and checks can be made in any order once the probe exists.
constexpr size_t kNoisyLineChars = 180;

// Changes only the bytes A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched and the length stays the same.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Trimmed, non-empty lines in order.
std::vector<std::string_view> kept_lines(std::string_view text) {
    // The list holds views, not copies, so the text behind `text` must outlive it; callers that
    // return a line copy it into a string first.
    std::vector<std::string_view> lines;
    for (auto line : string_split(text, "\n")) {
        auto trimmed = string_trim(line);
        if (!trimmed.empty()) lines.push_back(trimmed);
    }
    return lines;
}

std::optional<std::string> first_line(std::string_view text) {
    auto lines = kept_lines(text);
    if (lines.empty()) return std::nullopt;
    return std::string(lines.front());
}

// The first `count` characters, never splitting a UTF-8 sequence.
std::string first_chars(std::string_view text, size_t count) {
    size_t i = 0;
    for (size_t n = 0; n < count && i < text.size(); ++n) {
        // A length of 0 is counted as one byte, since otherwise `i` would stand still on such a
        // byte. With a count of 1, a text starting with a two-byte character gives both bytes, not
        // half of it.
        size_t length = utf8_sequence_length(text, i);
        i += length == 0 ? 1 : length;
    }
    return std::string(text.substr(0, i));
}

// The earliest line with any keyword wins, whatever the keyword's place in the list. Matching is
// by substring on a lower-cased copy, so keywords must be written in lower case: "Warnings found"
// matches "warning", while "error" without its colon matches nothing.
std::optional<std::string> find_noisy_line(std::string_view combined) {
    static constexpr std::string_view keywords[] = {"deprecated", "deprecation", "error:",
                                                    "fatal",      "notice:",     "warning"};
    for (auto line : kept_lines(combined)) {
        std::string lower = ascii_lower(line);
        for (auto keyword : keywords) {
            // The cut is taken from the line as printed, not from the lower-cased copy used for
            // matching.
            if (lower.find(keyword) != std::string::npos) return first_chars(line, kNoisyLineChars);
        }
    }
    return std::nullopt;
}

// Status, severity and the remaining fields keep their defaults here; the two judging functions
// fill them in.
CheckResult environment_check(const std::string& id, const std::string& label) {
    CheckResult check;
    check.id = id;
    check.label = label;
    check.category = "environment";
    return check;
}

}  // namespace

// A failed start or a time-out means the tool is not there.
ToolProbe probe_tool(const std::string& program, const std::string& argument, const ChildEnvironment& extra_env) {
    auto run = run_process_with_timeout(program, {argument}, kProbeTimeoutSeconds, kProbeMaxBytes, kProbeMaxLines,
                                       extra_env);
    // The default probe has `available` false, which sends both judging functions to their
    // "missing" branches.
    if (!run) return ToolProbe{};
    return probe_from_output(*run);
}

ToolProbe probe_from_output(const CommandRunOutput& output) {
    ToolProbe probe;
    // Any exit code counts, even a non-zero one: a tool that rejects the argument and exits with 2
    // has still shown that it can be started.
    probe.available = output.success || output.exit_code.has_value();
    // The newline keeps the last line of stdout from running into the first line of stderr, which
    // could join two numbers or hide a line start.
    std::string combined = output.stdout + "\n" + output.stderr;
    // The order sets the preference: a version-like line from stdout, then one from stderr, and
    // only then the first non-empty line of either. A banner on stdout therefore does not hide a
    // version line on stderr.
    probe.version_text = find_version_line(output.stdout);
    if (!probe.version_text) probe.version_text = find_version_line(output.stderr);
    if (!probe.version_text) probe.version_text = first_line(output.stdout);
    if (!probe.version_text) probe.version_text = first_line(output.stderr);
    if (probe.version_text) probe.observed_major = parse_major_version(*probe.version_text);
    // Reached when the chosen line gives no number. For "version unknown" followed by "build 12",
    // the line has no digits and the whole output yields 12.
    if (!probe.observed_major) probe.observed_major = parse_major_version(combined);
    probe.noisy_line = find_noisy_line(combined);
    // Keeps the rule the judging functions lean on: when `noisy` is true, `noisy_line` holds a
    // value, and they dereference it without a check. A probe built by hand must keep it too.
    probe.noisy = probe.noisy_line.has_value();
    return probe;
}

// A line that names its version, or starts with a lower-case "v".
std::optional<std::string> find_version_line(std::string_view text) {
    for (auto line : kept_lines(text)) {
        // front() needs no emptiness check because kept_lines drops empty lines.
        if (line.front() == 'v' || ascii_lower(line).find("version") != std::string::npos) return std::string(line);
    }
    return std::nullopt;
}

// Only the first run of digits counts; one too long for the type gives none.
std::optional<int64_t> parse_major_version(std::string_view text) {
    size_t start = 0;
    while (start < text.size() && !(text[start] >= '0' && text[start] <= '9')) ++start;
    if (start == text.size()) return std::nullopt;
    size_t end = start;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + end, value);
    // A run of digits above the 64-bit limit, such as twenty nines, sets an error code and gives
    // no value rather than a clipped one. For "v20.11.1" the run ends at the first dot and the
    // result is 20.
    if (ec != std::errc() || ptr != text.data() + end) return std::nullopt;
    return value;
}

// The branches are tried in order, so noise outranks age: a tool that is both noisy and too old is
// reported only as "command_noisy". With a minimum of 18 and quiet output, 18 passes, 16 gives
// "version_too_old" and no number gives "version_unparseable".
CheckResult tool_version_check(const std::string& id, const std::string& label, const ToolProbe& probe,
                               const ToolVersionRule& rule) {
    CheckResult check = environment_check(id, label);
    check.minimum_major = rule.minimum_major;
    check.expected = "major >= " + std::to_string(rule.minimum_major);
    if (probe.available) {
        check.observed = probe.version_text;
        if (probe.noisy) {
            check.status = CheckStatus::Warn;
            check.severity = CheckSeverity::Low;
            check.message = label + " emitted warning/deprecation/fatal output: " + *probe.noisy_line;
            check.suggested_fix = "Update " + label + " or adjust runtime compatibility to remove noisy output.";
            check.reason = "command_noisy";
            check.observed_major = probe.observed_major;
        } else if (probe.observed_major && *probe.observed_major >= rule.minimum_major) {
            check.status = CheckStatus::Pass;
            check.observed_major = probe.observed_major;
        } else if (probe.observed_major) {
            check.status = CheckStatus::Warn;
            check.severity = CheckSeverity::Medium;
            check.message = label + " major version " + std::to_string(*probe.observed_major) +
                            " is below recommended minimum " + std::to_string(rule.minimum_major) + ".";
            check.suggested_fix = rule.upgrade_fix;
            check.reason = "version_too_old";
            check.observed_major = probe.observed_major;
        } else {
            check.status = CheckStatus::Warn;
            check.severity = CheckSeverity::Low;
            check.message = "Unable to parse " + label + " version output.";
            check.suggested_fix = "Inspect `" + label + "` version output and verify installation.";
            check.reason = "version_unparseable";
        }
        return check;
    }
    check.observed = "missing";
    if (rule.required) {
        check.status = CheckStatus::Warn;
        check.severity = CheckSeverity::Medium;
        check.message = label + " is required but not installed.";
        check.suggested_fix = rule.missing_fix;
        check.reason = "missing";
    } else {
        check.status = CheckStatus::Info;
        check.message = label + " is optional in the current project context.";
        check.reason = "not_applicable";
        // The expectation was set above for every case; it is withdrawn here because an optional
        // tool that is absent has no minimum to meet.
        check.expected.reset();
    }
    return check;
}

// A quiet tool passes whatever its version, even when no number was found. `expected` is filled
// only for a required tool that is missing.
CheckResult tool_presence_check(const std::string& id, const std::string& label, const ToolProbe& probe,
                                bool required, const std::string& missing_fix) {
    CheckResult check = environment_check(id, label);
    if (probe.available) {
        check.observed = probe.version_text;
        check.observed_major = probe.observed_major;
        if (probe.noisy) {
            check.status = CheckStatus::Warn;
            check.severity = CheckSeverity::Low;
            check.message = label + " emitted noisy output: " + *probe.noisy_line;
            check.suggested_fix = "Investigate " + label + " installation and clean warning output.";
            check.reason = "command_noisy";
        } else {
            check.status = CheckStatus::Pass;
        }
        return check;
    }
    check.observed = "missing";
    if (required) {
        check.status = CheckStatus::Warn;
        check.severity = CheckSeverity::Medium;
        check.expected = "available on PATH";
        check.message = label + " is required for this repository context.";
        check.suggested_fix = missing_fix;
        check.reason = "missing";
    } else {
        check.status = CheckStatus::Info;
        check.message = label + " is optional for this repository context.";
        check.reason = "not_applicable";
    }
    return check;
}

}  // namespace zorv
