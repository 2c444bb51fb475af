// The one lock of module calls from parallel map jobs (module_call_lock.hpp).
// One lock for every module, so calls crossing from one module into
// another cannot take two locks in opposite orders.
#include "interpreter/module_call_lock.hpp"

#include <mutex>
#include <utility>

namespace zorv {

namespace {

thread_local bool in_parallel_job = false;
// How many times this thread holds the lock.
thread_local int held_depth = 0;

std::recursive_mutex& module_calls() {
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace

ParallelJobMark::ParallelJobMark() noexcept : outer_(std::exchange(in_parallel_job, true)) {}

ParallelJobMark::~ParallelJobMark() { in_parallel_job = outer_; }

ModuleCallLock::ModuleCallLock(ModuleCallLock&& other) noexcept : held_(std::exchange(other.held_, false)) {}

ModuleCallLock& ModuleCallLock::operator=(ModuleCallLock&& other) noexcept {
    if (this != &other) {
        ModuleCallLock released(std::move(*this));
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

ModuleCallLock::~ModuleCallLock() {
    if (!held_) return;
    --held_depth;
    module_calls().unlock();
}

ModuleCallLock lock_module_call() {
    if (!in_parallel_job) return ModuleCallLock();
    module_calls().lock();
    ++held_depth;
    return ModuleCallLock(true);
}

ModuleCallPause::ModuleCallPause() noexcept : depth_(held_depth) {
    for (int i = 0; i < depth_; ++i) module_calls().unlock();
    held_depth = 0;
}

ModuleCallPause::~ModuleCallPause() {
    for (int i = 0; i < depth_; ++i) module_calls().lock();
    held_depth = depth_;
}

}  // namespace zorv
