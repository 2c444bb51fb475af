// Database handle locks, closing and the masked connection text: what a
// script cannot reach (a holder that fails while locked, slots emptied
// behind a handle's back).
#include "interpreter/database_handle.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "interpreter/native_functions/database/sqlite.hpp"

using namespace zorv;

namespace {

ConnectionSlotRef open_sqlite_slot() {
    auto live = sqlite_open_read_write(":memory:");
    EXPECT_TRUE(live.ok());
    return make_connection_slot(DatabaseConnection(std::move(live).value()));
}

// A thread that fails while it uses the connection leaves the slot marked.
void fail_while_using(ConnectionSlot& slot) {
    std::thread([&slot] {
        try {
            auto use = lock_connection_mutex_sqlite(slot);
            ASSERT_TRUE(use.ok());
            throw std::runtime_error("midway");
        } catch (const std::runtime_error&) {
        }
    }).join();
}

void fail_while_holding_flag(TransactionFlag& flag) {
    std::thread([&flag] {
        try {
            auto guard = lock_transaction_flag(flag);
            ASSERT_TRUE(guard.ok());
            throw std::runtime_error("midway");
        } catch (const std::runtime_error&) {
        }
    }).join();
}

}  // namespace

TEST(DatabaseHandle, SlotPoisonedByFailingHolder) {
    ConnectionSlotRef slot = open_sqlite_slot();
    fail_while_using(*slot);
    auto use = lock_connection_mutex_sqlite(*slot);
    ASSERT_FALSE(use.ok());
    EXPECT_EQ(use.error(), ConnectionLockFailure::Poisoned);
    EXPECT_EQ(connection_lock_error_text(use.error(), "database.connection: database lock poisoned"),
              "database.connection: database lock poisoned");
    auto take = lock_connection_for_take(*slot);
    ASSERT_FALSE(take.ok());
    EXPECT_EQ(take.error(), "database connection lock poisoned");
    auto open = ensure_connection_open(DatabaseKind::Sqlite, *slot);
    ASSERT_FALSE(open.ok());
    EXPECT_EQ(open.error(), "database connection lock poisoned");
    auto closed = close_database_connection(DatabaseKind::Sqlite, slot);
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error(), "database connection lock poisoned");
}

TEST(DatabaseHandle, FlagPoisonedByFailingHolder) {
    TransactionFlag flag;
    fail_while_holding_flag(flag);
    auto guard = lock_transaction_flag(flag);
    ASSERT_FALSE(guard.ok());
    EXPECT_EQ(guard.error(), "database.in_transaction: database lock poisoned");
}

TEST(DatabaseHandle, ClosedSlot) {
    ConnectionSlotRef slot = open_sqlite_slot();
    EXPECT_TRUE(ensure_connection_open(DatabaseKind::Sqlite, *slot).ok());
    EXPECT_TRUE(close_database_connection(DatabaseKind::Sqlite, slot).ok());
    EXPECT_TRUE(close_database_connection(DatabaseKind::Sqlite, slot).ok());
    auto use = lock_connection_mutex_sqlite(*slot);
    ASSERT_FALSE(use.ok());
    EXPECT_EQ(connection_lock_error_text(use.error(), "unused"), "database connection is closed");
    auto open = ensure_connection_open(DatabaseKind::Sqlite, *slot);
    ASSERT_FALSE(open.ok());
    EXPECT_EQ(open.error(), "database connection is closed");
    // A slot of one backend reads as closed to another's lock.
    ConnectionSlotRef other = open_sqlite_slot();
    EXPECT_FALSE(lock_connection_mutex_mysql(*other).ok());
}

TEST(DatabaseHandle, MaskConnectionPassword) {
    struct Case {
        const char* text;
        const char* masked;
    };
    const Case cases[] = {
        {":memory:", ":memory:"},
        {"data/app.db", "data/app.db"},
        {"host=db user=zorv password=hunter2 dbname=x", "host=db user=zorv password=*** dbname=x"},
        {"password=hunter2", "password=***"},
        {"host=db PASSWORD = hunter2", "host=db password=***"},
        {"host=db password='a b\\' c' dbname=x", "host=db password=*** dbname=x"},
        {"host=db password=\"q r\" port=1", "host=db password=*** port=1"},
        {"host=db mypassword=x", "host=db mypassword=x"},
        {"mysql://zorv:zorvpw@127.0.0.1:3306/zorv", "mysql://zorv:***@127.0.0.1:3306/zorv"},
        {"mysql://zorv:p/w@d@host/db", "mysql://zorv:***@host/db"},
        {"mysql://zorv@host/db", "mysql://zorv@host/db"},
        {"postgresql://u@host/db?sslmode=disable&password=pw&x=1", "postgresql://u@host/db?sslmode=disable&password=***&x=1"},
        {"postgresql://u:pw@host/db?password=pw2", "postgresql://u:***@host/db?password=***"},
    };
    for (const Case& c : cases) EXPECT_EQ(mask_connection_password(c.text), c.masked) << c.text;
}

TEST(DatabaseHandle, DisplayMasksPassword) {
    DatabaseHandle handle{DatabaseKind::MySql, nullptr, "mysql", "mysql://zorv:zorvpw@host/db",
                          std::make_shared<TransactionFlag>()};
    EXPECT_EQ(database_display_text(handle), "Database(type=mysql, connection=mysql://zorv:***@host/db)");
}
