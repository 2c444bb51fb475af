/*
 * Turns blocking file work into jobs whose results come back as runtime tasks, with
 * write_whole_file as one such operation and run_file_job as the carrier.
 */
#include "interpreter/native_functions/async/file_jobs.hpp"

#include <fcntl.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "interpreter/async_runtime.hpp"
#include "files/plain_io.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

FileJobResult write_whole_file(const std::string& path, std::string_view content) {
    auto written = write_plain_file(path, text_bytes(content));
    if (!written) return fail(written.error());
    // A successful write has no text to report, so the empty string only fills the result type
    // shared with reads.
    return std::string();
}

void run_file_job(std::function<FileJobResult()> operation, FileJobDone done) {
    // The answer is posted to the runtime, where the task coordinates.
    const RuntimeHandle& runtime = shared_runtime();
    spawn_blocking_with_reply<FileJobResult>(runtime, std::move(operation), fail(kBackgroundFailed),
                                             [runtime, done = std::move(done)](FileJobResult result) {
                                                 // The shared pointer lets the posted closure be
                                                 // copied without copying the file's text, which is
                                                 // then moved into `done`.
                                                 auto shared = std::make_shared<FileJobResult>(std::move(result));
                                                 spawn_on_runtime(runtime, [done, shared] { done(std::move(*shared)); });
                                             });
}

}  // namespace zorv
