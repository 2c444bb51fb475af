/*
 * Checks base64 encoding and strict decoding, including the exact error for each kind of bad
 * input. Errors and decoded text are folded into one string so that a single table covers both.
 * The four-character decoder is then held to the same answers as the whole-text one.
 */
#include "builtins/base64_codec.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv {
namespace {

std::string decoded_text(std::string_view text) {
    auto bytes = base64_decode(text);
    if (!bytes) return "error: " + bytes.error();
    return std::string(bytes->begin(), bytes->end());
}

TEST(Base64Codec, EncodesEveryTailLength) {
    EXPECT_EQ(base64_encode(std::string_view("")), "");
    EXPECT_EQ(base64_encode(std::string_view("A")), "QQ==");
    EXPECT_EQ(base64_encode(std::string_view("AB")), "QUI=");
    EXPECT_EQ(base64_encode(std::string_view("ABC")), "QUJD");
    EXPECT_EQ(base64_encode(std::string_view("\xff\xfe\xfd\xfc")), "//79/A==");
}

TEST(Base64Codec, DecodeTable) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Unused bits in the last symbol must be zero. In "QR==" the R stands for 17, binary 010001,
    // but one output byte uses only its top two bits, so the set low bit is refused. The error
    // gives the character code, 82, and its offset, 1. A single leftover symbol carries six bits,
    // too few for a byte, and is reported as a length error.
    const Case cases[] = {
        {"", ""},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"QQ", "error: Invalid padding"},
        {"QQ=", "error: Invalid padding"},
        {"QUJD=", "error: Invalid padding"},
        {"QQ===", "error: Invalid padding"},
        {"Q", "error: Invalid input length: 1"},
        {"QUJDQ===", "error: Invalid input length: 8"},
        {"QR==", "error: Invalid last symbol 82, offset 1."},
        {"QUJ=", "error: Invalid last symbol 74, offset 2."},
        {"QU JD", "error: Invalid symbol 32, offset 2."},
        {"QUJD\n", "error: Invalid symbol 10, offset 4."},
        {"QQ==QUJD", "error: Invalid symbol 61, offset 2."},
        {"QQ-_", "error: Invalid symbol 45, offset 2."},
    };
    for (const Case& c : cases) EXPECT_EQ(decoded_text(c.text), c.expected) << c.text;
}

TEST(Base64Codec, RoundTripsEveryByte) {
    std::vector<uint8_t> all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
    // 37 leaves a remainder of 1 when divided by 3, so successive lengths go through all three
    // tail sizes.
    for (size_t n = 0; n <= all.size(); n += 37) {
        std::span<const uint8_t> part(all.data(), n);
        auto back = base64_decode(base64_encode(part));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, std::vector<uint8_t>(part.begin(), part.end()));
    }
}

TEST(Base64Codec, QuartetsAgreeWithTheWholeDecoder) {
    const char* quartets[] = {"QUJD", "QUI=", "QQ==", "QR==", "QUJ=", "Q===", "====", "QU=D", "QU J"};
    for (const char* q : quartets) {
        uint8_t out[3];
        auto made = base64_decode_quartet(q, out);
        auto whole = base64_decode(q);
        // Only success has to agree here; the error texts are not compared.
        ASSERT_EQ(made.has_value(), whole.ok()) << q;
        if (made) EXPECT_EQ(std::vector<uint8_t>(out, out + *made), *whole) << q;
    }
}

TEST(Base64Codec, ScriptFacingMessage) {
    auto bad = decode_base64_value("QQ");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Base64 decode error: Invalid padding");
}

}  // namespace
}  // namespace zorv
