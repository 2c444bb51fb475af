// The global operator new and delete count only between a start and a stop.
#include <gtest/gtest.h>

#include <new>

#include "support/allocation_counts.hpp"

namespace zorv {
namespace {

TEST(AllocationCounts, CountedOnlyWhileOn) {
    void* before = ::operator new(16);
    start_counting_allocations();
    ::operator delete(before);  // a block from before still counts as given back
    void* block = ::operator new(32);
    void* array = ::operator new[](8, std::nothrow);
    ::operator delete(block, 32);
    ::operator delete[](array);
    ::operator delete(nullptr);  // no block, no deallocation
    AllocationCounts counts = stop_counting_allocations();
    EXPECT_EQ(counts.allocations, 2u);
    EXPECT_EQ(counts.deallocations, 3u);

    void* after = ::operator new(16);
    ::operator delete(after);
    start_counting_allocations();
    counts = stop_counting_allocations();
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.deallocations, 0u);
}

}  // namespace
}  // namespace zorv
