#pragma once
// The end-of-run rollback: transactions a finished script left open in
// Database values bound to names are rolled back, quietly.
#include <span>

#include "interpreter/environment.hpp"
#include "interpreter/value.hpp"

namespace zorv {

// Over every binding of every scope (the tree-walker's run).
void rollback_open_database_transactions(const Environment& environment);

// Over values already collected (the VM's named globals).
void rollback_open_database_values(std::span<const Value> values);

// The library's side of both: the two above open nothing for a run that
// never used a database.
void roll_back_environment_transactions(const Environment& environment);
void roll_back_database_values(std::span<const Value> values);

}  // namespace zorv
