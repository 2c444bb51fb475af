// A download is published by one rename of a flushed temporary file in the
// destination directory, so the destination name never shows a partial body.
#include "interpreter/native_functions/http/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>
#include <system_error>
#include <vector>

#include "beneath/beneath_digest.hpp"
#include "support/chunk_queue.hpp"
#include "builtins/random.hpp"
#include "net/network_policy.hpp"
#include "files/plain_io.hpp"
#include "support/value_sharing.hpp"

namespace zorv {
namespace {

constexpr std::string_view kOp = "HTTP file download";

std::string os_error(int code) { return std::system_category().message(code); }

std::string download_failed(std::string_view detail) { return std::string(kOp) + " failed" + std::string(detail); }

// The directory the temporary file goes in: the path's parent, or "."
// for a path without one.
std::filesystem::path destination_directory(const std::string& output_path) {
    std::filesystem::path path(output_path);
    std::filesystem::path parent = path.parent_path();
    if (parent.empty() || parent == path) return ".";
    return parent;
}

// Removes the temporary file unless it was published.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!published_) ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    Status<std::string> create() {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return fail(download_failed(" to create temporary file: " + os_error(errno)));
        return Unit{};
    }
    Status<std::string> sync_and_close() {
        if (::fsync(fd_) != 0) return fail(download_failed(" to sync output: " + os_error(errno)));
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return fail(download_failed(" to sync output: " + os_error(errno)));
        return Unit{};
    }
    void mark_published() { published_ = true; }

private:
    std::string path_;
    int fd_ = -1;
    bool published_ = false;
};

Status<std::string> write_whole(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(download_failed(" while writing output: " + os_error(errno)));
        }
        if (written == 0) return fail(download_failed(" while writing output: failed to write whole buffer"));
        data += written;
        size -= static_cast<size_t>(written);
    }
    return Unit{};
}

// A dangling symbolic link counts as no destination, so it may be replaced.
bool is_dangling_link(const std::string& path) {
    struct stat link_info {};
    struct stat target_info {};
    return ::lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode) &&
           ::stat(path.c_str(), &target_info) != 0;
}

// Without overwrite the rename refuses a name that appeared while the body
// was streaming; filesystems without the flag fall back to link and unlink.
Status<std::string> publish(const std::string& temporary, const HttpDownloadJob& job) {
    const char* target = job.output_path.c_str();
    if (!job.overwrite) {
        int code = move_without_replacing(temporary, job.output_path);
        if (code == 0) return Unit{};
        if (code == EEXIST && !is_dangling_link(job.output_path)) {
            return fail(download_failed(": destination '" + job.output_path + "' already exists"));
        }
        if (code != EEXIST) return fail(download_failed(" to publish output: " + os_error(code)));
    }
    if (::rename(temporary.c_str(), target) != 0) return fail(download_failed(" to publish output: " + os_error(errno)));
    return Unit{};
}

// Bytes read from the network per hand-over; big enough that the queue
// costs nothing, small enough that three stages overlap well.
constexpr size_t kStageChunkBytes = 1 << 20;
constexpr size_t kStageQueueChunks = 8;
// Writeback of the written part starts every this many bytes, so the final
// flush has little left to do.
constexpr uint64_t kWritebackStep = 8u << 20;

// The file-writing stage: writes each chunk and starts writeback as it
// goes. The first failure stops it and is kept for the reader.
struct WriteStage {
    int fd = -1;
    ChunkQueue queue{kStageQueueChunks};
    std::string error;

    void run() {
        uint64_t written = 0;
        uint64_t flushed = 0;
        while (ByteChunk chunk = queue.pop()) {
            if (auto status = write_whole(fd, chunk->data(), chunk->size()); !status) {
                error = status.error();
                queue.abandon();
                return;
            }
            written += chunk->size();
            if (written - flushed >= kWritebackStep) {
                ::sync_file_range(fd, static_cast<off_t>(flushed), static_cast<off_t>(written - flushed),
                                  SYNC_FILE_RANGE_WRITE);
                flushed = written;
            }
        }
    }
};

// The hashing stage.
struct HashStage {
    ChunkQueue queue{kStageQueueChunks};
    Sha256Stream digest;

    void run() {
        while (ByteChunk chunk = queue.pop()) digest.update(chunk->data(), chunk->size());
    }
};

