#include "source_tools/linter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv {
namespace {

LintIssue renaming(uint64_t line, std::string replacement, std::string name) {
    LintIssue issue;
    issue.rule_id = "unused-variable";
    issue.line = line;
    issue.fix = LintFix{std::move(replacement), "rename", std::move(name)};
    return issue;
}

// A fix whose text no longer parses is withheld with every other fix of its
// rule; no fix the linter makes can do that, so the issues are made here.
TEST(LintFixSafety, FixThatBreaksTheParseIsWithheldWithItsRule) {
    const std::string source = "let a = 1\nlet b = 2\n";
    SafeLintFixes fixed =
        apply_safe_lint_fixes(source, {renaming(1, "let _a = 1", "a"), renaming(2, "let _b = (", "b")});
    EXPECT_EQ(fixed.text, source);
    ASSERT_EQ(fixed.withheld.size(), 1u);
    EXPECT_EQ(fixed.withheld[0].rule_id, "unused-variable");
    EXPECT_EQ(fixed.withheld[0].reason, "the fixed text would not parse");
}

// A text that did not parse before cannot be broken by a fix: only the
// rename check holds it back.
TEST(LintFixSafety, SourceThatDidNotParseStillTakesHarmlessFixes) {
    SafeLintFixes fixed = apply_safe_lint_fixes("let a = 1\nlet = (\n", {renaming(1, "let _a = 1", "a")});
    EXPECT_EQ(fixed.text, "let _a = 1\nlet = (\n");
    EXPECT_TRUE(fixed.withheld.empty());
}

// The rename check counts the names inside `${…}`, nested ones included.
TEST(LintFixSafety, RenamedNameStillUsedInsideInterpolationIsWithheld) {
    const std::string source = "let a = 1\nprint(\"${\"${a}\"}\")\n";
    SafeLintFixes fixed = apply_safe_lint_fixes(source, {renaming(1, "let _a = 1", "a")});
    EXPECT_EQ(fixed.text, source);
    ASSERT_EQ(fixed.withheld.size(), 1u);
    EXPECT_EQ(fixed.withheld[0].reason, "'a' would still be referenced after the rename");
}

}  // namespace
}  // namespace zorv
