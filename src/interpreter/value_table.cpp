#include "interpreter/value_table.hpp"

#include <sys/random.h>

#include <chrono>

namespace zorv {

namespace {

struct HashKey {
    uint64_t k0;
    uint64_t k1;
};

// Drawn once per process; a failing random source falls back to the clock
// so that hashing still works (only the unpredictability is weaker).
HashKey draw_hash_key() {
    HashKey key{0, 0};
    ssize_t got = getrandom(&key, sizeof key, 0);
    if (got != static_cast<ssize_t>(sizeof key)) {
        uint64_t t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        key.k0 = t * 0x9E3779B97F4A7C15ull;
        key.k1 = (t ^ reinterpret_cast<uintptr_t>(&key)) * 0xC2B2AE3D27D4EB4Full;
    }
    return key;
}

const HashKey& hash_key() {
    static const HashKey key = draw_hash_key();
    return key;
}

inline uint64_t mix(uint64_t a, uint64_t b) {
    __uint128_t r = static_cast<__uint128_t>(a) * b;
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

inline uint64_t read64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint64_t read32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t read_tail(const unsigned char* p, size_t n) {
    // n is 1..7. From 4 bytes on, two overlapping 4-byte reads cover every
    // byte (three single bytes would leave most of "k12345" unhashed).
    if (n >= 4) return (read32(p) << 32) | read32(p + n - 4);
    return (uint64_t{p[0]} << 56) | (uint64_t{p[n >> 1]} << 32) | p[n - 1] | (uint64_t{n} << 8);
}

constexpr uint64_t P0 = 0xA0761D6478BD642Full;
constexpr uint64_t P1 = 0xE7037ED1A0B428DBull;
constexpr uint64_t P2 = 0x8EBC6AF09C88C6E3ull;

}  // namespace

uint64_t hash_text(std::string_view text) noexcept {
    const HashKey& key = hash_key();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    uint64_t h = key.k0 ^ mix(n ^ P0, key.k1 ^ P1);
    while (n > 16) {
        h = mix(read64(p) ^ P1 ^ key.k1, read64(p + 8) ^ h);
        p += 16;
        n -= 16;
    }
    uint64_t a = 0;
    uint64_t b = 0;
    if (n >= 8) {
        a = read64(p);
        b = read64(p + n - 8);
    } else if (n > 0) {
        a = read_tail(p, n);
    }
    // The words are folded together first and then by the key: folding a short
    // text's word by one per-length constant alone spread some keys poorly.
    return mix(mix(a ^ P2 ^ key.k0, b ^ P1 ^ h) ^ text.size(), key.k1 ^ P0);
}

}  // namespace zorv
