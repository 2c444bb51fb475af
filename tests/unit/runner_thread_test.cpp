// Runner threads: their name and stack, and a crash told apart from a
// clean end.
#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <string>

#include "main/runner_thread.hpp"

namespace zorv {
namespace {

TEST(RunnerThread, RunsTheBodyOnANamedThreadWithTheStackAsked) {
    std::string name;
    size_t stack = 0;
    auto end = run_on_named_thread("zorv-interpreter-runner", RUNNER_STACK_BYTES, [&] {
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    });
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, ThreadEnd::Returned);
    EXPECT_EQ(name, "zorv-interprete");  // the system keeps 15 bytes
    EXPECT_GE(stack, RUNNER_STACK_BYTES);
}

TEST(RunnerThread, AnEscapingExceptionIsACrash) {
    testing::internal::CaptureStderr();
    auto end = run_on_named_thread("zorv-test-runner", 1 << 20, [] { throw std::runtime_error("boom"); });
    std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, ThreadEnd::Crashed);
    EXPECT_EQ(printed, "thread 'zorv-test-runner' crashed: boom\n");
}

// In place: the calling thread takes the name for the body, gives it back
// after, and a crash reads as one of a thread of that name.
TEST(RunnerThread, InPlaceTheCallerTakesTheNameAndACrashIsReportedUnderIt) {
    pthread_setname_np(pthread_self(), "caller");
    std::string inside;
    ThreadEnd end = run_as_named_runner("zorv-vm-runner", [&] {
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        inside = buffer;
    });
    EXPECT_EQ(end, ThreadEnd::Returned);
    EXPECT_EQ(inside, "zorv-vm-runner");
    testing::internal::CaptureStderr();
    end = run_as_named_runner("zorv-vm-runner", [] { throw std::runtime_error("boom"); });
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(end, ThreadEnd::Crashed);
    EXPECT_EQ(printed, "thread 'zorv-vm-runner' crashed: boom\n");
    char after[32] = {};
    pthread_getname_np(pthread_self(), after, sizeof after);
    EXPECT_EQ(std::string(after), "caller");
}

}  // namespace
}  // namespace zorv
