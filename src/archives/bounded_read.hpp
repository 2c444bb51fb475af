#pragma once
// Reading a decoder's output under a cap: the decoder is asked for at most
// cap + 1 bytes, so a stream that expands without bound costs no more.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace zorv {

struct BoundedReadFailure {
    bool over_limit = false;  // more than the cap would come out
    std::string error;        // the decoder's text otherwise
};

// `reader.read(out, capacity)` answers the bytes placed (0 at the end) or
// a failure text. The buffer's first capacity is min(limit, 64 KiB).
template <typename Reader>
Result<std::vector<uint8_t>, BoundedReadFailure> bounded_read(Reader& reader, size_t limit) {
    std::vector<uint8_t> out;
    out.reserve(limit < 65536 ? limit : 65536);
    uint8_t chunk[32768];
    while (out.size() <= limit) {
        size_t want = limit + 1 - out.size();
        if (want > sizeof chunk) want = sizeof chunk;
        auto got = reader.read(chunk, want);
        if (!got) return fail(BoundedReadFailure{false, got.error()});
        if (*got == 0) return out;
        out.insert(out.end(), chunk, chunk + *got);
    }
    return fail(BoundedReadFailure{true, {}});
}

}  // namespace zorv
