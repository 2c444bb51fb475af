// Split loops on oneTBB: the parallel library's one entry. A pool is a
// task arena; a loop without one runs in the calling thread's arena.
#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <exception>

#include "lazy_libraries/parallel_library.hpp"

namespace zorv {

struct ParallelPool {
    tbb::task_arena arena;
    explicit ParallelPool(int threads) : arena(threads) {}
};

namespace {

int default_concurrency() { return tbb::info::default_concurrency(); }

// The arena's threads start here, so a failure to start them is this
// call's, not the first loop's.
Result<std::shared_ptr<ParallelPool>, std::string> start_pool(int threads) {
    try {
        auto pool = std::make_shared<ParallelPool>(threads);
        pool->arena.initialize();
        return pool;
    } catch (const std::exception& fault) {
        return fail(std::string(fault.what()));
    }
}

void split(size_t n, const RangeWork& work) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n),
                      [&](const tbb::blocked_range<size_t>& range) { work(range.begin(), range.end()); });
}

void for_ranges(ParallelPool* pool, size_t n, const RangeWork& work) {
    if (pool == nullptr) return split(n, work);
    pool->arena.execute([&] { split(n, work); });
}

const ParallelLibrary kParallelLibrary{default_concurrency, start_pool, for_ranges};

}  // namespace
}  // namespace zorv

extern "C" const void* zorv_lazy_parallel() { return &zorv::kParallelLibrary; }
