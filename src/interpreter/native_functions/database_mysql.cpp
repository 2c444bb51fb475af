#include "interpreter/native_functions/database_mysql.hpp"

#include <mysql.h>

namespace zorv {

struct MySqlConnection {
    MYSQL* mysql = nullptr;
};

void DatabaseConnectionDeleter::operator()(MySqlConnection* connection) const noexcept {
    if (connection->mysql) mysql_close(connection->mysql);
    delete connection;
}

namespace {
std::string not_built() { return "MySQL backend is not available yet"; }
}  // namespace

Result<MySqlOptions, std::string> parse_mysql_url(std::string_view) { return fail(not_built()); }
Result<MySqlConnectionPtr, std::string> mysql_connect(const MySqlOptions&) { return fail(not_built()); }
Result<int64_t, std::string> mysql_execute(MySqlConnection&, std::string_view, std::optional<std::span<const Value>>) {
    return fail(not_built());
}
Result<Value, std::string> mysql_query(MySqlConnection&, std::string_view, std::optional<std::span<const Value>>) {
    return fail(not_built());
}
Status<std::string> mysql_transaction_statement(MySqlConnection&, std::string_view) { return fail(not_built()); }
Result<std::optional<uint64_t>, std::string> mysql_last_insert_id(MySqlConnection&) { return fail(not_built()); }
Status<std::string> mysql_disconnect(MySqlConnectionPtr) { return Unit{}; }

}  // namespace zorv
