// The async runtime over Asio: an io_context driven by worker threads we
// start ourselves (so their stack size is ours to set), a blocking pool of
// on-demand threads, timers, the per-thread runtime context and the
// blocking bridge.
#include "interpreter/async_runtime.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "interpreter/module_call_lock.hpp"
#include "support/value_sharing.hpp"

namespace zorv {

namespace asio = boost::asio;

// ---- threads with a stack size of our choosing -------------------------------------

namespace {

void* run_thread_body(void* raw) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
    try {
        (*body)();
    } catch (...) {
        // A runtime thread never takes the process down with it.
    }
    return nullptr;
}

// Starts a detached thread; the system's error number when it cannot.
Status<int> start_detached_thread(size_t stack_bytes, std::function<void()> body) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return fail(rc);
    pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* heap = new std::function<void()>(std::move(body));
    pthread_t thread;
    share_values();
    int rc = pthread_create(&thread, &attr, run_thread_body, heap);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete heap;
        return fail(rc);
    }
    return Unit{};
}

}  // namespace

// ---- the runtime record ---------------------------------------------------------------

struct BlockingJobState {
    enum class Phase : uint8_t { Queued, Running, Finished, Aborted };
    std::mutex mutex;
    Phase phase = Phase::Queued;  // guarded by mutex
    std::function<void()> body;   // guarded by mutex; empty once taken
};

// Threads start when a job finds no idle thread and leave after a while
// without work, as a general-purpose blocking pool does.
struct BlockingPool {
    static constexpr size_t kMaxThreads = 512;
    static constexpr std::chrono::seconds kKeepAlive{10};

    std::mutex mutex;
    std::condition_variable work_ready;
    std::deque<std::shared_ptr<BlockingJobState>> queue;  // guarded by mutex
    size_t threads = 0;                                    // guarded by mutex
    size_t idle = 0;                                       // guarded by mutex
};

struct AsyncRuntime {
    RuntimeFlavour flavour = RuntimeFlavour::MultiThread;
    size_t stack_bytes = kRuntimeThreadStackBytes;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> keep_running{asio::make_work_guard(io)};
    BlockingPool pool;
    std::weak_ptr<AsyncRuntime> self;
};

RuntimeFlavour runtime_flavour(const RuntimeHandle& runtime) { return runtime->flavour; }

// ---- the thread's runtime context -----------------------------------------------------

namespace {

struct ThreadContext {
    RuntimeHandle current;
    EnterState entered = EnterState::NotEntered;
    AsyncRuntime* worker_of = nullptr;  // set on a worker thread of that runtime
};

thread_local ThreadContext thread_context;

// Installs a context for a scope and puts the previous one back.
class ContextSwap {
public:
    ContextSwap(RuntimeHandle current, EnterState entered, AsyncRuntime* worker_of)
        : saved_(std::exchange(thread_context, ThreadContext{std::move(current), entered, worker_of})) {}
    ~ContextSwap() { thread_context = std::move(saved_); }
    ContextSwap(const ContextSwap&) = delete;
    ContextSwap& operator=(const ContextSwap&) = delete;

private:
    ThreadContext saved_;
};

}  // namespace

RuntimeHandle current_runtime_handle() { return thread_context.current; }
EnterState current_enter_state() { return thread_context.entered; }

RuntimeEntry::RuntimeEntry(RuntimeHandle runtime)
    : saved_handle_(std::exchange(thread_context.current, std::move(runtime))),
      saved_state_(std::exchange(thread_context.entered, EnterState::EnteredBlockingAllowed)),
      saved_worker_(std::exchange(thread_context.worker_of, nullptr)) {}

RuntimeEntry::~RuntimeEntry() {
    thread_context.current = std::move(saved_handle_);
    thread_context.entered = saved_state_;
    thread_context.worker_of = saved_worker_;
}

// ---- worker threads --------------------------------------------------------------------

namespace {

// A worker drives the io_context until the process ends; a handler that
// throws is dropped and the worker goes on.
void run_worker(const RuntimeHandle& runtime) {
    ContextSwap context(runtime, EnterState::Entered, runtime.get());
    for (;;) {
        try {
            runtime->io.run();
            return;
        } catch (...) {
        }
    }
}

Status<std::string> start_workers(const RuntimeHandle& runtime, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        auto started = start_detached_thread(runtime->stack_bytes, [runtime] { run_worker(runtime); });
        if (!started) return fail(std::string(std::strerror(started.error())));
    }
    return Unit{};
}

}  // namespace

