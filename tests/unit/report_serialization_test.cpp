// Report serialization: the pretty layout, record member order, nulls,
// sorted maps, escapes and the invalid-path refusal.
#include <gtest/gtest.h>

#include "main/report_serialization.hpp"

namespace zorv {
namespace {

TEST(ReportSerialization, StageResultLayout) {
    // A stage with nothing set still writes all its members: absent values become null instead of
    // being left out, and an empty list stays on one line as [].
    GoldenPathStageResult stage;
    EXPECT_EQ(golden_path_stage_to_json(stage),
              "{\n"
              "  \"id\": \"\",\n"
              "  \"status\": \"passed\",\n"
              "  \"evidence\": \"\",\n"
              "  \"command\": null,\n"
              "  \"working_directory\": null,\n"
              "  \"duration_ms\": 0,\n"
              "  \"exit_code\": null,\n"
              "  \"timed_out\": false,\n"
              "  \"reason\": null,\n"
              "  \"artifacts\": []\n"
              "}");

    stage.status = GoldenPathStageStatus::Blocked;
    stage.exit_code = -3;
    // The cast must come before the multiplication, which would otherwise wrap in 64 bits.
    // UINT64_MAX * 10 is 184467440737095516150, and it has to appear in full.
    stage.duration_ms = static_cast<unsigned __int128>(UINT64_MAX) * 10;
    stage.artifacts = {"a.log", "b.log"};
    stage.command = "zorv \"run\"";
    std::string nested;
    // Level 1 moves everything in by one step of two spaces: members start at four, list items at
    // six and the closing brace at two. The text is appended to the string, so a caller can build
    // a larger document around it.
    append_golden_path_stage_json(nested, stage, 1);
    EXPECT_NE(nested.find("\n    \"status\": \"blocked\",\n"), std::string::npos);
    EXPECT_NE(nested.find("\"command\": \"zorv \\\"run\\\"\""), std::string::npos);
    EXPECT_NE(nested.find("\"duration_ms\": 184467440737095516150,"), std::string::npos);
    EXPECT_NE(nested.find("\"exit_code\": -3,"), std::string::npos);
    EXPECT_NE(nested.find("\"artifacts\": [\n      \"a.log\",\n      \"b.log\"\n    ]\n  }"), std::string::npos);
}

TEST(ReportSerialization, DocgenResultOrderAndSortedMaps) {
    DocgenCommandResult result;
    result.command = "docgen";
    // Filled in with Struct first, but the output must list Function first: keys are sorted, so
    // equal results give equal text.
    result.symbol_kind_counts = {{"Struct", 2}, {"Function", 5}};
    result.cache_stats = {12, 0};
    result.summary.schema_version = "docgen-summary/v1";
    result.summary.gate_failed = true;
    std::string text = docgen_command_result_to_json(result);
    // Together with the final ends_with this pins the first and last members; the checks between
    // them pin neighbours, so a member moved or slipped in among those fails.
    EXPECT_TRUE(text.starts_with("{\n  \"command\": \"docgen\",\n  \"file\": \"\",\n"));
    EXPECT_NE(text.find("  \"builtin_doc_path\": null,\n"), std::string::npos);
    EXPECT_NE(text.find("  \"symbol_kind_counts\": {\n    \"Function\": 5,\n    \"Struct\": 2\n  },\n"),
              std::string::npos);
    EXPECT_NE(text.find("  \"adapter_health\": {},\n  \"cache_stats\": {\n    \"hits\": 12,\n    \"misses\": 0\n  },\n"),
              std::string::npos);
    EXPECT_NE(text.find("  \"gate_failures\": [],\n  \"summary\": {\n    \"schema_version\": \"docgen-summary/v1\",\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("    \"gate_failures_count\": 0,\n    \"gate_failed\": true,\n    \"languages\": []\n  }\n}"));
}

TEST(ReportSerialization, GapsEscapesAndRefusal) {
    auto empty = doc_gaps_to_json({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "[]");

    DocGap gap;
    gap.symbol_kind = DocSymbolKind::EnumVariant;
    gap.missing_sections = {DocGapKind::MissingDocs, DocGapKind::MissingSummary, DocGapKind::MissingExamples};
    gap.suggested_ai_prompt = "tab\there \"q\" back\\slash\nnew\x01 \x7f/é";
    gap.source_path = "src/lib.zorv";
    auto text = doc_gaps_to_json({gap});
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with("[\n  {\n    \"id\": \"\",\n"));
    EXPECT_NE(text->find("\"symbol_kind\": \"EnumVariant\",\n    \"signature\": null,\n"), std::string::npos);
    EXPECT_NE(text->find("\"missing_sections\": [\n      \"MissingDocs\",\n      \"MissingSummary\",\n"
                         "      \"MissingExamples\"\n    ],\n"),
              std::string::npos);
    EXPECT_NE(text->find("\"suggested_ai_prompt\": \"tab\\there \\\"q\\\" back\\\\slash\\nnew\\u0001 \x7f/é\"\n  }\n]"),
              std::string::npos);

    // The byte FF cannot occur in UTF-8, so this path has no exact form as JSON text. The whole
    // list is refused; the path is not altered to make it fit.
    gap.source_path = "src/\xff.zorv";
    auto refused = doc_gaps_to_json({gap});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace zorv