// At least a sixteenth of kStageChunkBytes from the network (less at the
// end), at most all of it; whole buffers are handed over, not copied.
Result<ByteChunk, std::string> read_stage_chunk(HttpOpenResponse& response) {
    auto chunk = std::make_shared<std::vector<uint8_t>>();
    chunk->reserve(kStageChunkBytes);
    while (chunk->size() < kStageChunkBytes / 16) {
        auto count = response.read_some(*chunk, kStageChunkBytes - chunk->size());
        if (!count) return fail(std::move(count).error());
        if (*count == 0) break;
    }
    return ByteChunk(std::move(chunk));
}

// Reads the body into the file, counting and hashing it: the network,
// the file and the digest each get a thread, so the slowest sets the pace.
Result<HttpDownloadReceipt, std::string> stream_body(HttpOpenResponse& response, TemporaryFile& file,
                                                     uint64_t max_bytes) {
    HttpDownloadReceipt receipt;
    receipt.status = response.status();
    WriteStage writer;
    writer.fd = file.fd();
    HashStage hasher;
    std::thread write_thread;
    std::thread hash_thread;
    share_values();
    try {
        write_thread = std::thread([&] { writer.run(); });
        hash_thread = std::thread([&] { hasher.run(); });
    } catch (const std::system_error&) {
        writer.queue.close();
        hasher.queue.close();
        if (write_thread.joinable()) write_thread.join();
        return fail(download_failed(": could not start a worker thread"));
    }
    std::optional<std::string> failure;
    for (;;) {
        auto chunk = read_stage_chunk(response);
        if (!chunk) {
            failure = download_failed(" while reading response: " + chunk.error());
            break;
        }
        size_t count = (*chunk)->size();
        if (count == 0) break;
        receipt.bytes += count;
        if (receipt.bytes > max_bytes) {
            failure = download_failed(": response exceeds max_bytes " + std::to_string(max_bytes));
            break;
        }
        if (!writer.queue.push(*chunk)) break;
        hasher.queue.push(std::move(*chunk));
    }
    if (failure) {
        writer.queue.abandon();
        hasher.queue.abandon();
    }
    writer.queue.close();
    hasher.queue.close();
    write_thread.join();
    hash_thread.join();
    if (failure) return fail(std::move(*failure));
    if (!writer.error.empty()) return fail(std::move(writer.error));
    receipt.sha256 = hasher.digest.hex_digest();
    return receipt;
}

// The request, the checks on the response, then the temporary file.
Result<HttpDownloadReceipt, std::string> transfer(const HttpDownloadJob& job, TemporaryFile& file) {
    const HttpRequestOptions& options = job.options;
    auto client = build_policy_http_client_for_url(job.url, options.timeout, options.explicit_deny_private,
                                                   options.pin_dns, options.follow_redirects, kOp);
    if (!client) return fail(std::move(client).error());
    HttpRequest request;
    request.method = "GET";
    request.url = job.url;
    if (auto applied = apply_request_headers(request, job.headers, kOp); !applied) return fail(applied.error());
    auto response = send_http_request(*client, std::move(request));
    if (!response) return fail(std::string(kOp) + " request failed: " + response.error());
    uint16_t status = response->status();
    if (status < 200 || status > 299) return fail(download_failed(" with status " + std::to_string(status)));
    if (auto length = response->declared_length(); length && *length > job.max_bytes) {
        return fail(download_failed(": content length " + std::to_string(*length) + " exceeds max_bytes " +
                                    std::to_string(job.max_bytes)));
    }
    if (auto created = file.create(); !created) return fail(created.error());
    auto receipt = stream_body(*response, file, job.max_bytes);
    if (!receipt) return receipt;
    if (auto synced = file.sync_and_close(); !synced) return fail(synced.error());
    if (auto published = publish(file.path(), job); !published) return fail(published.error());
    file.mark_published();
    return receipt;
}

Result<HttpDownloadReceipt, std::string> download_on_worker(const HttpDownloadJob& job) {
    struct stat info {};
    if (!job.overwrite && ::stat(job.output_path.c_str(), &info) == 0) {
        return fail(download_failed(": destination '" + job.output_path + "' already exists"));
    }
    std::filesystem::path directory = destination_directory(job.output_path);
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) return fail(download_failed(" to create destination directory: " + error.message()));
    auto uuid = uuid_v4_string();
    if (!uuid) return fail(download_failed(" to create temporary file: " + uuid.error()));
    TemporaryFile file((directory / (".zorv-download-" + *uuid + ".tmp")).string());
    return transfer(job, file);
}

}  // namespace

Result<HttpDownloadReceipt, std::string> http_download_file_worker(HttpDownloadJob job) {
    if (auto allowed = check_http_url_destination(job.url, kOp); !allowed) return fail(allowed.error());
    return run_http_worker_thread<HttpDownloadReceipt>(kOp, [&job] { return download_on_worker(job); });
}

}  // namespace zorv
