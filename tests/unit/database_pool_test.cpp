#include "interpreter/native_functions/database/pool.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorv {
namespace {

using namespace std::chrono_literals;

Value num(int64_t v) { return Value::from_int(v); }

// min_connections 0 unless given, so any small max is valid.
DatabasePoolRef sqlite_pool(PoolOptionMap options, std::string type = "sqlite", std::string path = ":memory:") {
    options.insert(options.begin(), {"min_connections", num(0)});
    auto pool = parse_pool_options(std::move(type), std::move(path), options, nullptr, false);
    EXPECT_TRUE(pool.ok()) << (pool.ok() ? "" : pool.error());
    return pool.value();
}

uint64_t stat(const DatabasePoolRef& pool, std::string_view key) {
    for (const auto& [name, value] : pool_stats(pool))
        if (name == key) return value;
    ADD_FAILURE() << "no stat " << key;
    return 0;
}

size_t waiting(const DatabasePoolRef& pool) {
    PoisoningGuard guard(pool->shared->mutex);
    return pool->shared->state.waiters.size();
}

const void* live_connection(const ConnectionSlotRef& slot) {
    PoisoningGuard guard(slot->mutex);
    auto* live = std::get_if<SqliteConnectionPtr>(&slot->connection);
    return live ? live->get() : nullptr;
}

PooledConnection acquire_ok(const DatabasePoolRef& pool) {
    auto got = acquire_pooled_connection(pool);
    EXPECT_TRUE(got.ok()) << (got.ok() ? "" : got.error());
    return got.value();
}

std::string acquire_error(const DatabasePoolRef& pool) {
    auto got = acquire_pooled_connection(pool);
    return got.ok() ? "" : got.error();
}

std::string release_error(const DatabasePoolRef& pool, const PooledConnection& lent) {
    auto released = release_pooled_connection(pool, lent.kind, lent.slot);
    return released.ok() ? "" : released.error();
}

TEST(DatabasePool, OptionMessages) {
    struct Case {
        PoolOptionMap options;
        bool strict;
        const char* error;  // "" = accepted
    };
    const Case cases[] = {
        {{}, false, ""},
        {{{"min_connections", num(0)}, {"max_connections", num(1)}}, false, ""},
        {{{"bogus", num(1)}}, false, ""},
        {{{"bogus", num(1)}}, true, "unknown pool option 'bogus'"},
        {{{"min_connections", num(3)}, {"max_connections", num(2)}}, false,
         "min_connections cannot be greater than max_connections"},
        {{{"min_connections", num(65)}}, false, "pool option 'min_connections' must be between 0 and 64"},
        {{{"max_connections", num(0)}}, false, "pool option 'max_connections' must be between 1 and 128"},
        {{{"max_connections", Value::from_float(2.0)}}, false,
         "pool option 'max_connections' must be a non-negative integer"},
        {{{"max_connections", value_string_from_str("2")}}, false,
         "pool option 'max_connections' must be a non-negative integer"},
        {{{"idle_timeout_seconds", num(-1)}}, false,
         "pool option 'idle_timeout_seconds' must be a non-negative integer"},
        {{{"statement_timeout_ms", Value::null()}}, false,
         "pool option 'statement_timeout_ms' must be a non-negative integer"},
        {{{"connection_timeout", num(0)}}, false, "pool option 'connection_timeout' must be between 1 and 300"},
        {{{"acquisition_timeout_ms", num(99)}}, false,
         "pool option 'acquisition_timeout_ms' must be between 100 and 300000"},
        {{{"connect_timeout_ms", num(300001)}}, false,
         "pool option 'connect_timeout_ms' must be between 100 and 300000"},
        {{{"max_lifetime_seconds", num(86401)}}, false,
         "pool option 'max_lifetime_seconds' must be between 1 and 86400"},
        {{{"health_check", Value::null()}}, false, "pool option 'health_check' must be a boolean"},
        {{{"health_check", num(1)}}, false, "pool option 'health_check' must be a boolean"},
        // Checked in their fixed order, whatever the map's order.
        {{{"health_check", Value::null()}, {"max_connections", num(0)}}, false,
         "pool option 'max_connections' must be between 1 and 128"},
    };
    for (const auto& c : cases) {
        auto pool = parse_pool_options("sqlite", ":memory:", c.options, nullptr, c.strict);
        EXPECT_EQ(pool.ok() ? "" : pool.error(), c.error);
    }
}

TEST(DatabasePool, DefaultsAndDerivedTimeouts) {
    auto pool = parse_pool_options("sqlite", ":memory:", {}, nullptr, false).value();
    EXPECT_EQ(pool->min_connections, 2u);
    EXPECT_EQ(pool->max_connections, 20u);
    EXPECT_EQ(pool->acquisition_timeout, 30s);
    EXPECT_EQ(pool->connect_timeout, 10s);
    EXPECT_EQ(pool->idle_timeout, 300s);
    EXPECT_EQ(pool->max_lifetime, 1800s);
    EXPECT_EQ(pool->statement_timeout_ms, 30000u);
    EXPECT_TRUE(pool->health_check);
    EXPECT_EQ(sqlite_pool({{"connection_timeout", num(5)}})->acquisition_timeout, 5s);
    EXPECT_EQ(sqlite_pool({{"acquisition_timeout_ms", num(1250)}})->acquisition_timeout, 1250ms);
    EXPECT_FALSE(sqlite_pool({{"health_check", Value::from_bool(false)}})->health_check);
    EXPECT_EQ(database_pool_display_text(*sqlite_pool({{"max_connections", num(3)}})),
              "DatabasePool(type=sqlite, max=3)");
}

TEST(DatabasePool, DeadlineCountsTimeout) {
    auto pool = sqlite_pool({{"max_connections", num(1)}, {"acquisition_timeout_ms", num(100)}});
    auto first = acquire_ok(pool);
    EXPECT_EQ(acquire_error(pool), "database pool acquisition deadline exceeded");
    EXPECT_EQ(stat(pool, "acquire_timeouts"), 1u);
    EXPECT_EQ(stat(pool, "total"), 1u);
    EXPECT_EQ(stat(pool, "in_use"), 1u);
    EXPECT_EQ(waiting(pool), 0u);
}

TEST(DatabasePool, WaiterGetsTheReleasedConnection) {
    auto pool = sqlite_pool({{"max_connections", num(1)}, {"acquisition_timeout_ms", num(20000)}});
    auto first = acquire_ok(pool);
    const void* live = live_connection(first.slot);
    std::optional<PooledConnection> second;
    std::thread waiter([&] { second = acquire_ok(pool); });
    while (waiting(pool) < 1) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(release_error(pool, first), "");
    waiter.join();
    ASSERT_TRUE(second);
    EXPECT_EQ(live_connection(second->slot), live);
    EXPECT_EQ(live_connection(first.slot), nullptr);  // the released value is closed
    EXPECT_EQ(stat(pool, "total"), 1u);
}

TEST(DatabasePool, WaitersServedInArrivalOrder) {
    auto pool = sqlite_pool({{"max_connections", num(1)}, {"acquisition_timeout_ms", num(20000)}});
    auto first = acquire_ok(pool);
    std::mutex order_lock;
    std::vector<int> order;
    auto acquirer = [&](int id) {
        auto lent = acquire_ok(pool);
        {
            std::lock_guard<std::mutex> hold(order_lock);
            order.push_back(id);
        }
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(release_error(pool, lent), "");
    };
    std::thread earlier(acquirer, 1);
    while (waiting(pool) < 1) std::this_thread::sleep_for(1ms);
    std::thread later(acquirer, 2);
    while (waiting(pool) < 2) std::this_thread::sleep_for(1ms);
    // Spurious wake-ups change nothing: only the front of the line may take.
    for (int i = 0; i < 5; ++i) pool->shared->wakeup.notify_all();
    EXPECT_EQ(release_error(pool, first), "");
    earlier.join();
    later.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(stat(pool, "total"), 1u);
    EXPECT_EQ(stat(pool, "available"), 1u);
}

TEST(DatabasePool, ManyBorrowersStayWithinMax) {
    auto pool = sqlite_pool({{"max_connections", num(3)}, {"acquisition_timeout_ms", num(60000)}});
    std::vector<std::thread> borrowers;
    for (int t = 0; t < 8; ++t) {
        borrowers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                auto lent = acquire_ok(pool);
                EXPECT_LE(stat(pool, "total"), 3u);
                EXPECT_EQ(release_error(pool, lent), "");
            }
        });
    }
    for (auto& borrower : borrowers) borrower.join();
    EXPECT_EQ(stat(pool, "in_use"), 0u);
    EXPECT_EQ(stat(pool, "total"), stat(pool, "available"));
    EXPECT_LE(stat(pool, "total"), 3u);
    EXPECT_EQ(waiting(pool), 0u);
}

