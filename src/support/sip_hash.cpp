// SipHash with one compression round per word and three finalisation
// rounds, over 64-bit little-endian words.
#include "support/sip_hash.hpp"

namespace zorv {

namespace {

// Needs bits between 1 and 63, since a shift by 64 is undefined.
uint64_t rotl(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

void sip_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

}  // namespace

SipHasher13::SipHasher13(SipKey key)
    : v0_(key.k0 ^ 0x736f6d6570736575ULL),
      v1_(key.k1 ^ 0x646f72616e646f6dULL),
      v2_(key.k0 ^ 0x6c7967656e657261ULL),
      v3_(key.k1 ^ 0x7465646279746573ULL) {}

// The word enters v3_ before the round and v0_ after it; finish() repeats this order on its
// copies.
void SipHasher13::absorb(uint64_t word) {
    v3_ ^= word;
    sip_round(v0_, v1_, v2_, v3_);
    v0_ ^= word;
}

void SipHasher13::write_byte(uint8_t byte) {
    // The first byte of a word goes lowest: with length_ at 10, the byte is shifted by 16.
    tail_ |= uint64_t(byte) << (8 * (length_ % 8));
    ++length_;
    if (length_ % 8 == 0) {
        absorb(tail_);
        tail_ = 0;
    }
}

void SipHasher13::write(std::string_view bytes) {
    size_t i = 0;
    // Fill a partial word first, then take whole words straight from the input.
    while (i < bytes.size() && length_ % 8 != 0) write_byte(uint8_t(bytes[i++]));
    // Either length_ is now a multiple of 8 and tail_ is zero, or the input is used up, so
    // absorbing words directly keeps the byte order.
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word = 0;
        for (int b = 0; b < 8; ++b) word |= uint64_t(uint8_t(bytes[i + b])) << (8 * b);
        absorb(word);
        length_ += 8;
    }
    while (i < bytes.size()) write_byte(uint8_t(bytes[i++]));
}

uint64_t SipHasher13::finish() const {
    // Working on copies leaves the members untouched, so more bytes can be written afterwards.
    uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    // tail_ holds at most seven bytes, which leaves the top byte free for the length modulo 256.
    uint64_t last = tail_ | (length_ << 56);
    v3 ^= last;
    sip_round(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xff;
    for (int r = 0; r < 3; ++r) sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

uint64_t sip_hash_13(std::string_view bytes, SipKey key) {
    SipHasher13 hasher(key);
    hasher.write(bytes);
    return hasher.finish();
}

}  // namespace zorv
