// The database natives and the end-of-run rollback run in the database
// library, opened on the first db_ call.
#include <atomic>

#include "builtins/registry.hpp"
#include "interpreter/native_functions/database/database.hpp"
#include "interpreter/native_functions/database/rollback.hpp"
#include "lazy_libraries/database_library.hpp"
#include "lazy_libraries/loader.hpp"

namespace zorv {

namespace {

std::atomic<bool> library_opened{false};

Result<const DatabaseLibrary*, std::string> database_library() {
    auto library = lazy_library<DatabaseLibrary>("database", zorv_lazy_database);
    if (library) library_opened.store(true, std::memory_order_release);
    return library;
}

// Only the library makes Database values: before it is opened there is
// nothing to roll back, and a run that never used it must not load it.
bool library_in_use() { return zorv_lazy_database != nullptr || library_opened.load(std::memory_order_acquire); }

}  // namespace

NativeOutcome call_database_native(NativeContext& context, std::string_view name, std::span<const Value> args) {
    if (!name.starts_with("db_") || !is_builtin_function_name(name)) return native_not_handled();
    auto library = database_library();
    if (!library) return native_failure(std::move(library).error());
    return (*library)->call_native(context, name, args);
}

void rollback_open_database_transactions(const Environment& environment) {
    if (!library_in_use()) return;
    if (auto library = database_library()) (*library)->rollback_transactions(environment);
}

void rollback_open_database_values(std::span<const Value> values) {
    if (values.empty() || !library_in_use()) return;
    if (auto library = database_library()) (*library)->rollback_values(values);
}

}  // namespace zorv
