// The threads that run request work for the servers. Each piece of work
// starts at once on a thread nobody else uses meanwhile, exactly as with a
// new thread per request; only the creation is saved when a thread is idle.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "http_server/library.hpp"
#include "support/value_sharing.hpp"

namespace zorv {

namespace {

// An idle thread ends after this long without work.
constexpr std::chrono::seconds kIdleLifetime{10};

class WorkerThreads {
public:
    bool start(std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            if (idle_ > 0) {
                --idle_;  // reserved for this work
                queue_.push_back(std::move(work));
                ready_.notify_one();
                return true;
            }
        }
        share_values();
        try {
            std::thread([this, first = std::move(work)]() mutable { serve(std::move(first)); }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

private:
    void serve(std::function<void()> work) {
        for (;;) {
            run(work);
            work = nullptr;
            std::unique_lock lock(mutex_);
            ++idle_;
            if (!ready_.wait_for(lock, kIdleLifetime, [&] { return !queue_.empty(); })) {
                --idle_;
                return;
            }
            work = std::move(queue_.front());
            queue_.pop_front();
        }
    }

    static void run(std::function<void()>& work) {
        try {
            work();
        } catch (...) {
            // Work reports its own failures; the thread stays usable.
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    size_t idle_ = 0;
};

}  // namespace

bool http_server_start_worker(std::function<void()> work) {
    // Never destroyed: idle threads may still wait on it at exit.
    static auto* threads = new WorkerThreads;
    return threads->start(std::move(work));
}

}  // namespace zorv
