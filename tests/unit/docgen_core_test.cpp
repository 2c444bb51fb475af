// The docgen pieces a command cannot reach directly: the shared attaching
// step and its fences, the cache-entry reader, a depth limit of 0 and the
// name-call lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "docgen/adapter.hpp"
#include "docgen/discovery.hpp"
#include "docgen/name_calls.hpp"
#include "docgen/records.hpp"

namespace zorv {
namespace {

// Only the line and the id that embeds it vary: symbol_at(3) gets the id
// "zorv:/p/a.zorv:3:f:Function". Docs, examples and gaps keep their defaults, so what a test later
// finds there was put in by attach_doc_blocks or by the test itself.
DocSymbol symbol_at(uint64_t line) {
    DocSymbol s;
    s.id = "zorv:/p/a.zorv:" + std::to_string(line) + ":f:Function";
    s.language = "zorv";
    s.kind = DocSymbolKind::Function;
    s.name = s.qualified_name = "f";
    s.line = line;
    return s;
}

// The one number goes into both bounds, so a block counts as ending on that line however many text
// lines it holds. Without `following` it claims no particular line, and its end line alone decides
// whether it can belong to a symbol.
DocCommentBlock block(std::vector<std::string> lines, uint64_t end, std::optional<uint64_t> following = {}) {
    return DocCommentBlock{std::move(lines), end, end, following};
}

// To qualify, a block must end above the symbol's line, and its following line, if it has one,
// must equal the symbol's line. Among those that qualify the greatest end line wins, and the later
// one in the list wins a tie.
TEST(DocgenPlaceholderDoc, ChoosesTheNearestQualifyingBlock) {
    struct Case {
        const char* what;
        uint64_t line;
        std::vector<DocCommentBlock> blocks;
        std::optional<std::string> summary;  // none: the placeholder
    };
    const std::vector<Case> cases = {
        {"nearest of two", 10, {block({"four"}, 4), block({"eight"}, 8)}, "eight"},
        {"documents another line", 10, {block({"eight"}, 8, 9)}, std::nullopt},
        {"documents this line", 10, {block({"four"}, 4), block({"eight"}, 8, 10)}, "eight"},
        {"skips to an older block", 10, {block({"four"}, 4), block({"eight"}, 8, 9)}, "four"},
        {"trailing comment", 10, {block({"same"}, 10)}, std::nullopt},
        {"line 0", 0, {block({"zero"}, 0)}, std::nullopt},
        {"later of a tie", 10, {block({"first"}, 8), block({"second"}, 8)}, "second"},
        {"sorted by end line", 10, {block({"eight"}, 8), block({"four"}, 4)}, "eight"},
    };
    for (const auto& c : cases) {
        auto out = attach_doc_blocks({symbol_at(c.line)}, c.blocks);
        // An assertion rather than an expectation, because the checks below read out[0].
        ASSERT_EQ(out.size(), 1u) << c.what;
        if (c.summary) {
            EXPECT_EQ(out[0].docs.summary, c.summary) << c.what;
            EXPECT_FALSE(out[0].docs.placeholder) << c.what;
            // A summary alone does not make the docs complete: none of these blocks holds a code
            // fence, so the examples gap stays.
            EXPECT_EQ(out[0].gaps, std::vector<DocGapKind>{DocGapKind::MissingExamples}) << c.what;
        } else {
            EXPECT_TRUE(out[0].docs.placeholder) << c.what;
            // With no qualifying block the docs are filled with two fixed lines, so later steps
            // have text to show. The flag and the gaps, not the presence of text, tell that the
            // docs are missing.
            EXPECT_EQ(out[0].docs.lines,
                      (std::vector<std::string>{std::string(kPlaceholderDocLine), std::string(kPlaceholderDocDetail)}));
            // The placeholder supplies a summary string, yet MissingSummary is still among the
            // gaps. Code that asks whether a symbol is documented must therefore not test the
            // summary for a value.
            EXPECT_EQ(out[0].docs.summary, "Documentation needed.");
            EXPECT_EQ(out[0].gaps, (std::vector<DocGapKind>{DocGapKind::MissingDocs, DocGapKind::MissingSummary,
                                                            DocGapKind::MissingExamples}))
                << c.what;
        }
    }
}

TEST(DocgenPlaceholderDoc, BlankBlockHasNoSummary) {
    auto out = attach_doc_blocks({symbol_at(5)}, {block({"  ", ""}, 3)});
    EXPECT_FALSE(out[0].docs.summary.has_value());
    EXPECT_EQ(out[0].gaps, (std::vector<DocGapKind>{DocGapKind::MissingSummary, DocGapKind::MissingExamples}));
}

// A line that starts with three backquotes after trimming toggles the fence. Text after an opening
// fence is the language, code lines keep their indentation, and they are joined by newlines with
// none at the end.
TEST(DocgenExamples, FencesOpenCloseAndRunOut) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::vector<DocExample> examples;
    };
    // In "closing fence with text" the line "```js" closes the first fence, so its "js" is
    // dropped, and the next bare fence opens a second example with no language. In "bare three
    // backquotes open nothing" the second line closes the empty "x" fence, which leaves "y"
    // outside.
    const std::vector<Case> cases = {
        {"language and one line", {"Use it:", " ```js ", "  f(1)", "```"}, {{"js", "  f(1)"}}},
        {"no language, two lines", {"```", "a", "b", "```"}, {{std::nullopt, "a\nb"}}},
        {"empty fence adds nothing", {"```js", "```"}, {}},
        {"open fence closed at the end", {"```zorv", "x", "y"}, {{"zorv", "x\ny"}}},
        {"closing fence with text", {"```", "x", "```js", "```", "z", "```"}, {{std::nullopt, "x"}, {std::nullopt, "z"}}},
        {"two backquotes are text", {"``", "x"}, {}},
        {"bare three backquotes open nothing", {"```x", "``` ", "y"}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_doc_examples(c.lines), c.examples) << c.what;
}

// The summary is the first line with text, trimmed, and a fence line is not treated specially: ""
// is skipped and " ```js" becomes "```js". With a summary and one example present, no gap is left.
TEST(DocgenExamples, FenceLineCanBeTheSummary) {
    auto out = attach_doc_blocks({symbol_at(5)}, {block({"", " ```js", "f()", "```"}, 4)});
    EXPECT_EQ(out[0].docs.summary, "```js");
    EXPECT_EQ(out[0].examples, (std::vector<DocExample>{{"js", "f()"}}));
    EXPECT_TRUE(out[0].gaps.empty());
}

// The first symbol sets the optional fields and the second leaves them at their defaults, so a
// round trip covers both forms. The reader test below edits exact pieces of this entry's JSON, so
// changing a value here can break its search strings.
DocgenCacheEntry sample_entry() {
    DocSymbol s = symbol_at(3);
    s.source_path = "src/a.zorv";
    s.signature = "func f()";
    s.visibility = DocVisibility::Public;
    // A kind made of two words lets the reader test tell the accepted "EnumVariant" from the label
    // form "enum_variant" and from a spelling in other case.
    s.kind = DocSymbolKind::EnumVariant;
    s.docs = DocComment{{"Does f.", "```", "f()", "```"}, "Does f.", false};
    s.examples = {{std::nullopt, "f()"}};
    s.parent = "Outer";
    return DocgenCacheEntry{"docgen-cache/v1", "zorv:2026-05-19:regex-only", "zorv", "src/a.zorv", {s, symbol_at(9)}};
}

TEST(DocgenRecords, CacheEntryRoundTripsCompact) {
    DocgenCacheEntry entry = sample_entry();
    auto json = doc_cache_entry_to_json(entry);
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(json.value().find('\n'), std::string::npos);
    // A space after a key's colon would show up as this sequence. The search works on the whole
    // text because no value in the sample contains it.
    EXPECT_EQ(json.value().find("\": "), std::string::npos);
    // The schema version is written first, followed by the adapter version. The reader does not
    // depend on that order, but the written bytes are pinned to it.
    EXPECT_TRUE(json.value().starts_with("{\"schema_version\":\"docgen-cache/v1\",\"adapter_version\":"));
    // Whitespace after the value is accepted, while any other trailing text is refused, as the
    // "trailing text" case below shows.
    auto read = read_doc_cache_entry(json.value() + " \n");
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().symbols, entry.symbols);
    EXPECT_EQ(read.value().relative_path, "src/a.zorv");
}

