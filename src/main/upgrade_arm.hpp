#pragma once
// The `upgrade` arm: the task on the blocking pool, then its report.
#include "main/commands.hpp"

namespace zorv {

[[noreturn]] void run_upgrade_arm(const cmd::Upgrade& upgrade);

}  // namespace zorv
