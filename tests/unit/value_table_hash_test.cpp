// Text hashing must spread keys that differ only in a few inner bytes, the
// shape of generated keys such as "k12345".
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "interpreter/value_table.hpp"

namespace zorv {
namespace {

TEST(TextHash, ShortKeysDifferingInInnerBytesDoNotCollide) {
    std::unordered_set<uint64_t> full;
    std::unordered_set<uint64_t> low_bits;
    const int count = 20000;
    for (int i = 0; i < count; ++i) {
        uint64_t h = hash_text("k" + std::to_string(i));
        full.insert(h);
        low_bits.insert(h & 0xFFFF);
    }
    EXPECT_EQ(full.size(), static_cast<size_t>(count));
    // 20000 keys in 65536 buckets fill about 17,000 of them when spread well.
    EXPECT_GT(low_bits.size(), 15000u);
}

TEST(TextHash, EveryLengthUpToSixteenSeesEveryByte) {
    for (size_t n = 1; n <= 16; ++n) {
        std::string base(n, 'a');
        for (size_t i = 0; i < n; ++i) {
            std::string changed = base;
            changed[i] = 'b';
            EXPECT_NE(hash_text(base), hash_text(changed)) << "length " << n << " byte " << i;
        }
    }
}

}  // namespace
}  // namespace zorv
