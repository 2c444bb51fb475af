// The regex cache keeps the 8 most recently used patterns: a hit hands back
// the same compiled expression, an evicted or over-long pattern is compiled
// anew, and a pattern that does not compile is remembered as none.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "builtins/regex.hpp"

namespace zorv {
namespace {

std::string pattern_number(int i) { return "p" + std::to_string(i); }

TEST(RegexCache, HitReturnsTheSameCompiledExpression) {
    RegexCache cache;
    CompiledRegex first = cache.get("a+b");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache.get("a+b"), first);
}

TEST(RegexCache, PatternsThatDoNotCompileGiveNone) {
    RegexCache cache;
    EXPECT_EQ(cache.get("["), nullptr);
    EXPECT_EQ(cache.get("(a)\\1"), nullptr);
    EXPECT_EQ(cache.get("a(?=b)"), nullptr);
    EXPECT_EQ(cache.get("["), nullptr);
}

TEST(RegexCache, NinthPatternEvictsTheLeastRecentlyUsed) {
    RegexCache cache;
    CompiledRegex first = cache.get(pattern_number(0));
    for (int i = 1; i <= 8; ++i) cache.get(pattern_number(i));
    CompiledRegex again = cache.get(pattern_number(0));
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);
}

TEST(RegexCache, UseBetweenOthersKeepsAPatternCached) {
    RegexCache cache;
    CompiledRegex first = cache.get(pattern_number(0));
    for (int i = 1; i <= 20; ++i) {
        cache.get(pattern_number(i));
        EXPECT_EQ(cache.get(pattern_number(0)), first);
    }
}

TEST(RegexCache, LongPatternsAreCompiledOnEveryCall) {
    RegexCache cache;
    std::string limit(RegexCache::kMaxCachedPatternBytes, 'a');
    EXPECT_EQ(cache.get(limit), cache.get(limit));
    std::string longer = limit + "a";
    CompiledRegex one = cache.get(longer);
    ASSERT_NE(one, nullptr);
    EXPECT_NE(cache.get(longer), one);
}

// Threads missing and hitting on more patterns than the cache holds always
// get a working expression, and the matching runs outside the lock.
TEST(RegexCache, SharedBetweenThreads) {
    RegexCache cache;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 400; ++i) {
                std::string pattern = "x" + std::to_string((i + t) % 12) + "y";
                CompiledRegex regex = cache.get(pattern);
                if (!regex || !regex_is_match("a" + pattern + "b", pattern)) failures.fetch_add(1);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace zorv
