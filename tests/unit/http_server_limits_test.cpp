// The four server limits read from the environment: their parsing,
// defaults and bounds are not visible to a script except through timing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "http_server/limits.hpp"

namespace zorv {
namespace {

// One text is written to all four variables, so a row shows how each limit treats the same input.
struct LimitCase {
    const char* value;  // null: unset
    long read_timeout_ms;
    long write_timeout_ms;
    size_t max_in_flight;
    long grace_ms;
};

// Surrounding blanks and a leading plus are accepted, and a number outside a limit's bounds moves
// to the nearest bound: " 2500" is kept as a timeout but becomes 1024 requests in flight. Text
// that is not a whole non-negative number gives the default instead. The last two rows sit on
// either side of 64 bits: 2^64 does not fit and gives the defaults, while 2^64 - 1 parses and is
// clamped.
TEST(HttpServerLimits, ParsedTrimmedAndClamped) {
    const LimitCase cases[] = {
        {nullptr, 10000, 5000, 32, 5000},
        {"50", 100, 100, 50, 50},
        {"999999", 300000, 300000, 1024, 60000},
        {" 2500\t", 2500, 2500, 1024, 2500},
        {"+2500", 2500, 2500, 1024, 2500},
        {"0", 100, 100, 1, 0},
        {"-5", 10000, 5000, 32, 5000},
        {"2.5s", 10000, 5000, 32, 5000},
        {"abc", 10000, 5000, 32, 5000},
        {"+", 10000, 5000, 32, 5000},
        {"", 10000, 5000, 32, 5000},
        {"18446744073709551616", 10000, 5000, 32, 5000},
        {"18446744073709551615", 300000, 300000, 1024, 60000},
    };
    const char* names[] = {"ZORV_HTTP_SERVER_READ_TIMEOUT_MS", "ZORV_HTTP_SERVER_WRITE_TIMEOUT_MS",
                           "ZORV_HTTP_SERVER_MAX_IN_FLIGHT", "ZORV_HTTP_SERVER_SHUTDOWN_GRACE_MS"};
    for (const LimitCase& c : cases) {
        for (const char* name : names) {
            if (c.value) {
                setenv(name, c.value, 1);
            } else {
                unsetenv(name);
            }
        }
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(http_server_read_timeout().count(), c.read_timeout_ms);
        EXPECT_EQ(http_server_write_timeout().count(), c.write_timeout_ms);
        EXPECT_EQ(http_server_max_in_flight(), c.max_in_flight);
        EXPECT_EQ(http_server_shutdown_grace().count(), c.grace_ms);
    }
    // The environment belongs to the process, so values left here would reach later tests.
    for (const char* name : names) unsetenv(name);
}

TEST(HttpServerLimits, AdmissionNeverPassesTheCap) {
    std::atomic<size_t> in_flight{0};
    EXPECT_TRUE(admit_in_flight(in_flight, 2));
    EXPECT_TRUE(admit_in_flight(in_flight, 2));
    // A refused request must leave the counter at 2.
    EXPECT_FALSE(admit_in_flight(in_flight, 2));
    EXPECT_EQ(in_flight.load(), 2u);
}

}  // namespace
}  // namespace zorv
