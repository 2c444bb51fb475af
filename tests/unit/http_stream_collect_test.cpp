// Where a chunk boundary falls is up to the network, so the decoding of a
// character split across chunks is checked here on chosen splits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/native_functions/http/stream_collect.hpp"

namespace zorv {
namespace {

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

struct Split {
    const char* first;
    const char* second;
    const char* first_text;
    const char* second_text;
};

TEST(HttpStreamCollect, DecodesCharactersSplitAcrossChunks) {
    const Split cases[] = {
        {"a\xE2", "\x82\xAC" "b", "a", "\xE2\x82\xAC" "b"},    // three-byte character after its first byte
        {"a\xE2\x82", "\xAC", "a", "\xE2\x82\xAC"},              // ... after its second byte
        {"\xF0\x9F", "\x98\x80", "", "\xF0\x9F\x98\x80"},        // four bytes, split in half
        {"a\xFF", "b", "a\xEF\xBF\xBD", "b"},                    // an invalid byte is replaced at once
        {"a\xE0\x80", "b", "a\xEF\xBF\xBD\xEF\xBF\xBD", "b"},    // no completion exists: not kept
    };
    for (const Split& c : cases) {
        std::vector<uint8_t> pending = bytes_of(c.first);
        EXPECT_EQ(decode_utf8_incrementally(pending, false), c.first_text) << c.first;
        auto more = bytes_of(c.second);
        pending.insert(pending.end(), more.begin(), more.end());
        EXPECT_EQ(decode_utf8_incrementally(pending, false), c.second_text) << c.first;
        EXPECT_TRUE(pending.empty());
    }
}

TEST(HttpStreamCollect, FinalDecodingReplacesAnIncompleteEnd) {
    std::vector<uint8_t> pending = bytes_of("ok\xC3");
    EXPECT_EQ(decode_utf8_incrementally(pending, false), "ok");
    EXPECT_EQ(pending.size(), 1u);
    EXPECT_EQ(decode_utf8_incrementally(pending, true), "\xEF\xBF\xBD");
    EXPECT_TRUE(pending.empty());
}

}  // namespace
}  // namespace zorv
