/*
 * Turns native arguments into counts and bytes and writes byte runs to a descriptor, reporting a
 * bad value as nothing and a failed write as its error text.
 */
#include "interpreter/native_functions/io/shared.hpp"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "files/plain_io.hpp"

namespace zorv {

std::optional<uint64_t> non_negative_count_arg(const Value& value) {
    if (value.is(ValueTag::Int)) {
        if (value.as_int() < 0) return std::nullopt;
        return static_cast<uint64_t>(value.as_int());
    }
    if (value.is(ValueTag::Float)) {
        double f = value.as_float();
        // Every comparison with NaN is false, so it needs its own test.
        if (std::isnan(f) || f < 0) return std::nullopt;
        // The literal rounds to 2^64, so each double below it fits the cast; casting a larger one
        // would be undefined.
        if (f >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
        return static_cast<uint64_t>(f);
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> content_bytes_arg(const Value& value) {
    if (value.is(ValueTag::Str)) {
        const std::string& text = value.text();
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    if (value.is(ValueTag::Bytes)) return value.payload<BytesObject>().bytes;
    return std::nullopt;
}

std::optional<std::string> write_all_bytes(int fd, const uint8_t* data, size_t size) {
    if (auto written = write_all(fd, std::span(data, size)); !written) return io_error_text(written.error());
    return std::nullopt;
}

}  // namespace zorv
