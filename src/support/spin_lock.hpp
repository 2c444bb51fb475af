#pragma once
// A lock for critical sections of a few instructions (one value copied in
// or out). Uncontended it costs one atomic exchange where a mutex costs two
// library calls, which matters on paths as hot as a captured variable.
#include <atomic>
#include <thread>

namespace zorv {

class SpinLock {
public:
    void lock() noexcept {
        while (held_.exchange(true, std::memory_order_acquire)) {
            while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
        }
    }
    bool try_lock() noexcept { return !held_.load(std::memory_order_relaxed) && !held_.exchange(true, std::memory_order_acquire); }
    void unlock() noexcept { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

}  // namespace zorv
