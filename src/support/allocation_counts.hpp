#pragma once
// Heap blocks handed out and given back through the global operator new
// and delete, counted only between a start and a stop (`zorv profile`), so
// every other run pays one relaxed load per allocation.
#include <cstdint>

namespace zorv {

struct AllocationCounts {
    uint64_t allocations = 0;
    uint64_t deallocations = 0;
};

// Clears both counts and starts counting.
void start_counting_allocations();
// Stops counting; the counts since the start.
AllocationCounts stop_counting_allocations();

}  // namespace zorv
