#pragma once
// The bounded file primitives of the web-data family: limit arguments, a
// regular-file opener that refuses links and oversize files, a byte-capped
// buffered writer, no-replace publishing of a temporary file, and reading
// under a byte budget (whole streams and capped line records).
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/value.hpp"
#include "files/plain_io.hpp"
#include "support/result.hpp"

namespace zorv {

inline constexpr size_t kWebDataBufferBytes = 8192;

// An Int from 1 to `maximum`, else "limit must be 1..{maximum}".
Result<int64_t, std::string> read_limit_argument(const Value& value, int64_t maximum);

// A read-only descriptor of a regular, non-link file of at most `maximum`
// bytes whose identity did not change while it was opened.
Result<FileDescriptor, std::string> open_bounded_regular_file(std::string_view path, uint64_t maximum);

// A new file ".tmp" + six random characters in `directory`, created
// exclusively with the mode 0600 (less the umask).
struct TempFile {
    FileDescriptor file;
    std::string path;
};
Result<TempFile, std::string> create_temp_file(std::string_view directory);

// A new directory `parent`/`prefix` + six random characters, created
// exclusively with `mode` (less the umask); answers its path. The family
// makes private ones, 0700.
Result<std::string, std::string> create_temp_directory(std::string_view parent, std::string_view prefix,
                                                       mode_t mode);

// A buffered writer that accepts at most `remaining` bytes in all. Dropping
// it writes out what is buffered and ignores errors of that write.
class CappedWriter {
public:
    CappedWriter(int fd, uint64_t remaining);
    CappedWriter(const CappedWriter&) = delete;
    CappedWriter& operator=(const CappedWriter&) = delete;
    ~CappedWriter();

    uint64_t remaining() const { return remaining_; }
    // Writes out the buffer.
    Status<std::string> flush();
    // Drops what is buffered, after a failure the caller cleans up itself.
    void discard() { buffer_.clear(); }

private:
    friend Status<std::string> write_capped(CappedWriter& writer, std::span<const uint8_t> bytes);
    int fd_;
    uint64_t remaining_;
    std::vector<uint8_t> buffer_;
};

// All the bytes or none of them: "output byte limit exceeded" when they do
// not fit in what remains.
Status<std::string> write_capped(CappedWriter& writer, std::span<const uint8_t> bytes);
Status<std::string> write_capped(CappedWriter& writer, std::string_view text);

using CappedContent = std::function<Status<std::string>(CappedWriter&)>;

// Writes a new temporary file beside `destination` through a writer capped
// at `limit`, then moves it there without replacing anything; on failure
// the temporary file is gone and the destination untouched.
Status<std::string> publish_temp_file_noreplace(std::string_view destination, const CappedContent& content,
                                                uint64_t limit);

// A source of bytes for the readers below: a descriptor, or a decompressor
// over one. Answers the count read (0 at end of stream) or an error text.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual Result<size_t, std::string> read(std::span<uint8_t> into) = 0;
};

// Reads a descriptor; interrupted reads are retried.
class DescriptorSource final : public ByteSource {
public:
    explicit DescriptorSource(int fd) : fd_(fd) {}
    Result<size_t, std::string> read(std::span<uint8_t> into) override;

private:
    int fd_;
};

// A buffered reader over a source. With a budget, a stream that yields one
// byte more than it fails with "expanded XML exceeded byte limit".
class ByteLimitedReader {
public:
    ByteLimitedReader(ByteSource& inner, std::optional<uint64_t> budget, size_t buffer_bytes = kWebDataBufferBytes);

    // The unread buffered bytes, reading the source when none are left; an
    // empty span is the end of the stream.
    Result<std::span<const uint8_t>, std::string> fill();
    void consume(size_t count);

private:
    ByteSource& inner_;
    std::optional<uint64_t> remaining_;
    std::vector<uint8_t> buffer_;
    size_t position_ = 0;
    size_t filled_ = 0;
};

// One line-feed-terminated record of at most `limit` bytes (the line feed
// counted and kept), nothing at end of stream, or the error text.
Result<std::optional<std::string>, std::string> read_record_capped(ByteLimitedReader& reader, uint64_t limit);
// The same into a caller's string, which keeps its capacity between
// records: false at end of stream.
Result<bool, std::string> read_record_capped_into(ByteLimitedReader& reader, uint64_t limit, std::string& record);

}  // namespace zorv