Result<RuntimeHandle, std::string> build_runtime(const RuntimeOptions& options) {
    auto runtime = std::make_shared<AsyncRuntime>();
    runtime->flavour = options.flavour;
    runtime->stack_bytes = options.stack_bytes;
    runtime->self = runtime;
    if (options.flavour == RuntimeFlavour::MultiThread) {
        if (auto started = start_workers(runtime, options.worker_threads); !started) {
            return fail(std::move(started).error());
        }
    }
    return runtime;
}

namespace async_runtime_detail {

std::atomic<bool> shared_built{false};
RuntimeHandle* shared_handle = nullptr;

const RuntimeHandle& build_shared_runtime() {
    // Never freed: the runtime lives until the process exits.
    static RuntimeHandle* handle = [] {
        auto built = build_runtime(RuntimeOptions{});
        if (!built) throw std::runtime_error("Failed to create the shared async runtime: " + built.error());
        auto* h = new RuntimeHandle(std::move(built).value());
        shared_handle = h;
        shared_built.store(true, std::memory_order_release);
        return h;
    }();
    return *handle;
}

}  // namespace async_runtime_detail

// ---- spawning ----------------------------------------------------------------------------

void spawn_on_runtime(const RuntimeHandle& runtime, std::function<void()> task) {
    asio::post(runtime->io, std::move(task));
}

// ---- the blocking pool ---------------------------------------------------------------------

namespace {

// Runs one job unless it was aborted before it started.
void run_job(const std::shared_ptr<BlockingJobState>& job) {
    std::function<void()> body;
    {
        std::lock_guard lock(job->mutex);
        if (job->phase != BlockingJobState::Phase::Queued) return;
        job->phase = BlockingJobState::Phase::Running;
        body = std::move(job->body);
        job->body = nullptr;
    }
    try {
        body();
    } catch (...) {
    }
    body = nullptr;  // what the job owns goes before it counts as finished
    std::lock_guard lock(job->mutex);
    job->phase = BlockingJobState::Phase::Finished;
}

void run_pool_thread(const RuntimeHandle& runtime) {
    ContextSwap context(runtime, EnterState::NotEntered, nullptr);
    BlockingPool& pool = runtime->pool;
    std::unique_lock lock(pool.mutex);
    for (;;) {
        if (pool.queue.empty()) {
            ++pool.idle;
            bool woke = pool.work_ready.wait_for(lock, BlockingPool::kKeepAlive, [&] { return !pool.queue.empty(); });
            --pool.idle;
            if (!woke) {
                --pool.threads;
                return;
            }
        }
        std::shared_ptr<BlockingJobState> job = std::move(pool.queue.front());
        pool.queue.pop_front();
        lock.unlock();
        run_job(job);
        job.reset();
        lock.lock();
    }
}

}  // namespace

BlockingJob spawn_blocking(const RuntimeHandle& runtime, std::function<void()> body) {
    auto job = std::make_shared<BlockingJobState>();
    job->body = std::move(body);
    BlockingPool& pool = runtime->pool;
    bool start_thread = false;
    {
        std::lock_guard lock(pool.mutex);
        pool.queue.push_back(job);
        if (pool.queue.size() > pool.idle && pool.threads < BlockingPool::kMaxThreads) {
            ++pool.threads;
            start_thread = true;
        }
    }
    pool.work_ready.notify_one();
    if (start_thread) {
        auto started = start_detached_thread(runtime->stack_bytes, [runtime] { run_pool_thread(runtime); });
        if (!started) {
            std::lock_guard lock(pool.mutex);
            --pool.threads;
            std::fprintf(stderr, "zorv: cannot start a blocking-pool thread: %s\n", std::strerror(started.error()));
        }
    }
    return BlockingJob(std::move(job));
}

bool BlockingJob::abort() const {
    if (!state_) return false;
    std::function<void()> dropped;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->phase != BlockingJobState::Phase::Queued) return false;
        state_->phase = BlockingJobState::Phase::Aborted;
        dropped = std::move(state_->body);
        state_->body = nullptr;
    }
    return true;  // `dropped` releases what the job owned, outside the lock
}

// ---- timers ----------------------------------------------------------------------------------

struct TimerState {
    explicit TimerState(asio::io_context& io) : timer(io) {}
    asio::steady_timer timer;
};

