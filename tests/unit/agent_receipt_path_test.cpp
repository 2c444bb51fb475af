#include "agent_project/quillbay_run.hpp"

#include <gtest/gtest.h>

namespace zorv {
namespace {

TEST(AgentReceiptPath, RelativeBeneathTheRootOnly) {
    struct Case {
        const char* receipt;
        const char* expected;
    };
    const Case cases[] = {
        {"/p/root/.quillbay/runs/r1.json", ".quillbay/runs/r1.json"},
        {"/p/root", ""},
        {"/p/root/", ""},
        {"/p/root//runs/./r.json", "runs/r.json"},
        {"/p/rooted/r.json", "/p/rooted/r.json"},  // a longer name is not the root
        {"/p/r.json", "/p/r.json"},
        {"runs/r.json", "runs/r.json"},
        {"/p/root/../x", "../x"},  // components, not a resolved path
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(relativize_receipt_path("/p/root", c.receipt), c.expected) << c.receipt;
}

}  // namespace
}  // namespace zorv
