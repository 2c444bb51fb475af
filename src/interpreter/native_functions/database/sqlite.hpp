#pragma once
// The SQLite backend: the embedded engine, one connection per handle, used
// only under the slot's lock (the engine itself does no locking).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "interpreter/database_handle.hpp"
#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

// Read-write, created when missing, URI names allowed, busy time-out
// 5000 ms. The error is the engine's text.
Result<SqliteConnectionPtr, std::string> sqlite_open_read_write(const std::string& connection_text);

// Read-only and immutable, after the path and WAL checks. The error is the
// complete message.
Result<SqliteConnectionPtr, std::string> sqlite_open_read_only(const std::string& path);

// An Array of one Dict per row; the error is the complete message
// ("SQLite prepare error: …", "SQLite query error: …", "SQLite row error: …").
Result<Value, std::string> sqlite_query(SqliteConnection& connection, std::string_view sql,
                                        std::span<const Value> params);

// Rows changed; without `params` the statement must have no placeholders.
// The error is the complete message ("SQLite execution error: …").
Result<int64_t, std::string> sqlite_execute(SqliteConnection& connection, std::string_view sql,
                                            std::optional<std::span<const Value>> params);

// "BEGIN TRANSACTION", "BEGIN IMMEDIATE", "COMMIT" or "ROLLBACK" through the
// execute path; the error is the engine's text alone.
Status<std::string> sqlite_transaction_statement(SqliteConnection& connection, std::string_view statement);

// The rowid of the connection's last successful INSERT, 0 when none.
int64_t sqlite_last_insert_rowid(SqliteConnection& connection);

// Closes the connection and empties the pointer; when the engine refuses,
// the pointer keeps the still-open connection and the engine's text comes
// back.
Status<std::string> sqlite_close(SqliteConnectionPtr& connection);

}  // namespace zorv