TEST(DatabasePool, ExpiryAtReuseEvicts) {
    struct Case {
        const char* key;
    };
    for (const Case c : {Case{"idle_timeout_seconds"}, Case{"max_lifetime_seconds"}}) {
        auto pool = sqlite_pool({{c.key, num(1)}, {"max_connections", num(1)}});
        auto lent = acquire_ok(pool);
        const void* old_live = live_connection(lent.slot);
        ASSERT_EQ(release_error(pool, lent), "");
        std::this_thread::sleep_for(1100ms);
        auto again = acquire_ok(pool);
        EXPECT_NE(live_connection(again.slot), nullptr) << c.key;
        EXPECT_NE(live_connection(again.slot), old_live) << c.key;
        EXPECT_EQ(stat(pool, "evictions"), 1u) << c.key;
        EXPECT_EQ(stat(pool, "total"), 1u) << c.key;
        EXPECT_EQ(stat(pool, "available"), 0u) << c.key;
    }
}

TEST(DatabasePool, ForeignAndRepeatedReleases) {
    auto pool = sqlite_pool({{"max_connections", num(2)}});
    auto other = sqlite_pool({});
    auto lent = acquire_ok(pool);
    auto stranger = acquire_ok(other);
    EXPECT_EQ(release_error(pool, stranger), "connection is not checked out from this pool");
    EXPECT_EQ(release_error(pool, lent), "");
    EXPECT_EQ(release_error(pool, lent), "connection is not checked out from this pool");
    EXPECT_EQ(stat(pool, "total"), 1u);
    EXPECT_EQ(stat(pool, "available"), 1u);
    EXPECT_EQ(stat(pool, "in_use"), 0u);
}

