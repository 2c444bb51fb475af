#include "interpreter/native_functions/database/rollback.hpp"

#include <string>

#include "interpreter/database_handle.hpp"
#include "interpreter/native_functions/database/mysql.hpp"
#include "interpreter/native_functions/database/postgres.hpp"
#include "interpreter/native_functions/database/sqlite.hpp"

namespace zorv {

namespace {

// Whether the script left a transaction open; a poisoned flag counts as
// not open, since its state cannot be trusted.
bool transaction_open(TransactionFlag& flag) {
    auto guard = lock_transaction_flag(flag);
    return guard && flag.in_transaction;
}

void clear_transaction(TransactionFlag& flag) {
    auto guard = lock_transaction_flag(flag);
    if (guard) flag.in_transaction = false;
}

// One ROLLBACK, only where kind and type text agree as the transaction
// natives demand; a poisoned or closed slot, and every outcome, are let be.
void send_rollback(const DatabaseHandle& handle) {
    if (handle.db_type != database_kind_name(handle.kind)) return;
    ConnectionSlot& slot = *handle.connection;
    switch (handle.kind) {
        case DatabaseKind::Sqlite: {
            auto use = lock_connection_mutex_sqlite(slot);
            if (use) (void)sqlite_transaction_statement(use->connection(), "ROLLBACK");
            return;
        }
        case DatabaseKind::MySql: {
            auto use = lock_connection_mutex_mysql(slot);
            if (use) (void)mysql_transaction_statement(use->connection(), "ROLLBACK");
            return;
        }
        case DatabaseKind::Postgres:
            // Locks the slot itself, off any async runtime thread.
            (void)postgres_rollback(handle.connection);
            return;
    }
}

// The flag is cleared after every attempt, also a skipped one, so that no
// later cleanup tries the same handle again.
void roll_back_if_open(const Value& value) {
    if (!value.is(ValueTag::Database)) return;
    const DatabaseHandle& handle = value.payload<DatabaseObject>().handle;
    if (!handle.in_transaction || !handle.connection) return;
    if (!transaction_open(*handle.in_transaction)) return;
    send_rollback(handle);
    clear_transaction(*handle.in_transaction);
}

}  // namespace

void roll_back_environment_transactions(const Environment& environment) {
    for (const std::string& name : environment.binding_names()) {
        if (std::optional<Value> value = environment.get(name)) roll_back_if_open(*value);
    }
}

void roll_back_database_values(std::span<const Value> values) {
    for (const Value& value : values) roll_back_if_open(value);
}

}  // namespace zorv
