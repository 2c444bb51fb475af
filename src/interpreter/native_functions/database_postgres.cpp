#include "interpreter/native_functions/database_postgres.hpp"

namespace zorv {

PostgresClient::~PostgresClient() {
    if (connection) PQfinish(connection);
}

void DatabaseConnectionDeleter::operator()(PostgresClient* client) const noexcept { delete client; }

namespace {
std::string not_built() { return "PostgreSQL backend is not available yet"; }
}  // namespace

Result<std::optional<std::string>, std::string> encode_sql_param(const SqlParam&, Oid, std::string_view) {
    return fail(not_built());
}
std::string sql_param_debug_text(const SqlParam&) { return "Null"; }
Result<PostgresClientPtr, std::string> connect_postgres_plain(const std::string&) { return fail(not_built()); }
Result<uint64_t, std::string> postgres_execute(ConnectionSlotRef, std::string, std::vector<SqlParam>) {
    return fail(not_built());
}
Result<PostgresRows, std::string> postgres_query(ConnectionSlotRef, std::string, std::vector<SqlParam>) {
    return fail(not_built());
}
Status<std::string> postgres_begin(ConnectionSlotRef) { return fail(not_built()); }
Status<std::string> postgres_commit(ConnectionSlotRef) { return fail(not_built()); }
Status<std::string> postgres_rollback(ConnectionSlotRef) { return fail(not_built()); }
Result<PostgresRows, std::string> postgres_last_insert_id(ConnectionSlotRef) { return fail(not_built()); }
Status<std::string> postgres_simple_statement(PostgresClient&, const std::string&) { return fail(not_built()); }
Status<std::string> postgres_close(PostgresClientPtr) { return Unit{}; }

}  // namespace zorv
