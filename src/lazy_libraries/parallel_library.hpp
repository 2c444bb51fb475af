#pragma once
// The data-parallel pool's table: oneTBB, which starts its own threads and
// costs every run its loading. Only work split across threads opens it;
// without the library the same work runs on the calling thread, in order.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "support/result.hpp"

namespace zorv {

// Work over the indices [begin, end) of one range of a split loop.
using RangeWork = std::function<void(size_t begin, size_t end)>;

// A fixed number of worker threads (a task arena), made by the library.
struct ParallelPool;

struct ParallelLibrary {
    // The threads the process may use (its CPU affinity).
    int (*default_concurrency)();
    // A pool of `threads` workers, started now; the message when it cannot start.
    Result<std::shared_ptr<ParallelPool>, std::string> (*start_pool)(int threads);
    // [0, n) split into ranges that run concurrently, on the pool or, when
    // it is null, on the calling thread's own; returns when every range has.
    void (*for_ranges)(ParallelPool* pool, size_t n, const RangeWork& work);
};

// The threads the process may use; 1 without the library.
int parallel_default_concurrency();

// A pool of `threads` workers; without the library, no pool (null), so the
// work later given to it runs on the caller.
Result<std::shared_ptr<ParallelPool>, std::string> start_parallel_pool(int threads);

// Runs `work` over [0, n) in ranges on the pool (null: the calling thread's
// own), or as one range on the calling thread without the library.
void parallel_for_ranges(ParallelPool* pool, size_t n, const RangeWork& work);

}  // namespace zorv

extern "C" const void* zorv_lazy_parallel() __attribute__((weak));