Timer start_timer(const RuntimeHandle& runtime, std::chrono::steady_clock::time_point deadline,
                  std::function<void()> on_fire) {
    auto state = std::make_shared<TimerState>(runtime->io);
    // Set up on the worker: an Asio timer is not safe to touch from two threads.
    asio::post(runtime->io, [state, deadline, on_fire = std::move(on_fire)]() mutable {
        state->timer.expires_at(deadline);
        state->timer.async_wait([state, on_fire = std::move(on_fire)](const boost::system::error_code& error) {
            if (!error) on_fire();
        });
    });
    return Timer(std::move(state));
}

void Timer::cancel() const {
    if (!state_) return;
    auto state = state_;
    asio::post(state->timer.get_executor(), [state] { state->timer.cancel(); });
}

std::chrono::steady_clock::time_point deadline_after_ms(uint64_t ms) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point now = Clock::now();
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
    if (ms >= static_cast<uint64_t>(limit.count())) return Clock::time_point::max();
    return now + std::chrono::milliseconds(ms);
}

// ---- the bridge --------------------------------------------------------------------------------

namespace {

// Shared with the work's `done`, which may still be running when the waiter
// has already returned.
struct Waiter {
    std::mutex mutex;
    std::condition_variable signalled;
    bool done = false;

    void signal() {
        std::lock_guard lock(mutex);
        done = true;
        signalled.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        signalled.wait(lock, [&] { return done; });
    }
};

void wait_entered(const RuntimeHandle& runtime, const AsyncWork& work) {
    ContextSwap context(runtime, EnterState::EnteredBlockingAllowed, nullptr);
    auto waiter = std::make_shared<Waiter>();
    work(runtime, [waiter] { waiter->signal(); });
    waiter->wait();
}

// Runs `body` on a new thread with no runtime context and joins it; an
// exception escaping there is raised again here.
void on_scoped_thread(const std::function<void()>& body) {
    std::exception_ptr escaped;
    share_values();
    std::thread thread([&] {
        try {
            body();
        } catch (...) {
            escaped = std::current_exception();
        }
    });
    thread.join();
    if (escaped) std::rethrow_exception(escaped);
}

void plain_wait(const RuntimeHandle& runtime, const AsyncWork& work) {
    if (thread_context.entered != EnterState::NotEntered) {
        // A nested wait would stall the runtime this thread drives.
        on_scoped_thread([&] { wait_entered(runtime, work); });
        return;
    }
    wait_entered(runtime, work);
}

// While a worker waits, a pool thread drives the runtime in its place.
class LentWorkerDuties {
public:
    explicit LentWorkerDuties(const RuntimeHandle& runtime) : released_(std::make_shared<std::atomic<bool>>(false)) {
        auto released = released_;
        spawn_blocking(runtime, [runtime, released] {
            ContextSwap context(runtime, EnterState::Entered, runtime.get());
            while (!released->load(std::memory_order_acquire)) {
                runtime->io.run_one_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~LentWorkerDuties() { released_->store(true, std::memory_order_release); }
    LentWorkerDuties(const LentWorkerDuties&) = delete;
    LentWorkerDuties& operator=(const LentWorkerDuties&) = delete;

private:
    std::shared_ptr<std::atomic<bool>> released_;
};

}  // namespace

void block_on_shared_runtime(const AsyncWork& work) { plain_wait(shared_runtime(), work); }

void block_on_with_handle(const RuntimeHandle& runtime, const AsyncWork& work) { plain_wait(runtime, work); }

void run_async_blocking(const AsyncWork& work) {
    // The work may call module code on job threads of its own.
    ModuleCallPause paused;
    RuntimeHandle current = thread_context.current;
    if (!current) return block_on_shared_runtime(work);
    if (current->flavour == RuntimeFlavour::CurrentThread) {
        return on_scoped_thread([&] { block_on_shared_runtime(work); });
    }
    switch (thread_context.entered) {
        case EnterState::NotEntered: return block_on_shared_runtime(work);
        case EnterState::Entered:
            if (thread_context.worker_of == current.get()) {
                LentWorkerDuties lent(current);
                ContextSwap left(current, EnterState::NotEntered, nullptr);
                return block_on_shared_runtime(work);
            }
            // Driving a runtime without leave to block: wait elsewhere.
            return on_scoped_thread([&] { block_on_shared_runtime(work); });
        case EnterState::EnteredBlockingAllowed: {
            ContextSwap left(current, EnterState::NotEntered, nullptr);
            return block_on_shared_runtime(work);
        }
    }
}

void run_outside_runtime(const std::function<void()>& work) {
    if (!thread_context.current) return work();
    on_scoped_thread(work);
}

}  // namespace zorv
