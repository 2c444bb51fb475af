#pragma once
// A hash index over a chunk's constant pool that answers what the linear
// pool scan answers (the first equal constant) without scanning: large
// script chunks hold thousands of constants, many of them whole functions.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "bytecode/chunk.hpp"

namespace zorv {

class ConstantIndex {
public:
    // The index of the first constant equal to the given one, appending it
    // to the chunk when there is none. Every constant added to the chunk
    // after the first call must come through here.
    size_t add(BytecodeChunk& chunk, Constant constant);

private:
    // Per hash the newest constant; `next_` chains to older ones.
    std::unordered_map<size_t, uint32_t> newest_;
    std::vector<uint32_t> next_;
    bool built_ = false;  // small pools are scanned, like the plain pool search
    void link(size_t hash, size_t index);
    void build(const BytecodeChunk& chunk);
};

// Equal constants hash alike (0.0 and -0.0 included).
size_t constant_hash(const Constant& constant);

}  // namespace zorv
