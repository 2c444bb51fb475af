#pragma once
// Script values to statement parameters and result rows to Dicts, for the
// two server backends.
#include <span>
#include <string>
#include <vector>

#include "interpreter/native_functions/database/postgres.hpp"
#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

// One SqlParam per value, in order; a Secret is refused by its position.
Result<std::vector<SqlParam>, std::string> values_to_postgres_params(std::span<const Value> values);

// An Array of one Dict per row.
Value postgres_rows_to_value(const PostgresRows& rows);

// The first column of the first row as a 64-bit integer (the row of
// SELECT lastval()); none when there is no row.
std::optional<int64_t> postgres_row_get_i64(const PostgresRows& rows);

}  // namespace zorv
