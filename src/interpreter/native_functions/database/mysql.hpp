#pragma once
// The MySQL backend on the MariaDB client library: connection URLs,
// connect, prepared statements for every query and execute, the fixed
// transaction statements. Every step is driven to completion on the
// shared async runtime through the blocking bridge.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interpreter/database_handle.hpp"
#include "interpreter/value.hpp"
#include "support/result.hpp"

struct st_mysql_stmt;  // MYSQL_STMT of <mysql.h>

namespace zorv {

// What a mysql://user:password@host:port/database?settings URL says.
struct MySqlOptions {
    std::string user;
    std::string password;
    std::string host = "localhost";
    uint16_t port = 3306;
    std::string database;
    // Query settings the URL names, in order, validated by the parser:
    // socket (a Unix socket path; host and port are then unused),
    // ssl-mode (disabled | verify_identity), connect_timeout (seconds).
    std::vector<std::pair<std::string, std::string>> settings;
};

// The error names what is wrong, never the password.
Result<MySqlOptions, std::string> parse_mysql_url(std::string_view url);

// The error is the client's text, or the destination policy's refusal
// under the native's name `op`.
Result<MySqlConnectionPtr, std::string> mysql_connect(const MySqlOptions& options, std::string_view op);

// Affected rows (0 when the server reported none); the error is the
// client's text. Without `params` the statement runs with none.
Result<int64_t, std::string> mysql_execute(MySqlConnection& connection, std::string_view sql,
                                           std::optional<std::span<const Value>> params);

// An Array of one Dict per row; the error is the client's text.
Result<Value, std::string> mysql_query(MySqlConnection& connection, std::string_view sql,
                                       std::optional<std::span<const Value>> params);

// "START TRANSACTION", "COMMIT" or "ROLLBACK" on the text protocol; the
// error is the client's text.
Status<std::string> mysql_transaction_statement(MySqlConnection& connection, std::string_view statement);

// SELECT LAST_INSERT_ID(): none when no row came back.
Result<std::optional<uint64_t>, std::string> mysql_last_insert_id(MySqlConnection& connection);

// The orderly disconnect; the connection is gone either way.
Status<std::string> mysql_disconnect(MySqlConnectionPtr connection);

// ---- between the backend's files ---------------------------------------------------

// Prepares the statement, binds the values (none when absent) and executes
// it; a Secret is refused by its 1-based position before anything is sent.
// The error is the client's text or ours.
Status<std::string> mysql_prepare_and_execute(st_mysql_stmt* stmt, std::string_view sql,
                                              std::optional<std::span<const Value>> params);

// Every row of the executed statement's result as one Dict each (an empty
// Array when it has no result set).
Result<Value, std::string> mysql_collect_rows(st_mysql_stmt* stmt);

}  // namespace zorv
