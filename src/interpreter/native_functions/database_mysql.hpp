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

#include "interpreter/database_handle.hpp"
#include "interpreter/value.hpp"
#include "result.hpp"

namespace zorv {

// What a mysql://user:password@host:port/database?settings URL says.
struct MySqlOptions {
    std::string user;
    std::string password;
    std::string host = "localhost";
    uint16_t port = 3306;
    std::string database;
    // Query settings the URL names, in order, as the client library takes
    // them (validated by the parser).
    std::vector<std::pair<std::string, std::string>> settings;
};

// The error names what is wrong, never the password.
Result<MySqlOptions, std::string> parse_mysql_url(std::string_view url);

// The error is the client's text.
Result<MySqlConnectionPtr, std::string> mysql_connect(const MySqlOptions& options);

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

}  // namespace zorv
