#include "interpreter/native_functions/database/rollback.hpp"

#include <gtest/gtest.h>

#include <string>

#include "interpreter/database_handle.hpp"
#include "interpreter/native_functions/database/sqlite.hpp"

namespace zorv {
namespace {

// An in-memory SQLite handle inside a transaction the "script" began.
DatabaseHandle open_transaction() {
    auto connection = sqlite_open_read_write(":memory:");
    EXPECT_TRUE(connection.ok());
    DatabaseHandle handle;
    handle.kind = DatabaseKind::Sqlite;
    handle.connection = make_connection_slot(std::move(*connection));
    handle.db_type = "sqlite";
    handle.connection_string = ":memory:";
    auto use = lock_connection_mutex_sqlite(*handle.connection);
    EXPECT_TRUE(sqlite_transaction_statement(use->connection(), "BEGIN TRANSACTION").ok());
    handle.in_transaction->in_transaction = true;
    return handle;
}

Value database_value(DatabaseHandle handle) { return host_value(Ref<DatabaseObject>::make(std::move(handle))); }

// Whether the engine still has the transaction open: only then does COMMIT
// succeed. The slot's poison mark is lifted for the probe.
bool engine_transaction_open(const DatabaseHandle& handle) {
    handle.connection->mutex.poisoned = false;
    auto use = lock_connection_mutex_sqlite(*handle.connection);
    return use && sqlite_transaction_statement(use->connection(), "COMMIT").ok();
}

// What scripts cannot arrange: poisoned locks, a type text that disagrees
// with the kind, a slot emptied behind the flag's back.
TEST(DatabaseRollback, SkipsWhatItCannotTrust) {
    struct Case {
        const char* name;
        void (*spoil)(DatabaseHandle&);
        bool flag_after;
        bool engine_open_after;
    };
    const Case cases[] = {
        {"open", [](DatabaseHandle&) {}, false, false},
        {"flag poisoned", [](DatabaseHandle& h) { h.in_transaction->mutex.poisoned = true; }, true, true},
        {"slot poisoned", [](DatabaseHandle& h) { h.connection->mutex.poisoned = true; }, false, true},
        {"type disagrees", [](DatabaseHandle& h) { h.db_type = "postgres"; }, false, true},
        {"flag already clear", [](DatabaseHandle& h) { h.in_transaction->in_transaction = false; }, false, true},
    };
    for (const Case& c : cases) {
        DatabaseHandle handle = open_transaction();
        c.spoil(handle);
        Value value = database_value(handle);
        rollback_open_database_values(std::span<const Value>(&value, 1));
        EXPECT_EQ(handle.in_transaction->in_transaction, c.flag_after) << c.name;
        EXPECT_EQ(engine_transaction_open(handle), c.engine_open_after) << c.name;
    }
}

// Names are looked up innermost first, so a handle shadowed by an inner
// binding of the same name is not reached.
TEST(DatabaseRollback, VisitsWhatEachNameFindsFirst) {
    DatabaseHandle shadowed = open_transaction();
    DatabaseHandle visible = open_transaction();
    Environment env;
    env.define("db", database_value(shadowed), BindingKind::Mutable);
    env.push_scope();
    env.define("db", Value::from_int(1), BindingKind::Mutable);
    env.define("other", database_value(visible), BindingKind::Mutable);
    rollback_open_database_transactions(env);
    EXPECT_TRUE(shadowed.in_transaction->in_transaction);
    EXPECT_FALSE(visible.in_transaction->in_transaction);
    EXPECT_FALSE(engine_transaction_open(visible));
}

}  // namespace
}  // namespace zorv
