#include "support/value_sharing.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "interpreter/value.hpp"

namespace zorv {
namespace {

// These tests start threads of their own that copy values, where the
// program's own thread starts go through share_values().
const bool kTestsShareValues = (share_values(), true);

// A lone thread changes counts with plain stores; what it leaves is what
// the threads started after it see, and their copies made at once balance.
TEST(ValueSharing, CountsStayExactAcrossThreadsStartedAfterPlainChanges) {
    ASSERT_TRUE(kTestsShareValues);
    values_shared_flag.store(false);
    Value array = value_array({Value::from_int(1), Value::from_int(2)});
    std::vector<Value> held(100, array);  // plain increments
    held.resize(10);                      // plain decrements
    EXPECT_EQ(array.object()->refs.load(), 11u);
    share_values();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&array] {
            for (int i = 0; i < 100000; ++i) {
                Value copy = array;
                (void)copy;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(values_shared());
    EXPECT_EQ(array.object()->refs.load(), 11u);
    held.clear();
    EXPECT_TRUE(array.payload_is_unique());
}

}  // namespace
}  // namespace zorv
