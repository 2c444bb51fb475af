// Ruby "#" runs and "=begin" blocks: where each starts and ends, the line
// it documents, and the block that is never closed.
#include <gtest/gtest.h>

#include "doc_block_text.hpp"

namespace zorv {
namespace {

TEST(DocgenRubyAdapter, BlocksHaveBoundsAndFollowingLine) {
    const std::vector<DocBlockCase> cases = {
        {"# Adds.\n#\n## Heading\n\n\ndef add\n", {"1-3>6|Adds.||Heading"}},
        {"# One.\n\n# Two.\n", {"1-1>3|One.", "3-3>none|Two."}},
        {"x = 1 # note\n", {}},
        {"=begin\nText one.\n\n  Text two.  \n=end\ndef a\n", {"1-5>6|Text one.|Text two."}},
        {"=begin\n=end\n", {"1-2>none"}},
        {"=begin notes\n=end\n", {}},
        {"# Lead.\n=begin\nx\n=end\n", {"1-1>2|Lead.", "2-4>none|x"}},
        {"a\n=begin\n\n=end here\n# not a hash block\n", {"2-2>4|=end here|# not a hash block"}},
    };
    for (const DocBlockCase& c : cases) EXPECT_EQ(doc_block_texts("ruby", c.source), c.expected) << c.source;
}

}  // namespace
}  // namespace zorv
