/*
 * Checks the helpers behind static page building: the name lists shared by page count, the reading
 * of an on/off environment variable, and the arithmetic that turns pages, a limit and CPUs into
 * concurrency and threads. The cases are independent, and the flag case clears its process-wide
 * variable before and after use.
 */
#include <gtest/gtest.h>

#include <optional>

#include "interpreter/native_functions/async/ssg_pages.hpp"
#include "process/env.hpp"

namespace zorv {
namespace {

// A second call with the same count gets the very same lists.
TEST(SsgPageLists, SharedPerCount) {
    PageNameLists first = page_name_lists(11);
    PageNameLists again = page_name_lists(11);
    EXPECT_EQ(first.file_names.get(), again.file_names.get());
    EXPECT_EQ(first.headers.get(), again.headers.get());
    // The 11-page lists are still held by first, so the 12-page list cannot merely reuse their
    // address.
    EXPECT_NE(first.file_names.get(), page_name_lists(12).file_names.get());

    ASSERT_EQ(first.file_names->size(), 11u);
    ASSERT_EQ(first.headers->size(), 11u);
    EXPECT_EQ((*first.file_names)[0], "post_0.html");
    EXPECT_EQ((*first.file_names)[10], "post_10.html");
    EXPECT_EQ((*first.headers)[0], "<html><body><h1>Post 0</h1><article>");
    EXPECT_EQ((*first.headers)[0].size(), 36u);
    // One more digit in the heading makes one more byte: 36 for post 0, 37 for post 10.
    EXPECT_EQ((*first.headers)[10].size(), 37u);
}

TEST(SsgPages, EnvFlagEnabled) {
    constexpr std::string_view kName = "ZORV_SSG_FLAG_UNDER_TEST";
    env_unset(kName);
    EXPECT_FALSE(env_flag_enabled(kName));
    struct Case {
        std::string_view value;
        bool on;
    };
    // Unset is off, but set and empty is on. Only 0, no, off and false switch it off, after
    // trimming Unicode white space and ignoring case; a value that is not UTF-8 is off too.
    Case cases[] = {
        {"1", true},
        {"yes", true},
        {"", true},
        {"on", true},
        {"anything", true},
        {"0", false},
        {"no", false},
        {"off", false},
        {"false", false},
        {" FALSE\t", false},
        {"\xe3\x80\x80Off\xc2\xa0", false},
        {"0 0", true},
        {"\xff", false},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(env_set(kName, c.value));
        EXPECT_EQ(env_flag_enabled(kName), c.on) << '"' << c.value << '"';
    }
    env_unset(kName);
}

TEST(SsgPages, ConcurrencyArithmetic) {
    struct PagesCase {
        size_t n;
        int64_t limit;
        size_t pages;
    };
    PagesCase pages[] = {{10, 3, 3}, {2, 256, 2}, {1, 1, 1}, {5, 1000000, 5}};
    for (const PagesCase &c : pages) EXPECT_EQ(ssg_page_concurrency(c.n, c.limit), c.pages);

    struct ThreadsCase {
        size_t cpus;
        size_t concurrency;
        size_t threads;
    };
    // The smaller of CPUs and concurrency, but at least one: 0 CPUs with concurrency 5 still gives
    // 1 thread.
    ThreadsCase threads[] = {{8, 3, 3}, {2, 256, 2}, {0, 5, 1}, {4, 1, 1}};
    for (const ThreadsCase &c : threads) EXPECT_EQ(ssg_batch_thread_count(c.cpus, c.concurrency), c.threads);
}

}  // namespace
}  // namespace zorv
