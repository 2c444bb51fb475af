#pragma once
// The private temporary file a stream AEAD call writes into: created
// exclusively with mode 0600 beside the destination, written through a
// buffer, synced, then published under the destination name without
// replacing anything. Dropped unpublished, it removes its name.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace zorv {

class StreamOutputFile {
public:
    // Creates the temporary file; the failure is the operating system's text.
    static Result<StreamOutputFile, std::string> create(std::string temporary_path, size_t buffer_capacity);
    StreamOutputFile(StreamOutputFile&& other) noexcept;
    StreamOutputFile& operator=(StreamOutputFile&&) = delete;
    ~StreamOutputFile();

    Status<std::string> write(std::span<const uint8_t> bytes);
    // Flushes the buffer, fsyncs and closes the file.
    Status<std::string> finish();
    // Links the finished file at `output_path`, then drops the temporary
    // name; answers whether that name went away.
    Result<bool, std::string> publish(const std::string& output_path);
    // Sizes the write buffer; only before the first write.
    void reserve_buffer(size_t capacity) { buffer_.resize(capacity); }
    const std::string& temporary_path() const { return path_; }

private:
    StreamOutputFile(std::string path, int fd, size_t capacity);
    Status<std::string> flush();

    std::string path_;
    int fd_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    bool published_ = false;
};

}  // namespace zorv
