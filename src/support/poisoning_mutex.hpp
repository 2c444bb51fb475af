#pragma once
// A mutex that remembers a holder that failed while holding it. A thread
// that unwinds out of a locked section may leave the guarded state half
// changed, so the lock is marked and every later locker can refuse to read
// it instead of trusting torn state.
#include <exception>
#include <mutex>

namespace zorv {

// A mutex and its poison mark; the mark is read and written only by
// holders of the mutex.
struct PoisoningMutex {
    std::mutex mutex;
    bool poisoned = false;  // guarded by mutex
};

// How far the calling thread was unwinding when it took a lock: the count
// of exceptions in flight on it.
inline int thread_failing_depth() { return std::uncaught_exceptions(); }

class PoisoningGuard;

// Releases a held lock. A thread that is unwinding now but was not when
// it locked (`failing_at_lock` from thread_failing_depth) marks the mutex
// poisoned first. A guard that holds nothing is left as it is.
void release_mutex_guard(PoisoningGuard& guard, int failing_at_lock);

// Holds a mutex with a poison mark from construction until release or
// destruction, both through release_mutex_guard.
class PoisoningGuard {
public:
    explicit PoisoningGuard(PoisoningMutex& mutex) : PoisoningGuard(mutex.mutex, mutex.poisoned) {}
    // For records that keep the mutex and its mark as two members.
    PoisoningGuard(std::mutex& mutex, bool& poisoned)
        : poisoned_(&poisoned), lock_(mutex), failing_at_lock_(thread_failing_depth()) {}
    PoisoningGuard(PoisoningGuard&&) noexcept = default;
    PoisoningGuard& operator=(PoisoningGuard&&) = delete;
    PoisoningGuard(const PoisoningGuard&) = delete;
    PoisoningGuard& operator=(const PoisoningGuard&) = delete;
    ~PoisoningGuard() { release_mutex_guard(*this, failing_at_lock_); }

    bool owns_lock() const { return lock_.owns_lock(); }
    // Whether an earlier holder failed; read while the lock is held.
    bool poisoned() const { return *poisoned_; }
    void unlock() { release_mutex_guard(*this, failing_at_lock_); }

private:
    friend void release_mutex_guard(PoisoningGuard& guard, int failing_at_lock);
    bool* poisoned_;
    std::unique_lock<std::mutex> lock_;
    int failing_at_lock_;
};

inline void release_mutex_guard(PoisoningGuard& guard, int failing_at_lock) {
    if (!guard.lock_.owns_lock()) return;
    if (thread_failing_depth() > failing_at_lock) *guard.poisoned_ = true;
    guard.lock_.unlock();
}

}  // namespace zorv
