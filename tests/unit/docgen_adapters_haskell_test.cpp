// Haskell "-- |" lines and "{-|" blocks: where each starts and ends, the
// line it documents, and the block that is never closed.
#include <gtest/gtest.h>

#include "doc_block_text.hpp"

namespace zorv {
namespace {

TEST(DocgenHaskellAdapter, BlocksHaveBoundsAndFollowingLine) {
    const std::vector<DocBlockCase> cases = {
        {"-- | Looks up.\n-- plain\nf :: Int\n", {"1-1>2|Looks up."}},
        {"-- | First.\n-- |-- | Second.\n\ng :: Int\n", {"1-1>2|First.", "2-2>4|Second."}},
        {"-- |\n", {"1-1>none|"}},
        {"{-| Summary -}\nf :: Int\n", {"1-1>2|Summary"}},
        {"{-|\n * one\n   two -}-}\n\nf :: Int\n", {"1-3>5|one|two"}},
        {"{-|\n-}\n", {"1-2>none"}},
        {"{-| Open\n\nf :: Int\n", {"1-1>3|Open|f :: Int"}},
        {"--| no\n-- ^ no\n{- no -}\n", {}},
    };
    for (const DocBlockCase& c : cases) EXPECT_EQ(doc_block_texts("haskell", c.source), c.expected) << c.source;
}

}  // namespace
}  // namespace zorv
