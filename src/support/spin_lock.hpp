#pragma once
// A lock for critical sections of a few instructions (one value copied in
// or out). Uncontended it costs one atomic exchange where a mutex costs two
// library calls, which matters on paths as hot as a captured variable.
// While one thread alone touches values it costs no exchange at all.
#include <atomic>
#include <thread>

#include "support/value_sharing.hpp"

namespace zorv {

class SpinLock {
public:
    void lock() noexcept {
        // Nobody else to wait for; the flag is still set, so a thread
        // started inside the section waits for its end.
        if (!values_shared()) {
            held_.store(true, std::memory_order_relaxed);
            return;
        }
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
