#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>

#include "interpreter/native_functions/async/file_jobs.hpp"
#include "files/plain_io.hpp"

namespace zorv {
namespace {

// A job whose result never arrives still reports, once, as a lost job.
TEST(AsyncFileJobs, ThrowingJobReportsBackgroundFailure) {
    auto reported = std::make_shared<std::promise<int>>();
    run_file_job([]() -> FileJobResult { throw std::runtime_error("lost"); },
                 [reported](FileJobResult result) { reported->set_value(result ? 0 : result.error()); });
    EXPECT_EQ(reported->get_future().get(), kBackgroundFailed);
    EXPECT_EQ(io_error_text(kBackgroundFailed), "background task failed");
}

}  // namespace
}  // namespace zorv
