// The phase timer and the JIT's compile entries, against counters of the
// test's own swapped in as the active ones.
#include <gtest/gtest.h>

#include <thread>

#include "benchmarks/runtime_measurements.hpp"
#include "bytecode/chunk.hpp"
#include "jit/compiler.hpp"
#include "jit/entries.hpp"

namespace zorv {
namespace {

class PhaseTimerTest : public ::testing::Test {
protected:
    // Starts with every counter at zero and is indexed by the enumerator's number.
    RuntimeCounterValues counters{};

    void activate() { measurements_detail::active_counters.store(&counters); }
    void deactivate() { measurements_detail::active_counters.store(nullptr); }
    // The active pointer refers into this fixture, so it must be cleared before the fixture is
    // destroyed.
    void TearDown() override { deactivate(); }
    uint64_t value(RuntimeCounter counter) const { return counters[static_cast<size_t>(counter)].load(); }
};

TEST_F(PhaseTimerTest, ActivationOnlyCountsWhenOnAtBothEnds) {
    {
        // The inner blocks decide when each timer ends. This one starts while counting is off, the
        // next one ends after it is switched off, and neither may add any time.
        PhaseTimer timer(RuntimeCounter::VmInclusiveWallNs);
        activate();
    }
    EXPECT_EQ(value(RuntimeCounter::VmInclusiveWallNs), 0u);
    {
        PhaseTimer timer(RuntimeCounter::VmInclusiveWallNs);
        deactivate();
    }
    EXPECT_EQ(value(RuntimeCounter::VmInclusiveWallNs), 0u);
}

TEST_F(PhaseTimerTest, AdditionsSaturate) {
    // Adding 100 to a value 10 below the maximum would wrap round to 89; the counter must stop at
    // the maximum instead.
    counters[static_cast<size_t>(RuntimeCounter::TaskQueueWallNs)].store(UINT64_MAX - 10);
    activate();
    add_runtime_counter(RuntimeCounter::TaskQueueWallNs, 100);
    EXPECT_EQ(value(RuntimeCounter::TaskQueueWallNs), UINT64_MAX);
    add_runtime_counter(RuntimeCounter::TaskQueueWallNs, 0);
    EXPECT_EQ(value(RuntimeCounter::TaskQueueWallNs), UINT64_MAX);
}

TEST_F(PhaseTimerTest, TwoThreadsBothAdd) {
    activate();
    constexpr uint64_t kRounds = 20000;
    auto work = [] {
        for (uint64_t i = 0; i < kRounds; ++i) {
            // Each round creates and ends one entry, so two threads of 20000 rounds must give
            // exactly 40000, with no update lost.
            auto timer = begin_jit_compile_entry();
        }
    };
    std::thread first(work), second(work);
    first.join();
    second.join();
    EXPECT_EQ(value(RuntimeCounter::JitCompileEntries), 2 * kRounds);
}

#if defined(__x86_64__)
TEST_F(PhaseTimerTest, RefusedLoopRegionCompileStillCounts) {
    auto jit = JitCompiler::create();
    ASSERT_TRUE(jit.ok()) << jit.error();
    BytecodeChunk chunk;
    activate();
    // The chunk is empty, so the compile is refused for its bounds, yet the attempt must still be
    // counted and timed.
    auto compiled = compile_loop_region(*jit, chunk, 5, std::nullopt, false, 9);
    ASSERT_FALSE(compiled.ok());
    EXPECT_EQ(compiled.error(), "loop bounds outside the chunk");
    EXPECT_EQ(value(RuntimeCounter::JitCompileEntries), 1u);
    EXPECT_GT(value(RuntimeCounter::JitCompileInclusiveWallNs), 0u);
}
#endif

}  // namespace
}  // namespace zorv
