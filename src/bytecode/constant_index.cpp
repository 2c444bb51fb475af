// Hashing of constants, consistent with their equality, and the index.
#include "bytecode/constant_index.hpp"

#include <functional>
#include <string_view>

namespace zorv {

namespace {

// The result depends on argument order, so a chunk with 2 locals and 3 constants is not mixed the
// same way as one with 3 and 2.
size_t mix(size_t seed, size_t value) { return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

// Cheap fields only: equal chunks agree on all of them.
size_t chunk_hash(const BytecodeChunk& chunk) {
    size_t h = std::hash<size_t>{}(chunk.instructions.size());
    h = mix(h, chunk.local_count);
    h = mix(h, chunk.constants.size());
    if (chunk.name) h = mix(h, std::hash<std::string_view>{}(*chunk.name));
    return h;
}

}  // namespace

// The kind seeds the hash, so Int 1 and Bool true start from different seeds although both carry a
// 1.
size_t constant_hash(const Constant& c) {
    size_t h = static_cast<size_t>(c.kind());
    switch (c.kind()) {
        case Constant::Kind::Int: return mix(h, std::hash<int64_t>{}(std::get<0>(c.value)));
        case Constant::Kind::Float: {
            double v = std::get<1>(c.value);
            return mix(h, v == 0.0 ? 0 : std::hash<double>{}(v));
        }
        case Constant::Kind::String: return mix(h, std::hash<std::string_view>{}(std::get<2>(c.value)));
        case Constant::Kind::Bytes: {
            const auto& bytes = std::get<3>(c.value);
            return mix(h, std::hash<std::string_view>{}(
                              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        }
        case Constant::Kind::Bool: return mix(h, std::get<4>(c.value) ? 1 : 0);
        case Constant::Kind::Function: return mix(h, c.chunk() ? chunk_hash(*c.chunk()) : 0);
        // Kinds without a case of their own share one hash per kind; the comparison in add tells
        // their constants apart.
        default: return h;
    }
}

// Ends a chain in next_ and also means "not found" in add, so it can't serve as a pool index.
constexpr uint32_t kNoConstant = UINT32_MAX;

// Puts index at the head of its hash's chain. If 3 and then 7 share a hash, newest_ holds 7,
// next_[7] is 3 and next_[3] stays kNoConstant. Indexes must arrive in ascending order for the
// head to be the newest.
void ConstantIndex::link(size_t hash, size_t index) {
    if (next_.size() <= index) next_.resize(index + 1, kNoConstant);
    auto [it, inserted] = newest_.try_emplace(hash, static_cast<uint32_t>(index));
    if (!inserted) {
        next_[index] = it->second;
        it->second = static_cast<uint32_t>(index);
    }
}

constexpr size_t kScannedPoolSize = 16;

// Takes in the constants that add appended while it was still scanning. It runs once, before the
// new constant is pushed; newest_ is not cleared here.
void ConstantIndex::build(const BytecodeChunk& chunk) {
    built_ = true;
    next_.assign(chunk.constants.size(), kNoConstant);
    for (size_t i = 0; i < chunk.constants.size(); ++i) link(constant_hash(chunk.constants[i]), i);
}

// The chain runs newest first, so the whole chain is walked and the lowest
// equal index wins, as in a scan from the start of the pool.
size_t ConstantIndex::add(BytecodeChunk& chunk, Constant constant) {
    // A pool of 15 is still scanned; the first call that finds 16 builds the index, which then
    // stays in use.
    if (!built_ && chunk.constants.size() < kScannedPoolSize) return chunk.add_constant(std::move(constant));
    if (!built_) build(chunk);
    size_t hash = constant_hash(constant);
    auto it = newest_.find(hash);
    size_t found = kNoConstant;
    for (uint32_t i = it == newest_.end() ? kNoConstant : it->second; i != kNoConstant; i = next_[i]) {
        // Different constants can share a hash, hence the full comparison. On a chain 9, 4, 1 with
        // matches at 9 and 4, found ends as 4.
        if (constants_pool_together(chunk.constants[i], constant)) found = i;
    }
    if (found != kNoConstant) return found;
    chunk.constants.push_back(std::move(constant));
    size_t index = chunk.constants.size() - 1;
    link(hash, index);
    return index;
}

}  // namespace zorv
