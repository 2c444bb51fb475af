#include "interpreter/native_functions/database_rollback.hpp"

namespace zorv {

// Placeholders until the cleanup is built.
void rollback_open_database_transactions(const Environment&) {}
void rollback_open_database_values(std::span<const Value>) {}

}  // namespace zorv
