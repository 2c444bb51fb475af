// Starting and joining the command-line runner thread.
#include "main/cli_runner.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "main/command_runner.hpp"

namespace zorv {

namespace {

struct RunnerJob {
    std::optional<Commands> preparsed;
    std::vector<std::string> args;
    bool crashed = false;
};

// An escaping exception is the runner's crash: report it here, where it
// happened, and let main end the process with 101.
void* cli_runner_main(void* raw) {
    auto* job = static_cast<RunnerJob*>(raw);
    try {
        run_command(std::move(job->preparsed), job->args);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "thread 'zorv-cli-runner' crashed: %s\n", error.what());
        job->crashed = true;
    } catch (...) {
        std::fprintf(stderr, "thread 'zorv-cli-runner' crashed\n");
        job->crashed = true;
    }
    return nullptr;
}

int report_start_failure(int error) {
    std::fprintf(stderr, "Error: failed to initialize CLI runner: %s\n", std::strerror(error));
    return 1;
}

}  // namespace

int run_on_cli_runner(std::optional<Commands> preparsed, std::vector<std::string> args) {
    RunnerJob job{std::move(preparsed), std::move(args)};

    pthread_attr_t attr;
    if (int error = pthread_attr_init(&attr)) return report_start_failure(error);
    int error = pthread_attr_setstacksize(&attr, CLI_RUNNER_STACK_BYTES);
    pthread_t thread;
    if (error == 0) error = pthread_create(&thread, &attr, cli_runner_main, &job);
    pthread_attr_destroy(&attr);
    if (error != 0) return report_start_failure(error);

    pthread_setname_np(thread, "zorv-cli-runner");
    pthread_join(thread, nullptr);
    return job.crashed ? 101 : 0;
}

}  // namespace zorv
