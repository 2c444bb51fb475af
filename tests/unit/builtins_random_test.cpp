#include "builtins/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace zorv {
namespace {

// The ChaCha block function against the published 20-round test vector
// (key 00..1f, counter 1, nonce 00000009 0000004a): the 12-round stream
// uses the same function with fewer rounds.
TEST(SeededGenerator, ChachaBlockKnownAnswer) {
    std::array<uint32_t, 16> input{0x61707865, 0x3320646e, 0x79622d32, 0x6b206574, 0x03020100, 0x07060504,
                                   0x0b0a0908, 0x0f0e0d0c, 0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c,
                                   0x00000001, 0x09000000, 0x4a000000, 0x00000000};
    std::array<uint32_t, 16> expected{0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3, 0xc7f4d1c7, 0x0368c033,
                                      0x9aaa2204, 0x4e6cd4c3, 0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                                      0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
    EXPECT_EQ(chacha_block(input, 20), expected);
}

// The seeded sequence is part of the language: scripts that seed rely on
// these exact words on every platform and in every runtime. Draw 32 is the
// first word after the first four-block refill.
TEST(SeededGenerator, SequenceForSeedIsFixed) {
    std::array<uint32_t, 8> key{0x7ba18fa4, 0x0a3d3258, 0xcca1b8ea, 0xb8140169,
                                0x75c88c2b, 0x54f7b418, 0xa16e448d, 0xf220dfe4};
    EXPECT_EQ(seed_key_from_u64(42), key);
    ChaCha12Stream stream(key);
    std::vector<uint64_t> words;
    for (int i = 0; i < 40; ++i) words.push_back(stream.next_u64());
    EXPECT_EQ(words[0], 0x86cc7763222724a2ull);
    EXPECT_EQ(words[1], 0x8af00a133fad517dull);
    EXPECT_EQ(words[31], 0xe373bd0032102eecull);
    EXPECT_EQ(words[32], 0xec0619b0ee66b7a9ull);
    EXPECT_EQ(words[39], 0x6da293fb18d37054ull);
    EXPECT_NE(ChaCha12Stream(seed_key_from_u64(43)).next_u64(), words[0]);
}

TEST(SeededGenerator, BuiltinsFollowTheSeed) {
    set_random_seed_value(42);
    EXPECT_EQ(random_float(), 0.5265574090027738);
    EXPECT_EQ(random_float(), 0.5427252099031439);
    EXPECT_EQ(random_id_string(12), "b0a7sofax4sc");
    set_random_seed_value(42);
    random_float();
    random_float();
    EXPECT_EQ(random_int_in_range(1, 100), 64);
    EXPECT_EQ(random_int_in_range(-5, 5), -1);
    clear_random_seed_value();
}

// Concurrent seeded callers share one sequence: every word is used once.
TEST(SeededGenerator, ThreadsShareOneSequence) {
    set_random_seed_value(7);
    std::vector<std::vector<double>> drawn(4);
    std::vector<std::thread> threads;
    for (auto& out : drawn) {
        threads.emplace_back([&out] {
            for (int i = 0; i < 250; ++i) out.push_back(random_float());
        });
    }
    for (auto& t : threads) t.join();
    clear_random_seed_value();
    std::vector<double> all;
    for (auto& out : drawn) all.insert(all.end(), out.begin(), out.end());
    std::sort(all.begin(), all.end());
    set_random_seed_value(7);
    std::vector<double> expected;
    for (int i = 0; i < 1000; ++i) expected.push_back(random_float());
    clear_random_seed_value();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

TEST(SeededGenerator, WholeRangeAndUuid) {
    set_random_seed_value(1);
    ChaCha12Stream raw(seed_key_from_u64(1));
    EXPECT_EQ(random_int_in_range(INT64_MIN, INT64_MAX), static_cast<double>(static_cast<int64_t>(raw.next_u64())));
    clear_random_seed_value();
    auto uuid = uuid_v4_string();
    ASSERT_TRUE(uuid.ok());
    EXPECT_EQ(uuid->size(), 36u);
    EXPECT_EQ((*uuid)[14], '4');
}

}  // namespace
}  // namespace zorv
