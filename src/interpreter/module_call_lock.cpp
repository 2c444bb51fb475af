// The one lock of module calls from parallel map jobs (module_call_lock.hpp).
// One lock for every module, so calls crossing from one module into
// another cannot take two locks in opposite orders.
#include "interpreter/module_call_lock.hpp"

#include <utility>

namespace zorv {

namespace {

thread_local bool in_parallel_job = false;

std::recursive_mutex& module_calls() {
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace

ParallelJobMark::ParallelJobMark() noexcept : outer_(std::exchange(in_parallel_job, true)) {}

ParallelJobMark::~ParallelJobMark() { in_parallel_job = outer_; }

std::unique_lock<std::recursive_mutex> lock_module_call() {
    if (!in_parallel_job) return {};
    return std::unique_lock(module_calls());
}

}  // namespace zorv
