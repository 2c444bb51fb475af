// Starting, naming and joining a runner thread.
#include "main/runner_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace zorv {

namespace {

// Runs a body under a thread name, either on a new thread or on the calling one, and tells whether
// an exception escaped it. Both entry points keep a ThreadJob on their own stack and hand it to
// run_job, which sets the name, calls the body and turns an escaping exception into a stderr line
// and a Crashed end. For a new thread the join keeps that job alive long enough and makes its end
// readable without a lock.
struct ThreadJob {
    const char* name;
    std::function<void()> body;
    ThreadEnd end = ThreadEnd::Returned;
};

void report_crash(const char* name, const char* what) {
    // Output the body left buffered on stdout goes out ahead of the crash line.
    std::fflush(stdout);
    std::string line = std::string("thread '") + name + "' crashed";
    if (what != nullptr) line += std::string(": ") + what;
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// The system keeps 15 bytes of a thread name; a longer one is cut there
// rather than refused.
void set_thread_name(const char* name) {
    char shown[16] = {};
    std::strncpy(shown, name, sizeof shown - 1);
    pthread_setname_np(pthread_self(), shown);
}

// The body under the runner's name; an escaping exception is its crash.
void run_job(ThreadJob& job) {
    set_thread_name(job.name);
    try {
        job.body();
    } catch (const std::exception& error) {
        report_crash(job.name, error.what());
        job.end = ThreadEnd::Crashed;
    } catch (...) {
        // Without this catch-all, an exception of another type would leave thread_main and
        // terminate the process.
        report_crash(job.name, nullptr);
        job.end = ThreadEnd::Crashed;
    }
}

void* thread_main(void* raw) {
    run_job(*static_cast<ThreadJob*>(raw));
    return nullptr;
}

}  // namespace

Result<ThreadEnd, int> run_on_named_thread(const char* name, size_t stack_bytes, std::function<void()> body) {
    ThreadJob job{name, std::move(body)};
    pthread_attr_t attr;
    if (int error = pthread_attr_init(&attr)) return fail(error);
    int error = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    if (error == 0) error = pthread_create(&thread, &attr, thread_main, &job);
    pthread_attr_destroy(&attr);
    // Checked after the attributes are destroyed, so a refused stack size and a failed create
    // share one clean-up.
    if (error != 0) return fail(error);
    pthread_join(thread, nullptr);
    return job.end;
}

ThreadEnd run_as_named_runner(const char* name, std::function<void()> body) {
    char saved[16] = {};
    bool named = pthread_getname_np(pthread_self(), saved, sizeof saved) == 0;
    ThreadJob job{name, std::move(body)};
    run_job(job);
    // The old name is put back only if it could be read.
    if (named) pthread_setname_np(pthread_self(), saved);
    return job.end;
}

}  // namespace zorv
