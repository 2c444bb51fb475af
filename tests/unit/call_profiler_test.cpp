// The call tree of a profiled run: paths, entry counts and how inclusive
// time adds up, with recursion counted once.
#include <gtest/gtest.h>

#include "interpreter/call_profiler.hpp"

namespace zorv {
namespace {

TEST(CallProfiler, PathsEntriesAndTimes) {
    CallProfiler calls;
    calls.leave();  // nothing open: ignored
    calls.enter("main");
    calls.enter("helper");
    calls.leave();
    calls.enter("helper");
    calls.enter("helper");  // recursion
    calls.leave();
    calls.leave();
    calls.enter("other");
    calls.leave();
    calls.leave();
    calls.enter("helper");  // the same name under another parent
    calls.leave();
    EXPECT_EQ(calls.entries(), 6u);

    auto stacks = calls.folded_stacks();
    ASSERT_EQ(stacks.size(), 5u);
    for (const char* path : {"main", "main;helper", "main;helper;helper", "main;other", "helper"}) {
        EXPECT_TRUE(stacks.contains(path)) << path;
    }
    auto times = calls.function_times();
    ASSERT_EQ(times.size(), 3u);
    // Inclusive time is self time plus the callees', each counted once:
    // the nested helper call is inside its caller's time already.
    EXPECT_EQ(times["main"], stacks["main"] + stacks["main;helper"] + stacks["main;helper;helper"] + stacks["main;other"]);
    EXPECT_EQ(times["helper"], stacks["main;helper"] + stacks["main;helper;helper"] + stacks["helper"]);
    EXPECT_EQ(times["other"], stacks["main;other"]);
}

}  // namespace
}  // namespace zorv
