// Check reports: the status rule, the JSON written and read back, the
// reader's messages, grouping and the Markdown form.
#include <gtest/gtest.h>

#include "doctor/check_report.hpp"
#include "doctor/report_render.hpp"

namespace zorv {
namespace {

// Fills in what a check needs to be counted and grouped; severity, message and the other fields
// keep their defaults unless a test sets them.
CheckResult check(std::string id, CheckStatus status) {
    CheckResult c;
    c.id = std::move(id);
    c.label = "L";
    c.status = status;
    return c;
}

TEST(CheckReport, OverallStatusFollowsTheWorstCountedStatus) {
    using S = CheckStatus;
    // Skip and info do not affect the outcome, so a report holding nothing else passes, as does an
    // empty one. A single warn outweighs the passes around it, and a fail outweighs a warn.
    struct Row {
        std::vector<S> statuses;
        std::string status;
    } rows[] = {{{}, "pass"},
                {{S::Skip, S::Info}, "pass"},
                {{S::Pass, S::Warn, S::Pass}, "warn"},
                {{S::Warn, S::Fail, S::Skip}, "fail"}};
    for (const auto& row : rows) {
        std::vector<CheckResult> checks;
        for (auto s : row.statuses) checks.push_back(check("a.b", s));
        auto report = DoctorReport::from_checks("p", "n", "c", checks);
        EXPECT_EQ(report.status, row.status);
        const auto& m = report.summary;
        // The five counters must add up to the number of checks given. The checks share the id
        // a.b, so this also shows that equal ids are counted separately.
        EXPECT_EQ(m.pass + m.warn + m.fail + m.skip + m.info, row.statuses.size());
    }
}

TEST(CheckReport, MinimalReportWritesSixKeys) {
    auto report = DoctorReport::from_checks("p", "n", "c", {});
    // Optional fields that are unset, such as tool, are left out instead of being written as null.
    // Key order and the two-space indent are part of the expected text.
    EXPECT_EQ(*doctor_report_to_json_pretty(report),
              "{\n  \"pack\": \"p\",\n  \"namespace\": \"n\",\n  \"command\": \"c\",\n  \"status\": \"pass\",\n"
              "  \"summary\": {\n    \"pass\": 0,\n    \"warn\": 0,\n    \"fail\": 0,\n    \"skip\": 0,\n"
              "    \"info\": 0\n  },\n  \"checks\": []\n}");
}

constexpr const char* kSummary = R"("summary": {"pass": 0, "warn": 0, "fail": 0, "skip": 0, "info": 0})";

// Both arguments are pasted in as raw JSON: checks goes between the brackets as it is, and extra
// has to bring its own leading comma.
std::string report_with(const std::string& checks, const std::string& extra = "") {
    return R"({"pack": "p", "namespace": "n", "command": "c", "status": "pass", )" + std::string(kSummary) +
           R"(, "checks": [)" + checks + "]" + extra + "}";
}

TEST(CheckReport, ReadsBackWhatItNeedsAndDropsTheRest) {
    // The input mixes unknown keys at both levels (more, status2), an explicit null for tool and a
    // check without a severity. The null reads as absent and the severity falls back to info.
    auto read = parse_doctor_report(report_with(R"({"id": "x.y", "label": "X", "status": "warn", "more": 1})",
                                                R"(, "tool": null, "status2": 3, "profile_data": {"b": 1.5, "a": [true]})"));
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->tool);
    ASSERT_EQ(read->checks.size(), 1u);
    EXPECT_EQ(read->checks[0].severity, CheckSeverity::Info);
    auto json = *doctor_report_to_json_pretty(*read);
    EXPECT_EQ(json.find("more"), std::string::npos);
    EXPECT_EQ(json.find("tool"), std::string::npos);
    // The free-form profile data survives the round trip, but its keys come out sorted: b was
    // given before a and is written after it.
    EXPECT_NE(json.find("\"profile_data\": {\n    \"a\": [\n      true\n    ],\n    \"b\": 1.5\n  }"),
              std::string::npos)
        << json;

    // The status of the whole report is kept as given, unlike that of a check, which must be one
    // of the known words. The failure test is case-sensitive, so FAIL does not count as failed.
    auto shouted = parse_doctor_report(R"({"pack": "p", "namespace": "n", "command": "c", "status": "FAIL", )" +
                                       std::string(kSummary) + R"(, "checks": []})");
    ASSERT_TRUE(shouted);
    EXPECT_EQ(shouted->status, "FAIL");
    EXPECT_FALSE(report_failed(*shouted));

