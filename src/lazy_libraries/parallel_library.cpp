// The data-parallel pool as the program calls it: oneTBB lives in the
// parallel library, opened on the first split loop. Without it the work is
// done by the caller alone, which gives the same results.
#include "lazy_libraries/parallel_library.hpp"

#include <atomic>

#include "lazy_libraries/loader.hpp"

namespace zorv {

namespace {

// Vector scoring may split a loop per call: the table is kept once found.
std::atomic<const ParallelLibrary*> opened{nullptr};

const ParallelLibrary* parallel_library() {
    auto library = cached_lazy_library(opened, "parallel", zorv_lazy_parallel);
    return library ? *library : nullptr;
}

}  // namespace

int parallel_default_concurrency() {
    const ParallelLibrary* library = parallel_library();
    return library ? library->default_concurrency() : 1;
}

Result<std::shared_ptr<ParallelPool>, std::string> start_parallel_pool(int threads) {
    const ParallelLibrary* library = parallel_library();
    if (!library) return std::shared_ptr<ParallelPool>();
    return library->start_pool(threads);
}

void parallel_for_ranges(ParallelPool* pool, size_t n, const RangeWork& work) {
    const ParallelLibrary* library = parallel_library();
    if (!library) {
        if (n > 0) work(0, n);
        return;
    }
    library->for_ranges(pool, n, work);
}

}  // namespace zorv
