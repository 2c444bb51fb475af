#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "interpreter/native_functions/pdf/thread.hpp"

namespace zorv {
namespace {

using namespace std::chrono_literals;

// Holds stand-in renders until the test opens it.
struct Gate {
    // Guards both flags below.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool saw_cancel = false;

    // The condition is checked before sleeping, so a wait that begins after release returns at
    // once. The gate never closes again.
    void wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return open; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

Gate* g_gate = nullptr;

PdfRenderOutput small_output(const PdfRenderJob& job) {
    PdfRenderOutput output;
    output.pdf = {'%', 'P', 'D', 'F', '-'};
    output.pages = 1;
    output.page_width_mm = job.options.page_width_mm;
    output.page_height_mm = job.options.page_height_mm;
    return output;
}

Result<PdfRenderOutput, std::string> render_after_gate(const PdfRenderJob& job) {
    g_gate->wait();
    return small_output(job);
}

// Works until told to stop, as the real layout does between boxes.
Result<PdfRenderOutput, std::string> render_until_cancelled(const PdfRenderJob& job) {
    while (!job.cancelled->load()) std::this_thread::sleep_for(1ms);
    {
        // This lock must end with its block, because wait takes the same mutex and would deadlock
        // if it were still held.
        std::lock_guard lock(g_gate->mutex);
        g_gate->saw_cancel = true;
    }
    g_gate->wait();
    return fail(std::string("cancelled"));
}

Result<PdfRenderOutput, std::string> render_throwing(const PdfRenderJob&) { throw std::runtime_error("boom"); }

PdfRenderJob job_with_timeout(std::chrono::milliseconds timeout) {
    PdfRenderJob job;
    job.html = "<p>x</p>";
    job.options.timeout = timeout;
    return job;
}

// Slots come back when renderer threads end, a moment after they answer.
bool slots_drain_to(uint32_t count) {
    // Polls for at least 20 seconds before giving up. It waits for a rising count as well as a
    // falling one.
    for (int i = 0; i < 20000 && pdf_renders_in_flight() != count; ++i) std::this_thread::sleep_for(1ms);
    return pdf_renders_in_flight() == count;
}

class PdfThread : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(slots_drain_to(0));
        g_gate = &gate_;
    }
    void TearDown() override {
        // The gate opens first, or held renders would never end and the drain below would time
        // out. The pointer is cleared last, when no render thread can still use it.
        gate_.release();
        set_pdf_render_function(render_html_to_pdf);
        EXPECT_TRUE(slots_drain_to(0));
        g_gate = nullptr;
    }
    Gate gate_;
};

TEST_F(PdfThread, FifthConcurrentRenderIsRefused) {
    set_pdf_render_function(render_after_gate);
    std::vector<std::thread> callers;
    // Filled with failures up front; each caller then replaces its own element, so no lock is
    // needed.
    std::vector<Result<PdfRenderOutput, std::string>> answers(kPdfRenderConcurrencyLimit, fail(std::string()));
    for (uint32_t i = 0; i < kPdfRenderConcurrencyLimit; ++i) {
        callers.emplace_back([&answers, i] { answers[i] = run_pdf_renderer_thread(job_with_timeout(30000ms)); });
    }
    // Without this wait the extra call could find a free slot before the callers have taken them
    // all.
    ASSERT_TRUE(slots_drain_to(kPdfRenderConcurrencyLimit));
    auto fifth = run_pdf_renderer_thread(job_with_timeout(30000ms));
    ASSERT_FALSE(fifth);
    EXPECT_EQ(fifth.error(), "pdf renderer concurrency limit reached");
    gate_.release();
    for (std::thread& caller : callers) caller.join();
    for (const auto& answer : answers) {
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->pages, 1u);
    }
}

TEST_F(PdfThread, AbandonedRenderHoldsItsSlotUntilItsThreadEnds) {
    set_pdf_render_function(render_until_cancelled);
    // The answer arrives after 100 ms although the render is still held, so the caller does not
    // wait for the thread to end.
    auto answer = run_pdf_renderer_thread(job_with_timeout(100ms));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "pdf render deadline exceeded");
    // The thread saw the cancel and now waits on the gate, still holding its slot.
    bool saw_cancel = false;
    for (int i = 0; i < 20000 && !saw_cancel; ++i) {
        // Sleeps before taking the lock, leaving the render thread free to set the flag.
        std::this_thread::sleep_for(1ms);
        std::lock_guard lock(gate_.mutex);
        saw_cancel = gate_.saw_cancel;
    }
    EXPECT_TRUE(saw_cancel);
    EXPECT_EQ(pdf_renders_in_flight(), 1u);
    gate_.release();
    EXPECT_TRUE(slots_drain_to(0));
}

TEST_F(PdfThread, ExceptionBecomesASafeFailure) {
    set_pdf_render_function(render_throwing);
    // The exception is thrown on the render thread, where escaping would end the process. The
    // caller gets a fixed message without the exception's text, and the slot is returned.
    auto answer = run_pdf_renderer_thread(job_with_timeout(30000ms));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "pdf renderer failed safely");
    EXPECT_TRUE(slots_drain_to(0));
}

}  // namespace
}  // namespace zorv
