#include "interpreter/native_functions/database_rows.hpp"

namespace zorv {

Result<std::vector<SqlParam>, std::string> values_to_postgres_params(std::span<const Value>) {
    return fail(std::string("PostgreSQL parameters are not available yet"));
}
Value postgres_rows_to_value(const PostgresRows&) { return value_array({}); }
std::optional<int64_t> postgres_row_get_i64(const PostgresRows&) { return std::nullopt; }

}  // namespace zorv
