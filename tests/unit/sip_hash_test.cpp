#include "support/sip_hash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zorv {
namespace {

std::string counting_bytes(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(char(i));
    return s;
}

// Vectors from an independent reference; key 00..0f is the key of the
// published SipHash vectors, the zero key is the fingerprint's.
TEST(SipHash, Vectors) {
    const SipKey counting{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
    struct Case {
        SipKey key;
        std::string bytes;
        uint64_t hash;
    };
    const Case cases[] = {
        {{}, "", 0xd1fba762150c532cULL},
        {{}, "\xff", 0x30406ea523c53defULL},
        {{}, "a", 0x407448d2b89b1813ULL},
        {{}, "abcdefg", 0x6db12aae9070f506ULL},
        {{}, "abcdefgh", 0x3f7b849c0b8e35eaULL},
        {{}, "abcdefghi", 0xf89b34a3d11eb6e5ULL},
        {{}, "hello world\xff", 0x7161eb5598bec7cfULL},
        {counting, "", 0xabac0158050fc4dcULL},
        {counting, counting_bytes(15), 0xd320d86d2a519956ULL},
        {counting, counting_bytes(64), 0xf17997ec4b4a6065ULL},
    };
    for (const Case& c : cases) EXPECT_EQ(sip_hash_13(c.bytes, c.key), c.hash) << c.bytes.size() << " bytes";
}

// Any split of the input into pieces gives the one-shot hash.
TEST(SipHash, PiecewiseEqualsWhole) {
    const std::string text = counting_bytes(64);
    const uint64_t whole = sip_hash_13(text);
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        SipHasher13 hasher;
        hasher.write(std::string_view(text).substr(0, cut));
        hasher.write(std::string_view(text).substr(cut));
        EXPECT_EQ(hasher.finish(), whole) << cut;
    }
    SipHasher13 hasher;
    hasher.write("hello world");
    hasher.write_byte(0xff);
    EXPECT_EQ(hasher.finish(), 0x7161eb5598bec7cfULL);
}

}  // namespace
}  // namespace zorv
