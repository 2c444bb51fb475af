// Go "//" runs and "/*" blocks: where each starts and ends, the line it
// documents, the cleaning of its markers and the block that is never closed.
#include <gtest/gtest.h>

#include "doc_block_text.hpp"

namespace zorv {
namespace {

TEST(DocgenGoAdapter, BlocksHaveBoundsAndFollowingLine) {
    const std::vector<DocBlockCase> cases = {
        {"// A.\n//\n//go:generate x\nfunc A() {}\n", {"1-3>4|A.||go:generate x"}},
        {"// Old.\n\n// New.\n\ntype T struct {\n", {"1-1>3|Old.", "3-3>5|New."}},
        {"/// note\n", {"1-1>none|/ note"}},
        {"x := 1 // note\n/\n", {}},
        {"// run\n/* block */\nf\n", {"1-1>2|run", "2-2>3|block"}},
        {"/** Adds. */\nfunc Add() {}\n", {"1-1>2|Adds."}},
        {"/*\n * Text.\n */\n\nfunc F() {}\n", {"1-3>5|Text."}},
        {"/**/\n", {"1-1>none"}},
        {"a\n/* open\n\n * b\n", {"2-2>4|open|b"}},
        {"\t// Tab.\r\n\tfunc G() {}\r\n", {"1-1>2|Tab."}},
    };
    for (const DocBlockCase& c : cases) EXPECT_EQ(doc_block_texts("go", c.source), c.expected) << c.source;
}

}  // namespace
}  // namespace zorv
