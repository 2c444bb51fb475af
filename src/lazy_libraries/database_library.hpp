#pragma once
// The database clients' table: libpq, libmariadb and SQLite are loaded only
// when a script calls a db_ native.
#include <span>
#include <string_view>

#include "interpreter/environment.hpp"
#include "interpreter/native_functions/mod.hpp"

namespace zorv {

struct DatabaseLibrary {
    NativeOutcome (*call_native)(NativeContext& context, std::string_view name, std::span<const Value> args);
    void (*rollback_transactions)(const Environment& environment);
    void (*rollback_values)(std::span<const Value> values);
};

}  // namespace zorv

extern "C" const void* zorv_lazy_database() __attribute__((weak));
