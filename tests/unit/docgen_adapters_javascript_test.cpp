// "/**" blocks as the JavaScript, TypeScript and PHP adapters read them:
// where each starts and ends, the line it documents, the cleaning of its
// markers and the block that is never closed.
#include <gtest/gtest.h>

#include "doc_block_text.hpp"

namespace zorv {
namespace {

TEST(DocgenJsdocBlocks, BlocksHaveBoundsAndFollowingLine) {
    const std::vector<DocBlockCase> cases = {
        {"", {}},
        {"/** Adds. */\n\n\nfunction add() {}\n", {"1-1>4|Adds. */"}},
        {"/**\n * Text.\n *\n * More.\n */\nclass A {}\n", {"1-5>6|Text.|More."}},
        {"/**/\nx\n", {"1-1>2|/"}},
        {"/***/\n", {"1-1>none"}},
        {"/** a\n /** b */\n/** c */\ny\n", {"1-2>3|a|b */", "3-3>4|c */"}},
        {"x\n/** Open.\n\n * still\ny\n", {"2-2>4|Open.|still|y"}},
        {"/* plain */\n// line\n  /** path a/*/b\nz\n", {"3-3>4|path a/*/b"}},
        {"/** CRLF. */\r\n\r\nf() {}\r\n", {"1-1>3|CRLF. */"}},
    };
    for (const DocBlockCase& c : cases) {
        for (const char* language : {"javascript", "typescript", "php"}) {
            EXPECT_EQ(doc_block_texts(language, c.source), c.expected) << language << ": " << c.source;
        }
    }
}

}  // namespace
}  // namespace zorv
