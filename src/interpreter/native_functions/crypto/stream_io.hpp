#pragma once
// Reading and hashing for the stream half of the crypto family: reads
// that a signal interrupts are retried, and a buffered reader tells the
// end of input apart from real failures.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "beneath/beneath_digest.hpp"
#include "support/result.hpp"

namespace zorv {

// One read(2) of at most `buffer.size()` bytes, retried while interrupted;
// the count read (0 at the end), or the errno.
Result<size_t, int> read_once(int fd, std::span<uint8_t> buffer);

// What a read of an exact count met.
enum class ExactRead { Filled, EndOfInput, Failed };

class BufferedReader {
public:
    BufferedReader(int fd, size_t capacity) : fd_(fd), buffer_(capacity) {}

    // Fills `out` whole; on Failed, error() holds the errno.
    ExactRead read_exact(std::span<uint8_t> out);
    // Up to `out.size()` bytes, taken from the buffer first.
    Result<size_t, int> read_some(std::span<uint8_t> out);
    int error() const { return error_; }

private:
    int fd_;
    std::vector<uint8_t> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    int error_ = 0;
};

}  // namespace zorv
