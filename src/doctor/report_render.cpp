// Check reports as terminal text and as Markdown.
#include "doctor/report_render.hpp"

#include <cstdio>

#include "builtins/strings.hpp"
#include "errors/sgr_writer.hpp"

namespace zorv {

namespace {

// The area of a check is the id's text before its first dot.
std::string area_title(std::string_view id) {
    // Without a dot, find returns npos and substr keeps the whole id. An empty id, or one that
    // starts with a dot, gives an empty prefix and so "General".
    std::string_view prefix = id.substr(0, id.find('.'));
    if (prefix.empty()) return "General";
    if (prefix == "wp") return "WordPress";
    if (prefix == "env") return "Environment";
    if (prefix == "repo") return "Repository";
    if (prefix == "build") return "Build scripts";
    if (prefix == "project") return "Project signals";
    std::string title(prefix);
    // The prefix is known to be non-empty here, so title[0] exists. Only an ASCII first letter is
    // raised, and dashes become spaces: "my-pack.version" gives "My pack".
    if (title[0] >= 'a' && title[0] <= 'z') title[0] = static_cast<char>(title[0] - 'a' + 'A');
    for (char& c : title) {
        if (c == '-') c = ' ';
    }
    return title;
}

// Terminal output uses the label and the colour codes, Markdown uses the mark. The codes are SGR
// parameters, so "1;32" is bold green. The views point at literals and stay valid for the whole
// run.
struct StatusLook {
    std::string_view label;
    std::string_view codes;
    std::string_view mark;
};

StatusLook look(CheckStatus status) {
    switch (status) {
        case CheckStatus::Pass: return {"PASS", "1;32", "\u2705"};
        case CheckStatus::Warn: return {"WARN", "1;33", "\u26A0\uFE0F"};
        case CheckStatus::Fail: return {"FAIL", "1;31", "\u274C"};
        case CheckStatus::Skip: return {"SKIP", "1;2", "\u23ED\uFE0F"};
        case CheckStatus::Info: return {"INFO", "1;2", "\u2139\uFE0F"};
    }
    // Reached only by a value outside the enumerators, which is then shown as info.
    return {"INFO", "1;2", "\u2139\uFE0F"};
}

// Both renderers ask this, so messages of passed, skipped and info checks are not displayed. A
// true result also guarantees that the message is present and may be dereferenced.
bool shows_message(const CheckResult& check) {
    return check.message && (check.status == CheckStatus::Warn || check.status == CheckStatus::Fail);
}

void paint(std::string& out, std::string_view codes, std::string_view text) { sgr::append_painted(out, codes, text); }

void text_check(std::string& out, const CheckResult& check) {
    out += "  ";
    paint(out, look(check.status).codes, look(check.status).label);
    out += " " + check.label;
    // Tests only for presence, so an empty observed value still prints ": "; the Markdown form
    // leaves it out.
    if (check.observed) out += ": " + *check.observed;
    out += "\n";
    if (shows_message(check)) {
        out += "        ";
        paint(out, "2", *check.message);
        out += "\n";
    }
    // Does not depend on the status: a passing check that carries a fix shows it too.
    if (check.suggested_fix) {
        out += "        ";
        paint(out, "33", "Suggested fix:");
        out += " ";
        paint(out, "2", *check.suggested_fix);
        out += "\n";
    }
}

// Prints the report's stored counts and does not recount the checks. The first four appear even at
// zero, info only when there is some.
void text_summary(std::string& out, const CheckSummary& s) {
    paint(out, "1", "Summary");
    out += "\n  ";
    paint(out, "32", std::to_string(s.pass));
    out += " passed, ";
    paint(out, "33", std::to_string(s.warn));
    out += " warnings, ";
    paint(out, "31", std::to_string(s.fail));
    out += " failed, ";
    paint(out, "2", std::to_string(s.skip));
    out += " skipped\n";
    if (s.info > 0) {
        out += "  ";
        paint(out, "2", std::to_string(s.info));
        out += " info\n";
    }
}

}  // namespace

// Groups open in order of first appearance; equal titles share a group.
std::vector<CheckGroup> group_checks_by_area(const std::vector<CheckResult>& checks) {
    std::vector<CheckGroup> groups;
    for (const auto& check : checks) {
        std::string title = area_title(check.id);
        // Looked up afresh for each check, because emplace_back may move the groups and leave an
        // older pointer dangling.
        CheckGroup* group = nullptr;
        for (auto& g : groups) {
            if (g.title == title) group = &g;
        }
        if (group == nullptr) group = &groups.emplace_back(CheckGroup{std::move(title), {}});
        // Groups point into the caller's vector, which must outlive them and not change meanwhile.
        // Ids "env.a", "wp.b", "env.c" give Environment with a and c, then WordPress with b.
        group->checks.push_back(&check);
    }
    return groups;
}

// Builds the text without printing it. The overall status word does not appear here, unlike in
// Markdown; the reader sees it from the checks and the counts.
std::string doctor_report_text(const DoctorReport& report) {
    std::string out;
    paint(out, "1;4", string_upper(report.namespace_name) + " " + report.command);
    out += "\n";
    if (report.cwd) {
        out += "  cwd: ";
        paint(out, "2", *report.cwd);
        out += "\n";
    }
    if (report.readiness) out += "  readiness: " + *report.readiness + "\n";
    // Tests presence first and the value second, so a stored false is still printed, as "false".
    if (report.production_send_enabled) {
        out += std::string("  production send: ") + (*report.production_send_enabled ? "true" : "false") + "\n";
    }
    out += "\n";
    for (const auto& group : group_checks_by_area(report.checks)) {
        paint(out, "1", group.title);
        out += "\n";
        for (const auto* check : group.checks) text_check(out, *check);
        out += "\n";
    }
    text_summary(out, report.summary);
    // An absent list and an empty one both leave the heading out.
    if (report.recommended_next_actions && !report.recommended_next_actions->empty()) {
        out += "\n";
        paint(out, "1", "Recommended next actions");
        out += "\n";
        for (const auto& action : *report.recommended_next_actions) out += "  \u2022 " + action + "\n";
    }
    return out;
}

void render_doctor_report_text(const DoctorReport& report) {
    std::string text = doctor_report_text(report);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Returned to the caller rather than printed. It also shows the schema version and overall status,
// which the terminal form omits.
std::string render_doctor_report_markdown(const DoctorReport& report) {
    std::string out = "# " + string_upper(report.namespace_name) + " Doctor Report\n\n";
    if (report.cwd) out += "**Working directory:** `" + *report.cwd + "`\n\n";
    if (report.schema_version) out += "**Schema version:** " + *report.schema_version + "\n\n";
    out += "**Status:** " + report.status + "\n\n";
    if (report.readiness) out += "**Readiness:** " + *report.readiness + "\n\n";
    if (report.production_send_enabled) {
        out += std::string("**Production send enabled:** ") + (*report.production_send_enabled ? "true" : "false") +
               "\n\n";
    }
    const auto& s = report.summary;
    // The table has a fixed set of rows, so the info count appears here even when it is zero.
    out += "## Summary\n\n| Status | Count |\n|--------|-------|\n";
    out += "| PASS | " + std::to_string(s.pass) + " |\n";
    out += "| WARN | " + std::to_string(s.warn) + " |\n";
    out += "| FAIL | " + std::to_string(s.fail) + " |\n";
    out += "| SKIP | " + std::to_string(s.skip) + " |\n";
    out += "| INFO | " + std::to_string(s.info) + " |\n\n";
    for (const auto& group : group_checks_by_area(report.checks)) {
        out += "## " + group.title + "\n\n";
        for (const auto* check : group.checks) {
            out += "- " + std::string(look(check->status).mark) + " **" + check->label + "**";
            // The value goes between backticks, so an empty one is skipped to avoid an empty code
            // span.
            if (check->observed && !check->observed->empty()) out += ": `" + *check->observed + "`";
            out += "\n";
            // The two leading spaces nest the message, and the fix after it, under the check's own
            // bullet.
            if (shows_message(*check)) out += "  - " + *check->message + "\n";
            if (check->suggested_fix) out += "  - *Fix:* " + *check->suggested_fix + "\n";
        }
        out += "\n";
    }
    if (report.recommended_next_actions && !report.recommended_next_actions->empty()) {
        out += "## Recommended Next Actions\n\n";
        for (const auto& action : *report.recommended_next_actions) out += "- " + action + "\n";
        out += "\n";
    }
    return out;
}

}  // namespace zorv
