#pragma once
// A script's open database connection: which backend it belongs to, the
// slot that holds the live connection, and the transaction flag that all
// copies of the value share. Every lock here is a poisoning lock: a holder
// that unwinds marks it, and later users fail instead of trusting it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "support/poisoning_mutex.hpp"
#include "support/result.hpp"

namespace zorv {

// The numbering is fixed: pools store it for their idle connections.
enum class DatabaseKind : uint8_t { Sqlite = 0, Postgres = 1, MySql = 2 };

// The canonical type text of a backend: "sqlite", "postgres" or "mysql".
std::string_view database_kind_name(DatabaseKind kind);

// Live connections, each defined by its backend.
struct SqliteConnection;  // native_functions/database/sqlite.cpp
struct PostgresClient;    // native_functions/database/postgres.hpp
struct MySqlConnection;   // native_functions/database/mysql.cpp

// Each backend frees its own connection, without ceremony (a drop, not an
// orderly close).
struct DatabaseConnectionDeleter {
    void operator()(SqliteConnection* connection) const noexcept;
    void operator()(PostgresClient* client) const noexcept;
    void operator()(MySqlConnection* connection) const noexcept;
};
using SqliteConnectionPtr = std::unique_ptr<SqliteConnection, DatabaseConnectionDeleter>;
using PostgresClientPtr = std::unique_ptr<PostgresClient, DatabaseConnectionDeleter>;
using MySqlConnectionPtr = std::unique_ptr<MySqlConnection, DatabaseConnectionDeleter>;

// The connection a slot holds: none once closed, else the backend's own.
using DatabaseConnection = std::variant<std::monostate, SqliteConnectionPtr, PostgresClientPtr, MySqlConnectionPtr>;

// The shared cell of one live connection. A slot is made holding a
// connection; close and pool release empty it, and nothing refills it.
struct ConnectionSlot {
    explicit ConnectionSlot(DatabaseConnection live) : connection(std::move(live)) {}
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    // Runs on_drop (a pool's lease) before the connection is released.
    ~ConnectionSlot();

    PoisoningMutex mutex;
    DatabaseConnection connection;  // guarded by mutex; monostate = closed
    // Set by a pool while it lends the connection and cleared on release:
    // a handle dropped unreleased gives its pool place back through it.
    std::function<void(ConnectionSlot&)> on_drop;  // guarded by mutex
};
using ConnectionSlotRef = std::shared_ptr<ConnectionSlot>;

ConnectionSlotRef make_connection_slot(DatabaseConnection live);

// Whether the script began a transaction on the handle (and its copies).
struct TransactionFlag {
    PoisoningMutex mutex;
    bool in_transaction = false;  // guarded by mutex
};

// The payload of a Database value. Copies share `connection` and
// `in_transaction`; the texts are fixed when the handle is made.
struct DatabaseHandle {
    DatabaseKind kind = DatabaseKind::Sqlite;
    ConnectionSlotRef connection;
    std::string db_type;            // "sqlite", "postgres" or "mysql"
    std::string connection_string;  // as the script passed it
    std::shared_ptr<TransactionFlag> in_transaction = std::make_shared<TransactionFlag>();
};

// ---- locks -------------------------------------------------------------------------

enum class ConnectionLockFailure : uint8_t { Poisoned, Closed };

// The lock of a slot held for one operation, with its live connection. It
// never refers to an empty slot; dropping it unlocks (poisoning the slot
// when the holder is unwinding).
template <typename Connection>
class ConnectionUse {
public:
    ConnectionUse(PoisoningGuard guard, Connection& connection) : guard_(std::move(guard)), connection_(&connection) {}
    Connection& connection() const { return *connection_; }
    Connection* operator->() const { return connection_; }
    void unlock() { guard_.unlock(); }

private:
    PoisoningGuard guard_;
    Connection* connection_;
};

template <typename Connection>
using ConnectionUseResult = Result<ConnectionUse<Connection>, ConnectionLockFailure>;

ConnectionUseResult<SqliteConnection> lock_connection_mutex_sqlite(ConnectionSlot& slot);
ConnectionUseResult<PostgresClient> lock_connection_mutex_postgres(ConnectionSlot& slot);
ConnectionUseResult<MySqlConnection> lock_connection_mutex_mysql(ConnectionSlot& slot);

// "database connection is closed", or the caller's text for a poisoned lock.
std::string connection_lock_error_text(ConnectionLockFailure failure, std::string_view poisoned_text);

// The slot's lock whatever it holds, for taking the connection out;
// "database connection lock poisoned" when poisoned.
Result<PoisoningGuard, std::string> lock_connection_for_take(ConnectionSlot& slot);

// The handle's transaction flag lock;
// "database.in_transaction: database lock poisoned" when poisoned.
Result<PoisoningGuard, std::string> lock_transaction_flag(TransactionFlag& flag);

// ---- closing ----------------------------------------------------------------------

// Empties the slot and closes what it held in the backend's orderly way.
// Closing an empty slot succeeds.
Status<std::string> close_database_connection(DatabaseKind kind, const ConnectionSlotRef& slot);

// Fails when the slot is poisoned or empty; sends nothing.
Status<std::string> ensure_connection_open(DatabaseKind kind, ConnectionSlot& slot);

// ---- texts -------------------------------------------------------------------------

// "Database(type=…, connection=…)" with any password in the connection
// text masked.
std::string database_display_text(const DatabaseHandle& handle);

// The connection text with any password replaced by "***": the
// key=value form (password=…), and the URL form (user:…@).
std::string mask_connection_password(std::string_view connection_text);

// The refusal of a Secret bound as a statement parameter (1-based
// position): a secret is never sent as data, and never as its mask.
std::string secret_parameter_error(size_t position);

struct DatabasePoolHandle;  // native_functions/database/pool.hpp
// "DatabasePool(type=…, max=…)".
std::string database_pool_display_text(const DatabasePoolHandle& pool);

}  // namespace zorv
