#include "interpreter/native_functions/database_sqlite.hpp"

#include <sqlite3.h>

namespace zorv {

struct SqliteConnection {
    sqlite3* db = nullptr;
};

void DatabaseConnectionDeleter::operator()(SqliteConnection* connection) const noexcept {
    if (connection->db) sqlite3_close_v2(connection->db);
    delete connection;
}

namespace {
std::string not_built() { return "SQLite backend is not available yet"; }
}  // namespace

Result<SqliteConnectionPtr, std::string> sqlite_open_read_write(const std::string&) { return fail(not_built()); }
Result<SqliteConnectionPtr, std::string> sqlite_open_read_only(const std::string&) { return fail(not_built()); }
Result<Value, std::string> sqlite_query(SqliteConnection&, std::string_view, std::span<const Value>) {
    return fail(not_built());
}
Result<int64_t, std::string> sqlite_execute(SqliteConnection&, std::string_view, std::optional<std::span<const Value>>) {
    return fail(not_built());
}
Status<std::string> sqlite_transaction_statement(SqliteConnection&, std::string_view) { return fail(not_built()); }
int64_t sqlite_last_insert_rowid(SqliteConnection& connection) { return sqlite3_last_insert_rowid(connection.db); }
Status<std::string> sqlite_close(SqliteConnectionPtr& connection) {
    connection.reset();
    return Unit{};
}

}  // namespace zorv