    // Structs may also be given as arrays, with fields by position, and trailing optional elements
    // may be missing: 10 of the report's 14 and 8 of the check's 12 are enough. The summary's
    // fifth number is info, hence 5.
    auto arrays = parse_doctor_report(
        R"([null, "p", "n", "c", null, null, null, "warn", [1, 2, 3, 4, 5], [["i", "l", "pass", "low", null, null, null, null]]])");
    ASSERT_TRUE(arrays) << arrays.error();
    EXPECT_EQ(arrays->summary.info, 5u);
    EXPECT_EQ(arrays->checks[0].severity, CheckSeverity::Low);
}

TEST(CheckReport, ReaderMessages) {
    // The first problem met while reading decides the message. In the row with both an unknown
    // status and a repeated id, the status comes first and is the one reported. A missing field
    // shows up once the object has been read.
    struct Row {
        std::string text;
        std::string message;
    } rows[] = {
        {R"({"pack": "p"})", "missing field `namespace`"},
        {report_with(R"({"id": "a", "label": "b", "status": "PASS"})"),
         "unknown variant `PASS`, expected one of `pass`, `warn`, `fail`, `skip`, `info`"},
        {report_with(R"({"id": "a", "label": "b", "status": "pass", "severity": "warning"})"),
         "unknown variant `warning`, expected one of `info`, `low`, `medium`, `high`, `critical`"},
        {report_with(R"({"id": "a", "label": "b", "status": "pass", "id": "c"})"), "duplicate field `id`"},
        {report_with(R"({"label": "b", "status": "pass"})"), "missing field `id`"},
        {report_with(R"({"status": "nope", "id": "a", "id": "b"})"),
         "unknown variant `nope`, expected one of `pass`, `warn`, `fail`, `skip`, `info`"},
        {report_with(R"(["a", "b", "pass"])"), "invalid length 3, expected struct CheckResult with 12 elements"},
        {R"(["p", "n"])", "invalid length 2, expected struct DoctorReport with 14 elements"},
        {report_with(R"({"id": 5, "label": "b", "status": "pass"})"), "invalid type: integer `5`, expected a string"},
        {R"("text")", "invalid type: string \"text\", expected struct DoctorReport"},
    };
    for (const auto& row : rows) {
        auto read = parse_doctor_report(row.text);
        ASSERT_FALSE(read) << row.text;
        EXPECT_EQ(read.error(), row.message) << row.text;
    }
    EXPECT_FALSE(parse_doctor_report(report_with("") + " {}"));
    // Very deep nesting has to end in an ordinary error instead of exhausting the stack.
    EXPECT_FALSE(parse_doctor_report(std::string(100000, '[')));
}

TEST(CheckReportRender, GroupsByAreaInOrderOfFirstAppearance) {
    // The area is the part of the id before the dot. Six checks give five groups: env and
    // environment share one, my-tool has its hyphen turned into a space, x has no dot and is its
    // own area, and the empty area of .d falls under General.
    std::vector<CheckResult> checks = {check("wp.a", CheckStatus::Pass), check("env.a", CheckStatus::Pass),
                                       check("environment.b", CheckStatus::Pass),
                                       check("my-tool.c", CheckStatus::Pass), check("x", CheckStatus::Pass),
                                       check(".d", CheckStatus::Pass)};
    std::vector<std::string> titles;
    for (const auto& group : group_checks_by_area(checks)) titles.push_back(group.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"WordPress", "Environment", "My tool", "X", "General"}));
}

TEST(CheckReportRender, MarkdownShowsFixesAndHidesPassMessages) {
    auto c = check("env.git", CheckStatus::Pass);
    // An empty observed text and a passing check's message leave no trace in the output, while the
    // suggested fix is printed even though the check passed.
    c.observed = "";
    c.message = "hidden";
    c.suggested_fix = "fix it";
    auto report = DoctorReport::from_checks("p", "doctor", "doctor", {c});
    // A list that is present but empty must not produce a heading with nothing below it.
    report.recommended_next_actions = std::vector<std::string>{};
    EXPECT_EQ(render_doctor_report_markdown(report),
              "# DOCTOR Doctor Report\n\n**Status:** pass\n\n## Summary\n\n| Status | Count |\n|--------|-------|\n"
              "| PASS | 1 |\n| WARN | 0 |\n| FAIL | 0 |\n| SKIP | 0 |\n| INFO | 0 |\n\n"
              "## Environment\n\n- \u2705 **L**\n  - *Fix:* fix it\n\n");
}

}  // namespace
}  // namespace zorv
