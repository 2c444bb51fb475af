#pragma once
// Reading zip archives: the central directory through libzip, each entry's
// raw data inflated here so that the declared size and the CRC-32 are
// checked by us, whatever the archive claims.
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

// What one central-directory record says about an entry.
struct ZipEntryInfo {
    std::string name;  // decoded: UTF-8 when flagged, else code page 437
    uint64_t declared_size = 0;
    uint64_t compressed_size = 0;
    uint32_t crc = 0;
    bool is_symlink = false;
    // Ends in '/' or '\'.
    bool is_directory() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
};

// An open archive; the archive and its source are released with it.
class ZipReader {
public:
    // Takes ownership of `fd` whether or not the open succeeds.
    static Result<ZipReader, std::string> open_descriptor(int fd);
    // The bytes must outlive the reader.
    static Result<ZipReader, std::string> open_memory(std::string_view bytes);

    ZipReader(ZipReader&& other) noexcept : archive_(other.archive_) { other.archive_ = nullptr; }
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;
    ~ZipReader();

    uint64_t entry_count() const;
    Result<ZipEntryInfo, std::string> entry(uint64_t index) const;
    zip_t* archive() const { return archive_; }

private:
    explicit ZipReader(zip_t* archive) : archive_(archive) {}
    zip_t* archive_;
};

// Why a read of entry data stopped short.
enum class EntryReadFault { None, LargerThanDeclared, Other };

// The decoded data of one entry. It hands out at most the declared size and
// fails with LargerThanDeclared when more would follow; at the end of the
// data it checks the CRC-32.
class ZipEntryStream {
public:
    // Refuses encrypted entries and methods other than stored and deflate.
    static Result<std::unique_ptr<ZipEntryStream>, std::string> open(const ZipReader& reader, uint64_t index,
                                                                     const ZipEntryInfo& info);
    ZipEntryStream(const ZipEntryStream&) = delete;
    ZipEntryStream& operator=(const ZipEntryStream&) = delete;
    ~ZipEntryStream();

    // Bytes placed in `out` (0 at the end), or a failure with its text.
    Result<size_t, std::string> read(uint8_t* out, size_t capacity);
    EntryReadFault last_fault() const { return fault_; }

private:
    ZipEntryStream() = default;
    Result<size_t, std::string> decode(uint8_t* out, size_t capacity);
    Result<size_t, std::string> copy_stored(uint8_t* out, size_t capacity);
    Result<size_t, std::string> inflate_into(uint8_t* out, size_t capacity);
    Result<size_t, std::string> fail_with(EntryReadFault fault, std::string text);
    Status<std::string> finish();
    Status<std::string> refill();

    zip_file_t* file_ = nullptr;
    bool deflated_ = false;
    bool inflating_ = false;
    z_stream inflater_{};
    uint8_t input_[16384];
    size_t input_pos_ = 0;
    size_t input_len_ = 0;
    bool input_done_ = false;  // the raw data is used up
    bool data_ended_ = false;  // the decoder has seen the end of the data
    bool finished_ = false;    // the end was checked against size and CRC
    uint64_t declared_ = 0;
    uint64_t compressed_size_ = 0;
    uint64_t raw_read_ = 0;
    uint64_t produced_ = 0;
    uint32_t expected_crc_ = 0;
    uLong crc_ = 0;
    EntryReadFault fault_ = EntryReadFault::None;
};

// The reader's text for data that runs past its declared size.
inline constexpr std::string_view kLargerThanDeclared = "File is larger than its declared uncompressed size";

}  // namespace zorv
