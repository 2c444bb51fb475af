// Check report records: the overall-status rule and the JSON form.
#include "doctor/check_report.hpp"

#include "main/pretty_json_writer.hpp"

namespace zorv {

// Spellings are exact and lower case in both directions.
std::string_view check_status_text(CheckStatus status) {
    // There is no default case, so a compiler that checks enum switches can point out a status
    // added without a spelling.
    switch (status) {
        case CheckStatus::Pass: return "pass";
        case CheckStatus::Warn: return "warn";
        case CheckStatus::Fail: return "fail";
        case CheckStatus::Skip: return "skip";
        case CheckStatus::Info: return "info";
    }
    // Reached only by a value outside the enumerators, which then reads as the neutral "info".
    return "info";
}

// These words are part of the JSON output, so changing one changes what readers of the report see.
std::string_view check_severity_text(CheckSeverity severity) {
    switch (severity) {
        case CheckSeverity::Info: return "info";
        case CheckSeverity::Low: return "low";
        case CheckSeverity::Medium: return "medium";
        case CheckSeverity::High: return "high";
        case CheckSeverity::Critical: return "critical";
    }
    return "info";
}

// Skip and info never move the status; any fail wins over any warn.
DoctorReport DoctorReport::from_checks(std::string pack, std::string namespace_name, std::string command,
                                       std::vector<CheckResult> checks) {
    DoctorReport report;
    report.pack = std::move(pack);
    report.namespace_name = std::move(namespace_name);
    report.command = std::move(command);
    // Counts while the parameter still holds the checks; they are moved into the report only after
    // the loop.
    for (const auto& check : checks) {
        switch (check.status) {
            case CheckStatus::Pass: ++report.summary.pass; break;
            case CheckStatus::Warn: ++report.summary.warn; break;
            case CheckStatus::Fail: ++report.summary.fail; break;
            case CheckStatus::Skip: ++report.summary.skip; break;
            case CheckStatus::Info: ++report.summary.info; break;
        }
    }
    report.checks = std::move(checks);
    // Nine passes and one warning give "warn", and one added failure gives "fail". An empty list,
    // or one with only skips and infos, gives "pass".
    report.status = report.summary.fail > 0 ? "fail" : report.summary.warn > 0 ? "warn" : "pass";
    return report;
}

namespace {

// Absent optional fields are left out, never written as null.
void optional_text(PrettyJsonWriter& w, std::string_view key, const std::optional<std::string>& text) {
    if (text) w.member(key, *text);
}

// Written as a JSON number rather than a string, so a reader can compare observed and minimum
// versions directly.
void optional_major(PrettyJsonWriter& w, std::string_view key, const std::optional<int64_t>& major) {
    if (!major) return;
    w.key(key);
    w.integer(*major);
}

// The first four members are present in every check; the rest depend on what the check filled in.
void write_check(PrettyJsonWriter& w, const CheckResult& check) {
    w.begin_object();
    w.member("id", check.id);
    w.member("label", check.label);
    w.member("status", check_status_text(check.status));
    w.member("severity", check_severity_text(check.severity));
    optional_text(w, "observed", check.observed);
    optional_text(w, "expected", check.expected);
    optional_text(w, "message", check.message);
    optional_text(w, "suggested_fix", check.suggested_fix);
    optional_text(w, "reason", check.reason);
    optional_text(w, "category", check.category);
    optional_major(w, "observed_major", check.observed_major);
    optional_major(w, "minimum_major", check.minimum_major);
    w.end_object();
}

// All five counts are written, zeros included, unlike the optional members of a check.
void write_summary(PrettyJsonWriter& w, const CheckSummary& summary) {
    w.begin_object();
    w.member("pass", summary.pass);
    w.member("warn", summary.warn);
    w.member("fail", summary.fail);
    w.member("skip", summary.skip);
    w.member("info", summary.info);
    w.end_object();
}

}  // namespace

// Record field order, one key per line; profile data nests at level one.
Result<std::string, std::string> doctor_report_to_json_pretty(const DoctorReport& report) {
    std::string out;
    // The writer appends to this string, which is also the one returned at the end.
    PrettyJsonWriter w(out);
    w.begin_object();
    optional_text(w, "tool", report.tool);
    w.member("pack", report.pack);
    w.member("namespace", report.namespace_name);
    w.member("command", report.command);
    optional_text(w, "profile", report.profile);
    optional_text(w, "schema_version", report.schema_version);
    optional_text(w, "cwd", report.cwd);
    w.member("status", report.status);
    w.key("summary");
    write_summary(w, report.summary);
    w.key("checks");
    w.begin_array();
    for (const auto& check : report.checks) {
        // Announces the next array element before its object is opened, as array entries have no
        // key to do so.
        w.element();
        write_check(w, check);
    }
    w.end_array();
    // Tests presence, not content: a list that was set but is empty still gets its member, while
    // one that was never set is left out.
    if (report.recommended_next_actions) w.string_array_member("recommended_next_actions", *report.recommended_next_actions);
    optional_text(w, "readiness", report.readiness);
    // Three states matter here: absent leaves the member out, and a stored false is still written,
    // because the test asks whether there is a value.
    if (report.production_send_enabled) {
        w.key("production_send_enabled");
        w.boolean(*report.production_send_enabled);
    }
    if (report.profile_data) {
        w.key("profile_data");
        // This goes straight into the shared string, not through the writer, so it has to come
        // directly after the key and before the object is closed.
        write_json(out, *report.profile_data, 2, 1);
    }
    w.end_object();
    return out;
}

}  // namespace zorv
