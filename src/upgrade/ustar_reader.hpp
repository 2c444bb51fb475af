#pragma once
// A TAR reader over a byte stream that shows every header as it is: pax
// and GNU extension headers are entries of their own type, never folded
// into the next one, so a caller that accepts one plain file sees them.
#include <cstdint>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace zorv {

struct TarEntry {
    std::string path;  // prefix "/" name when the ustar prefix is set
    char type = '0';   // the type flag byte, NUL included
    uint64_t size = 0;
};

// Pulls headers and data from a reader with read(uint8_t*, size_t).
template <typename Source>
class UstarReader {
public:
    explicit UstarReader(Source& source) : source_(source) {}

    // The next header, nothing at the end marker, or the fault.
    Result<std::optional<TarEntry>, std::string> next();
    // Up to `capacity` bytes of the current entry's data (0 at its end).
    Result<size_t, std::string> read(uint8_t* out, size_t capacity);

private:
    Status<std::string> read_exact(uint8_t* out, size_t size);
    Status<std::string> skip(uint64_t size);

    Source& source_;
    uint64_t data_left_ = 0;
    uint64_t padding_ = 0;
};

// The header block's fields; the fault when its checksum or numbers fail.
Result<TarEntry, std::string> parse_ustar_header(const uint8_t* block);
bool is_zero_block(const uint8_t* block);

template <typename Source>
Status<std::string> UstarReader<Source>::read_exact(uint8_t* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        auto got = source_.read(out + done, size - done);
        if (!got) return fail(std::move(got).error());
        if (*got == 0) return fail(std::string("unexpected end of TAR archive"));
        done += *got;
    }
    return Unit{};
}

template <typename Source>
Status<std::string> UstarReader<Source>::skip(uint64_t size) {
    uint8_t scratch[8192];
    while (size > 0) {
        size_t step = size < sizeof scratch ? static_cast<size_t>(size) : sizeof scratch;
        if (auto read = read_exact(scratch, step); !read) return read;
        size -= step;
    }
    return Unit{};
}

template <typename Source>
Result<std::optional<TarEntry>, std::string> UstarReader<Source>::next() {
    if (auto skipped = skip(data_left_ + padding_); !skipped) return fail(std::move(skipped).error());
    data_left_ = padding_ = 0;
    uint8_t block[512];
    // The stream may simply end where the end marker would be.
    auto first = source_.read(block, sizeof block);
    if (!first) return fail(std::move(first).error());
    if (*first == 0) return std::optional<TarEntry>{};
    if (auto rest = read_exact(block + *first, sizeof block - *first); !rest) return fail(std::move(rest).error());
    if (is_zero_block(block)) return std::optional<TarEntry>{};
    auto entry = parse_ustar_header(block);
    if (!entry) return fail(std::move(entry).error());
    data_left_ = entry->size;
    padding_ = (512 - entry->size % 512) % 512;
    return std::optional<TarEntry>{std::move(entry).value()};
}

template <typename Source>
Result<size_t, std::string> UstarReader<Source>::read(uint8_t* out, size_t capacity) {
    if (data_left_ == 0 || capacity == 0) return size_t{0};
    size_t step = capacity < data_left_ ? capacity : static_cast<size_t>(data_left_);
    auto got = source_.read(out, step);
    if (!got) return fail(std::move(got).error());
    if (*got == 0) return fail(std::string("unexpected end of TAR archive"));
    data_left_ -= *got;
    return *got;
}

}  // namespace zorv
