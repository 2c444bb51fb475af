#pragma once
// The threads that run the ordinary routes of one listen. A thread that
// answered its request waits for the next one instead of ending: making a
// thread costs more than most handlers take. Admission still bounds how
// many requests run at once; no request waits for a busy thread.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zorv {

class HttpRouteWorkers : public std::enable_shared_from_this<HttpRouteWorkers> {
public:
    using Job = std::function<void()>;

    // Runs the job on an idle thread, or on a new one; false when no
    // thread could be started (the job did not run).
    bool post(Job job);
    // Idle threads end now, busy ones after their job.
    void close();

private:
    void serve();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;  // guarded by mutex_
    size_t idle_ = 0;       // threads waiting for a job
    bool closed_ = false;
};

}  // namespace zorv
