// Reused worker threads of a script server.
#include "http_route_workers.hpp"

#include <system_error>
#include <thread>
#include <utility>

namespace zorv {

// While there are at least as many waiting threads as queued jobs, every
// job has a thread that will take it; otherwise one more thread starts.
bool HttpRouteWorkers::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (jobs_.size() < idle_) {
            jobs_.push_back(std::move(job));
            wake_.notify_one();
            return true;
        }
    }
    try {
        std::thread([self = shared_from_this()] { self->serve(); }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    wake_.notify_one();
    return true;
}

void HttpRouteWorkers::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    wake_.notify_all();
}

void HttpRouteWorkers::serve() {
    std::unique_lock lock(mutex_);
    while (true) {
        while (jobs_.empty()) {
            if (closed_) return;
            ++idle_;
            wake_.wait(lock);
            --idle_;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
    }
}

}  // namespace zorv
