#pragma once
// SipHash-1-3: a keyed 64-bit hash, fast on short inputs. The checker's
// module fingerprints use it with the zero key; name hashes reuse it.
#include <cstdint>
#include <string_view>

namespace zorv {

struct SipKey {
    uint64_t k0 = 0;  // key bytes 0-7, little-endian
    uint64_t k1 = 0;  // key bytes 8-15, little-endian
};

// Feeds bytes piecewise, so a text and a trailing marker hash without
// being copied into one buffer first.
class SipHasher13 {
public:
    explicit SipHasher13(SipKey key = {});
    void write(std::string_view bytes);
    void write_byte(uint8_t byte);
    // The hash of everything written so far; the hasher stays usable.
    uint64_t finish() const;

private:
    void absorb(uint64_t word);

    uint64_t v0_, v1_, v2_, v3_;
    uint64_t tail_ = 0;    // bytes not yet forming a whole word, little-endian
    uint64_t length_ = 0;  // total bytes written
};

uint64_t sip_hash_13(std::string_view bytes, SipKey key = {});

}  // namespace zorv
