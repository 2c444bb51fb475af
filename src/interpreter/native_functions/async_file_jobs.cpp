/*
 * Runs blocking file work away from the runtime and hands its outcome back through a callback.
 * run_file_job puts the operation on a blocking worker together with a shared reply object; when
 * the operation returns, the reply posts the result to the runtime, and the done callback runs
 * there. The read and write functions are plain blocking operations that return their outcome as a
 * value.
 */
#include "interpreter/native_functions/async_file_jobs.hpp"

#include <fcntl.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "interpreter/async_runtime.hpp"
#include "plain_io.hpp"
#include "utf8_text.hpp"

namespace zorv {

namespace {

// Carries a job's result back to its task; reports a lost job when it is
// destroyed unused. The report is posted to the runtime, where the task
// coordinates.
class FileJobReply {
public:
    FileJobReply(RuntimeHandle runtime, FileJobDone done) : runtime_(std::move(runtime)), done_(std::move(done)) {}
    FileJobReply(const FileJobReply&) = delete;
    FileJobReply& operator=(const FileJobReply&) = delete;
    ~FileJobReply() {
        if (done_) deliver(fail(kBackgroundFailed));
    }
    // Emptying done_ marks the reply as used, so the destructor stays silent and the callback gets
    // one outcome. The result sits behind a shared_ptr so that copying the posted closure does not
    // copy the file's text.
    void deliver(FileJobResult result) {
        auto shared = std::make_shared<FileJobResult>(std::move(result));
        FileJobDone done = std::move(done_);
        done_ = nullptr;
        spawn_on_runtime(runtime_, [done = std::move(done), shared] { done(std::move(*shared)); });
    }

private:
    RuntimeHandle runtime_;
    FileJobDone done_;
};

}  // namespace

FileJobResult read_text_file(const std::string& path) {
    auto opened = open_plain(path, O_RDONLY);
    if (!opened) return fail(opened.error());
    FileDescriptor file(opened.value());
    auto bytes = read_at_most(file.get(), std::numeric_limits<uint64_t>::max());
    if (!bytes) return bytes;
    if (!is_valid_utf8(bytes.value())) return fail(kInvalidUtf8);
    return bytes;
}

FileJobResult write_whole_file(const std::string& path, std::string_view content) {
    auto written = write_plain_file(path, text_bytes(content));
    if (!written) return fail(written.error());
    // Success carries no data, so a write reports it as empty text.
    return std::string();
}

void run_file_job(std::function<FileJobResult()> operation, FileJobDone done) {
    const RuntimeHandle& runtime = shared_runtime();
    auto reply = std::make_shared<FileJobReply>(runtime, std::move(done));
    spawn_blocking(runtime, [operation = std::move(operation), reply = std::move(reply)] {
        reply->deliver(operation());
    });
}

}  // namespace zorv
