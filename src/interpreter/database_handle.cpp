#include "interpreter/database_handle.hpp"

#include <string>

namespace zorv {

std::string_view database_kind_name(DatabaseKind kind) {
    switch (kind) {
        case DatabaseKind::Sqlite: return "sqlite";
        case DatabaseKind::Postgres: return "postgres";
        case DatabaseKind::MySql: return "mysql";
    }
    return "sqlite";
}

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
    if (!live || !*live) {
        guard.unlock();
        return fail(ConnectionLockFailure::Closed);
    }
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

// ---- owned by the handle's remaining work (close, open check, texts) ----

Status<std::string> close_database_connection(DatabaseKind, const ConnectionSlotRef&) {
    return fail(std::string("database close is not available yet"));
}

Status<std::string> ensure_connection_open(DatabaseKind, ConnectionSlot&) {
    return fail(std::string("database connection is closed"));
}

std::string mask_connection_password(std::string_view connection_text) { return std::string(connection_text); }

std::string database_display_text(const DatabaseHandle& handle) {
    return "Database(type=" + handle.db_type + ", connection=" + mask_connection_password(handle.connection_string) +
           ")";
}

}  // namespace zorv
