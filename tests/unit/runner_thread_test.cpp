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

}  // namespace
}  // namespace zorv
