#pragma once
// The database family: the seventeen db_* natives over SQLite, PostgreSQL
// and MySQL connections and pools. They run in the database library
// (zorv-lib/database.so); this entry opens it on the first db_ call.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

NativeOutcome call_database_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
