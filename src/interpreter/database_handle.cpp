/*
 * Guards each database connection with its slot's lock and turns poisoned or empty slots into
 * errors. An operation locks the slot through the function for its backend and gets a connection
 * usable for as long as it keeps that lock. Closing locks the same mutex, moves the connection out
 * of the slot and shuts it down before unlocking, so no operation can overlap a close.
 */
#include "interpreter/database_handle.hpp"

#include <string>
#include <utility>

#include "interpreter/async_runtime.hpp"
#include "interpreter/native_functions/database/mysql.hpp"
#include "interpreter/native_functions/database/postgres.hpp"
#include "interpreter/native_functions/database/sqlite.hpp"

namespace zorv {

std::string_view database_kind_name(DatabaseKind kind) {
    switch (kind) {
        case DatabaseKind::Sqlite: return "sqlite";
        case DatabaseKind::Postgres: return "postgres";
        case DatabaseKind::MySql: return "mysql";
    }
    // Reached only by a value outside the three enumerators, which reads as "sqlite".
    return "sqlite";
}

// The destructor body runs before the members are destroyed, so the callback still finds the
// connection in the slot.
ConnectionSlot::~ConnectionSlot() {
    if (on_drop) on_drop(*this);
}

ConnectionSlotRef make_connection_slot(DatabaseConnection live) {
    return std::make_shared<ConnectionSlot>(std::move(live));
}

namespace {

// The lock-for-use of one backend: the slot must hold that backend's
// connection (an empty slot, or one of another backend, reads as closed).
template <typename Connection, typename Pointer>
ConnectionUseResult<Connection> lock_for_use(ConnectionSlot& slot) {
    PoisoningGuard guard(slot.mutex);
    if (guard.poisoned()) {
        guard.unlock();
        return fail(ConnectionLockFailure::Poisoned);
    }
    auto* live = std::get_if<Pointer>(&slot.connection);
    // The first test catches an empty slot or another backend's connection, the second a null
    // pointer of the right type.
    if (!live || !*live) {
        guard.unlock();
        return fail(ConnectionLockFailure::Closed);
    }
    // The guard moves into the result, so the mutex stays locked while the caller uses the
    // reference, and a close has to wait.
    return ConnectionUse<Connection>(std::move(guard), **live);
}

}  // namespace

ConnectionUseResult<SqliteConnection> lock_connection_mutex_sqlite(ConnectionSlot& slot) {
    return lock_for_use<SqliteConnection, SqliteConnectionPtr>(slot);
}

ConnectionUseResult<PostgresClient> lock_connection_mutex_postgres(ConnectionSlot& slot) {
    return lock_for_use<PostgresClient, PostgresClientPtr>(slot);
}

ConnectionUseResult<MySqlConnection> lock_connection_mutex_mysql(ConnectionSlot& slot) {
    return lock_for_use<MySqlConnection, MySqlConnectionPtr>(slot);
}

std::string connection_lock_error_text(ConnectionLockFailure failure, std::string_view poisoned_text) {
    if (failure == ConnectionLockFailure::Poisoned) return std::string(poisoned_text);
    return "database connection is closed";
}

Result<PoisoningGuard, std::string> lock_connection_for_take(ConnectionSlot& slot) {
    PoisoningGuard guard(slot.mutex);
    if (guard.poisoned()) {
        guard.unlock();
        return fail(std::string("database connection lock poisoned"));
    }
    return guard;
}

// The flag has its own mutex, so using it does not wait for an operation that holds the slot's
// lock.
Result<PoisoningGuard, std::string> lock_transaction_flag(TransactionFlag& flag) {
    PoisoningGuard guard(flag.mutex);
    if (guard.poisoned()) {
        guard.unlock();
        return fail(std::string("database.in_transaction: database lock poisoned"));
    }
    return guard;
}

std::string secret_parameter_error(size_t position) {
    return "parameter " + std::to_string(position) + " is a Secret; secrets are never bound as query parameters";
}

// ---- closing ----------------------------------------------------------------------

namespace {

// Closes what was taken out of a slot, the slot lock still held. A SQLite
// connection the engine refuses to close goes back, still usable.
Status<std::string> close_taken_connection(ConnectionSlot& slot, DatabaseConnection taken) {
    if (auto* sqlite = std::get_if<SqliteConnectionPtr>(&taken)) {
        // Passed without std::move, unlike the other backends' pointers, so that `taken` can go
        // back into the slot on failure and a later close can try again.
        auto closed = sqlite_close(*sqlite);
        if (closed) return Unit{};
        slot.connection = std::move(taken);
        return fail("Failed to close SQLite connection: " + closed.error());
    }
    if (auto* mysql = std::get_if<MySqlConnectionPtr>(&taken)) {
        auto closed = mysql_disconnect(std::move(*mysql));
        if (!closed) return fail("Failed to close MySQL connection: " + closed.error());
        return Unit{};
    }
    if (auto* postgres = std::get_if<PostgresClientPtr>(&taken)) {
        auto closed = answer_outside_runtime([&] { return postgres_close(std::move(*postgres)); });
        if (!closed) return fail("Failed to close PostgreSQL connection: " + closed.error());
    }
    return Unit{};
}

}  // namespace

// The kind is ignored: the alternative held in the slot picks the backend. `slot` must not be
// null.
Status<std::string> close_database_connection(DatabaseKind, const ConnectionSlotRef& slot) {
    auto guard = lock_connection_for_take(*slot);
    if (!guard) return fail(std::move(guard).error());
    // The slot is emptied before closing starts. If a MySQL or PostgreSQL close then fails, the
    // slot stays empty, and a second close finds nothing to do and succeeds.
    DatabaseConnection taken = std::exchange(slot->connection, DatabaseConnection{});
    return close_taken_connection(*slot, std::move(taken));
}

Status<std::string> ensure_connection_open(DatabaseKind kind, ConnectionSlot& slot) {
    // `use` is taken by value, so the lock ends with the check. Success describes that moment
    // only; another holder may close the connection right after.
    auto check = [](auto use) -> Status<std::string> {
        if (!use) return fail(connection_lock_error_text(use.error(), "database connection lock poisoned"));
        return Unit{};
    };
    // The kind must match what the slot holds: asking for Postgres on a slot with a SQLite
    // connection reports it as closed.
    switch (kind) {
        case DatabaseKind::Sqlite: return check(lock_connection_mutex_sqlite(slot));
        case DatabaseKind::Postgres: return check(lock_connection_mutex_postgres(slot));
        case DatabaseKind::MySql: return check(lock_connection_mutex_mysql(slot));
    }
    return fail(std::string("database connection is closed"));
}

}  // namespace zorv
