// Tool probes: what is read from a tool's output and how it is judged.
#include <gtest/gtest.h>

#include "doctor/tool_probes.hpp"

namespace zorv {
namespace {

// Success follows from the exit code alone here; a run without an exit code has to be set up by
// hand, as the killed run below does.
CommandRunOutput output(std::string out, std::string err = "", int32_t code = 0) {
    CommandRunOutput o;
    o.stdout = std::move(out);
    o.stderr = std::move(err);
    o.exit_code = code;
    o.success = code == 0;
    return o;
}

TEST(ToolProbes, VersionOutcomes) {
    // The minimum major version is 18, and the second field marks the tool as required. The killed
    // run below passes false there and gets Info instead of a warning.
    ToolVersionRule rule{18, true, "install", "upgrade"};
    struct Row {
        CommandRunOutput run;
        CheckStatus status;
        std::optional<std::string> observed;
        std::optional<int64_t> major;
        std::optional<std::string> reason;
    } rows[] = {
        {output("v20.11.1\n"), CheckStatus::Pass, "v20.11.1", 20, std::nullopt},
        {output("v16.0.0\n"), CheckStatus::Warn, "v16.0.0", 16, "version_too_old"},
        {output("node 99.1\n", "Deprecated: x\n"), CheckStatus::Warn, "node 99.1", 99, "command_noisy"},
        {output("no digits\n"), CheckStatus::Warn, "no digits", std::nullopt, "version_unparseable"},
        {output("", "v19 only on stderr\n", 1), CheckStatus::Pass, "v19 only on stderr", 19, std::nullopt},
        {output("release\n", "build 21\n"), CheckStatus::Pass, "release", 21, std::nullopt},
        {output("12345678901234567890\n"), CheckStatus::Warn, "12345678901234567890", std::nullopt,
         "version_unparseable"},
    };
    // Stderr noise outranks a good version, so major 99 still warns. A non-zero exit code does not
    // by itself fail a probe that printed a version. The observed text and the major may come from
    // different streams: "release" is from stdout, 21 from stderr. The 20-digit number does not
    // fit in int64_t, so no major is reported.
    for (const auto& row : rows) {
        auto c = tool_version_check("env.node", "Node.js", probe_from_output(row.run), rule);
        EXPECT_EQ(c.status, row.status) << row.run.stdout;
        EXPECT_EQ(c.observed, row.observed) << row.run.stdout;
        EXPECT_EQ(c.observed_major, row.major) << row.run.stdout;
        EXPECT_EQ(c.reason, row.reason) << row.run.stdout;
        EXPECT_EQ(c.expected, "major >= 18");
        EXPECT_EQ(c.minimum_major, 18);
    }
    // Without an exit code or success, the printed v20 does not count. As the tool is optional,
    // the check turns informational and carries no expected text.
    CommandRunOutput killed = output("v20\n");
    killed.exit_code.reset();
    killed.success = false;
    auto optional = tool_version_check("env.node", "Node.js", probe_from_output(killed), {18, false, "", ""});
    EXPECT_EQ(optional.status, CheckStatus::Info);
    EXPECT_EQ(optional.reason, "not_applicable");
    EXPECT_FALSE(optional.expected);
}

TEST(ToolProbes, NoisyLineKeepsItsCaseAndIsCut) {
    // The word WARNING starts at offset 202, beyond the 180 characters that are kept, so noise has
    // to be looked for in the full line before it is cut. The upper-case W run shows that the
    // reported line is not lower-cased.
    std::string line = "x" + std::string(200, 'W') + " WARNING " + std::string(291, 'y');
    auto probe = probe_from_output(output("v1\n" + line + "\n"));
    ASSERT_TRUE(probe.noisy);
    EXPECT_EQ(*probe.noisy_line, line.substr(0, 180));
    // The two helpers differ on purpose-built input: this line is not accepted as a version line,
    // yet the major parser finds 8 in the same words.
    EXPECT_EQ(find_version_line("  PHP 8.3.2 (cli)\nCopyright\n"), std::nullopt);
    EXPECT_EQ(parse_major_version("PHP 8.3.2 (cli)"), 8);
}

TEST(ToolProbes, PresenceOutcomes) {
    // A default-constructed probe stands for a tool that was not found.
    ToolProbe missing;
    auto required = tool_presence_check("env.git", "Git", missing, true, "Install Git.");
    EXPECT_EQ(required.status, CheckStatus::Warn);
    EXPECT_EQ(required.severity, CheckSeverity::Medium);
    EXPECT_EQ(required.expected, "available on PATH");
    EXPECT_EQ(required.message, "Git is required for this repository context.");
    auto present = tool_presence_check("env.npm", "npm", probe_from_output(output("10.2.4\n")), false, "");
    EXPECT_EQ(present.status, CheckStatus::Pass);
    EXPECT_EQ(present.observed, "10.2.4");
    // The major is filled in even though a presence check has no minimum to compare it with.
    EXPECT_EQ(present.observed_major, 10);
}

}  // namespace
}  // namespace zorv
