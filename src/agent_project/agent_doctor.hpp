#pragma once
// The agent profile of `doctor`: checks an agent project for what stops it
// from running safely and answers a report; it never fails and prints
// nothing itself.
#include <optional>
#include <string>

#include "doctor/check_report.hpp"

namespace zorv {

// Checks the project found upward from `start`; `deep` adds the check of
// immutable dependency pins.
DoctorReport run_agent_doctor(const std::string& start, bool deep);

// One check of this profile, always in the category "agent".
CheckResult make_agent_check(std::string id, std::string label, CheckStatus status, CheckSeverity severity,
                             std::optional<std::string> observed, std::optional<std::string> message);

}  // namespace zorv