TEST(DocgenRecords, ReaderRefusesWhatTheFormsDoNotAllow) {
    std::string good = doc_cache_entry_to_json(sample_entry()).value();
    // Edits a fresh copy of the good JSON at the first match only, so a pattern such as {"id"
    // changes the first symbol and leaves the second intact. If the pattern is not found the
    // expectation fails, and replace then throws because its position is past the end.
    auto replaced = [&](std::string_view from, std::string_view to) {
        std::string s = good;
        size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        std::string json;
        bool readable;
    };
    // A record may be an object with keys in any order or an array in field order. Optional fields
    // may be null or left out and unknown keys are skipped, but a repeated key, a missing required
    // field, an array one element short or an inexact enum name makes the whole entry unreadable.
    // The 200 nested arrays sit under an unknown key, so the depth limit covers skipped values
    // too.
    const std::vector<Case> cases = {
        {"unknown keys ignored", replaced("{\"id\"", "{\"extra\":[{\"x\":1}],\"id\""), true},
        {"keys in any order",
         "{\"symbols\":[],\"relative_path\":\"a\",\"language\":\"zorv\",\"adapter_version\":\"v\","
         "\"schema_version\":\"s\"}",
         true},
        {"missing optional parent", replaced(",\"parent\":\"Outer\"", ""), true},
        {"null optional signature", replaced("\"func f()\"", "null"), true},
        {"record as an array", "[\"s\",\"v\",\"zorv\",\"a\",[]]", true},
        {"example as an array", replaced("{\"language\":null,\"code\":\"f()\"}", "[null,\"f()\"]"), true},
        {"repeated key", replaced("{\"id\"", "{\"name\":\"g\",\"id\""), false},
        {"missing line", replaced("\"line\":3,", ""), false},
        {"missing docs", replaced("\"docs\":", "\"dox\":"), false},
        {"example without code", replaced("\"code\":\"f()\"", "\"cod\":\"f()\""), false},
        {"kind as its label", replaced("\"EnumVariant\"", "\"enum_variant\""), false},
        {"kind in other case", replaced("\"EnumVariant\"", "\"enumvariant\""), false},
        {"visibility in other case", replaced("\"Public\"", "\"public\""), false},
        {"negative line", replaced("\"line\":3", "\"line\":-3"), false},
        {"fractional line", replaced("\"line\":3", "\"line\":3.5"), false},
        {"short array", "[\"s\",\"v\",\"zorv\",\"a\"]", false},
        {"required text null", replaced("\"language\":\"zorv\",\"relative", "\"language\":null,\"relative"), false},
        {"trailing text", good + "x", false},
        {"not JSON", good.substr(0, good.size() - 1), false},
        {"deep nesting", replaced("{\"id\"", "{\"extra\":" + std::string(200, '[') + std::string(200, ']') + ",\"id\""),
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(read_doc_cache_entry(c.json).ok(), c.readable) << c.what;
}

// The byte 0xff cannot occur in valid UTF-8. The writer returns an error for the whole entry
// instead of replacing the byte, which would store a different path.
TEST(DocgenRecords, InvalidUtf8PathIsNotWritten) {
    DocgenCacheEntry entry = sample_entry();
    entry.symbols[0].source_path = "src/\xff.zorv";
    auto json = doc_cache_entry_to_json(entry);
    ASSERT_FALSE(json.ok());
    EXPECT_EQ(json.error(), "path contains invalid UTF-8 characters");
}

TEST(DocgenDiscovery, DepthZeroKeepsOnlyTheRootsFiles) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    std::string root = std::filesystem::temp_directory_path() / ("docgen_depth_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root + "/sub/inner");
    std::ofstream(root + "/a.zorv") << "const A = 1\n";
    std::ofstream(root + "/sub/b.zorv") << "const B = 1\n";
    // Canonical form needs an existing path, so this comes after the folders are made. It resolves
    // a temporary folder reached through a symbolic link before the path is passed as the root.
    root = std::filesystem::canonical(root).string();
    DiscoveryLimits limits{std::nullopt, 1000, 1000, 0};
    auto found = discover_sources(root, false, root, limits);
    // Removed before the assertions, because a failed ASSERT returns from the test at once and
    // would leave the folder behind.
    std::filesystem::remove_all(root);
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_EQ(found.value().files.size(), 1u);
    EXPECT_EQ(found.value().files[0].relative_path, "a.zorv");
    // The count is 1 though "sub" holds "inner": a directory beyond the limit is skipped whole and
    // what lies below it is not counted.
    EXPECT_EQ(found.value().skip_counts.max_depth, 1u);
    ASSERT_EQ(found.value().diagnostics.size(), 1u);
    EXPECT_EQ(found.value().diagnostics[0].message, "skipped directory 'sub' because max discovery depth (0) was exceeded");
}

TEST(DocgenNameCalls, AnyTextBeforeAParenCallsEachNameOnce) {
    // Hits are indexes into this list, so reordering it changes the expected numbers in the cases.
    const std::vector<std::string> names = {"f", "load", "o.x", "\u00e9t\u00e9", "reload"};
    struct Case {
        const char* line;
        std::vector<int> hits;
    };
    const std::vector<Case> cases = {
        {"reload(x)", {1, 4}},                 // no word boundary: "load(" is inside "reload("
        {"def load(self): load(1) f(2)", {0, 1}},
        {"load (x)", {}},                      // the paren must follow at once
        {"Load(x)", {}},                       // case counts
        {"o.x(1) and \u00e9t\u00e9()", {2, 3}},
        {"(f(", {0}},
        {"", {}},
    };
    // One matcher and one vector serve all the lines. "load (x)" expects no hits right after a
    // line that hit "load", so calls_on_line must start each line afresh and empty the vector
    // itself.
    NameCallMatcher matcher(names);
    std::vector<int> hits;
    for (const auto& c : cases) {
        matcher.calls_on_line(c.line, hits);
        // Sorted because the test does not rely on the order in which the matcher reports names.
        std::sort(hits.begin(), hits.end());
        EXPECT_EQ(hits, c.hits) << c.line;
    }
}

}  // namespace
}  // namespace zorv
