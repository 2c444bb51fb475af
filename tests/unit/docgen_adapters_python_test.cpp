// Python "#" runs and docstrings: where each starts and ends, the line it
// documents, the docstrings that give no block and the one never closed.
#include <gtest/gtest.h>

#include "doc_block_text.hpp"

namespace zorv {
namespace {

TEST(DocgenPythonAdapter, BlocksHaveBoundsAndFollowingLine) {
    const std::vector<DocBlockCase> cases = {
        {"# One.\n#\n## Title\ndef f():\n", {"1-3>4|One.||Title"}},
        {"\"\"\"Summary.\"\"\"\n\nclass A:\n", {"1-1>3|Summary."}},
        {"'''\n  Says \"hi\"\n\n'''\n  def m(self):\n", {"1-4>5|Says \"hi"}},
        {"\"\"\"\"\"\"\ndef f():\n", {}},
        {"\"\"\"Open\nmore\n", {"1-2>none|Open|more"}},
        {"\"\"\"a\n\"\"\"\n\"\"\"b\"\"\"\n", {"1-2>3|a", "3-3>none|b"}},
        {"r\"\"\"raw\"\"\"\nx = '''t'''\n", {}},
        {"'''x\"\"\"\ny'''\n", {"1-2>none|x|y"}},
    };
    for (const DocBlockCase& c : cases) EXPECT_EQ(doc_block_texts("python", c.source), c.expected) << c.source;
}

}  // namespace
}  // namespace zorv
