// Zig doc comment runs: where each starts and ends, the line it documents
// and the text left once the markers are gone.
#include <gtest/gtest.h>

#include "doc_block_text.hpp"

namespace zorv {
namespace {

TEST(DocgenZigAdapter, DocRunsHaveBoundsAndFollowingLine) {
    const std::vector<DocBlockCase> cases = {
        {"/// Adds.\n///\n/// Wraps.\nfn add() void {}\n", {"1-3>4|Adds.||Wraps."}},
        {"//! Module.\n\nconst max = 10;\n", {"1-1>3|Module."}},
        {"/// One.\n// note\n/// Two.\n", {"1-1>2|One.", "3-3>none|Two."}},
        {"//// banner\n///! mixed //!\n\n\n", {"1-2>none|/ banner|! mixed //!"}},
        {"  \t/// Indented.  \r\nfn f() void {}", {"1-1>2|Indented."}},
        {"fn f() void {} /// trailing\n", {}},
    };
    for (const DocBlockCase& c : cases) EXPECT_EQ(doc_block_texts("zig", c.source), c.expected) << c.source;
}

}  // namespace
}  // namespace zorv
