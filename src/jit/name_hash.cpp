#include "jit/name_hash.hpp"

#include <string>

namespace zorv {

namespace {

uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
    void compress(uint64_t m, int rounds) {
        v3 ^= m;
        for (int i = 0; i < rounds; ++i) round();
        v0 ^= m;
    }
};

uint64_t load_le(const unsigned char* p, size_t n) {
    uint64_t word = 0;
    for (size_t i = 0; i < n; ++i) word |= uint64_t{p[i]} << (8 * i);
    return word;
}

}  // namespace

uint64_t siphash(int c, int d, uint64_t k0, uint64_t k1, std::string_view bytes) noexcept {
    SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
               k1 ^ 0x7465646279746573ULL};
    auto data = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t whole = bytes.size() / 8 * 8;
    for (size_t i = 0; i < whole; i += 8) s.compress(load_le(data + i, 8), c);
    uint64_t last = load_le(data + whole, bytes.size() - whole) | (uint64_t{bytes.size() & 0xff} << 56);
    s.compress(last, c);
    s.v2 ^= 0xff;
    for (int i = 0; i < d; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

uint64_t jit_name_hash(std::string_view name) noexcept {
    std::string bytes(name);
    bytes.push_back('\xff');
    return siphash(1, 3, 0, 0, bytes);
}

}  // namespace zorv
