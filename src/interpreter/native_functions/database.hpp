#pragma once
// The database family: the seventeen db_* natives over SQLite, PostgreSQL
// and MySQL connections and pools.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

NativeOutcome call_database_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