TEST(DatabasePool, ClosedLentConnectionReleasedGivesPlaceBack) {
    auto pool = sqlite_pool({});
    auto lent = acquire_ok(pool);
    {
        PoisoningGuard guard(lent.slot->mutex);
        lent.slot->connection = std::monostate{};  // as db_close leaves it
    }
    EXPECT_EQ(release_error(pool, lent), "");
    EXPECT_EQ(stat(pool, "total"), 0u);
    EXPECT_EQ(stat(pool, "available"), 0u);
}

TEST(DatabasePool, CloseSemantics) {
    auto pool = sqlite_pool({{"max_connections", num(2)}, {"acquisition_timeout_ms", num(20000)}});
    auto kept = acquire_ok(pool);
    auto returned = acquire_ok(pool);
    ASSERT_EQ(release_error(pool, returned), "");
    std::string waiter_error;
    auto blocker = acquire_ok(pool);  // both places taken: the next acquirer waits
    std::thread waiter([&] { waiter_error = acquire_error(pool); });
    while (waiting(pool) < 1) std::this_thread::sleep_for(1ms);
    close_pool(pool);
    waiter.join();
    EXPECT_EQ(waiter_error, "database pool is closed");
    EXPECT_EQ(stat(pool, "closed"), 1u);
    EXPECT_EQ(stat(pool, "available"), 0u);
    EXPECT_EQ(release_error(pool, kept), "");
    EXPECT_EQ(live_connection(kept.slot), nullptr);
    EXPECT_EQ(release_error(pool, blocker), "");
    EXPECT_EQ(stat(pool, "total"), 0u);
    EXPECT_EQ(acquire_error(pool), "database pool is closed");
    close_pool(pool);  // twice is harmless
    EXPECT_EQ(pool_stats(pool).size(), 11u);
}

TEST(DatabasePool, DroppedLeaseGivesPlaceBack) {
    auto pool = sqlite_pool({{"max_connections", num(1)}, {"acquisition_timeout_ms", num(100)}});
    { auto lent = acquire_ok(pool); }
    EXPECT_EQ(stat(pool, "total"), 0u);
    EXPECT_EQ(stat(pool, "in_use"), 0u);
    auto again = acquire_ok(pool);
    // A lease that outlives its pool is freed without touching it.
    pool.reset();
    again.slot.reset();
}

TEST(DatabasePool, OpeningFailuresAreCounted) {
    struct Case {
        const char* type;
        std::string path;
        const char* error_prefix;
    };
    const Case cases[] = {
        {"oracle", "x", "Unsupported database type: oracle"},
        {"SQLite", ":memory:", "Unsupported database type: SQLite"},
        {"sqlite", std::string("a\0b", 3), "Failed to create SQLite connection: "},
        {"mysql", "notaurl", "Invalid MySQL connection string: "},
    };
    for (const auto& c : cases) {
        auto pool = sqlite_pool({}, c.type, c.path);
        std::string error = acquire_error(pool);
        EXPECT_EQ(error.rfind(c.error_prefix, 0), 0u) << c.type << ": " << error;
        EXPECT_EQ(stat(pool, "connection_errors"), 1u) << c.type;
        EXPECT_EQ(stat(pool, "total"), 0u) << c.type;
    }
}

TEST(DatabasePool, PoisonedStateLock) {
    auto pool = sqlite_pool({});
    {
        PoisoningGuard guard(pool->shared->mutex);
        pool->shared->mutex.poisoned = true;
    }
    EXPECT_EQ(acquire_error(pool), "database pool lock poisoned");
    EXPECT_EQ(stat(pool, "total"), 0u);  // stats read through the mark
    EXPECT_EQ(waiting(pool), 0u);
}

}  // namespace
}  // namespace zorv
