#pragma once
// A mutex that remembers a holder that failed while holding it. A thread
// that unwinds out of a locked section may leave the guarded state half
// changed, so the lock is marked and every later locker can refuse to read
// it instead of trusting torn state.
#include <atomic>
#include <exception>
#include <mutex>

namespace zorv {

// Lockable like std::mutex, plus the poison mark.
class PoisoningMutex {
public:
    void lock() { mutex_.lock(); }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }
    bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }
    void mark_poisoned() { poisoned_.store(true, std::memory_order_release); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
};

// How far the calling thread was unwinding when it took a lock: the count
// of exceptions in flight on it.
inline int thread_failing_depth() { return std::uncaught_exceptions(); }

class PoisoningGuard;

// Releases a held lock. A thread that is unwinding now but was not when
// it locked (`failing_at_lock` from thread_failing_depth) marks the mutex
// poisoned first. A guard that holds nothing is left as it is.
void release_mutex_guard(PoisoningGuard& guard, int failing_at_lock);

// Holds a PoisoningMutex from construction until release or destruction,
// both through release_mutex_guard.
class PoisoningGuard {
public:
    explicit PoisoningGuard(PoisoningMutex& mutex)
        : mutex_(&mutex), lock_(mutex), failing_at_lock_(thread_failing_depth()) {}
    PoisoningGuard(PoisoningGuard&&) noexcept = default;
    PoisoningGuard& operator=(PoisoningGuard&& other) noexcept {
        if (this != &other) {
            release_mutex_guard(*this, failing_at_lock_);
            mutex_ = other.mutex_;
            lock_ = std::move(other.lock_);
            failing_at_lock_ = other.failing_at_lock_;
        }
        return *this;
    }
    PoisoningGuard(const PoisoningGuard&) = delete;
    PoisoningGuard& operator=(const PoisoningGuard&) = delete;
    ~PoisoningGuard() { release_mutex_guard(*this, failing_at_lock_); }

    bool owns_lock() const { return lock_.owns_lock(); }
    // Whether the mutex was poisoned by an earlier holder.
    bool poisoned() const { return mutex_->is_poisoned(); }
    void unlock() { release_mutex_guard(*this, failing_at_lock_); }

private:
    friend void release_mutex_guard(PoisoningGuard& guard, int failing_at_lock);
    PoisoningMutex* mutex_;
    std::unique_lock<PoisoningMutex> lock_;
    int failing_at_lock_;
};

inline void release_mutex_guard(PoisoningGuard& guard, int failing_at_lock) {
    if (!guard.lock_.owns_lock()) return;
    if (thread_failing_depth() > failing_at_lock) guard.mutex_->mark_poisoned();
    guard.lock_.unlock();
}

}  // namespace zorv
