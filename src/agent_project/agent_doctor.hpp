#pragma once
// The agent profile of `doctor`. Agent projects are not part of this build,
// so the profile answers with one failing check instead of a pass.
#include <string>

#include "doctor/check_report.hpp"

namespace zorv {

DoctorReport run_agent_doctor(const std::string& cwd, bool deep);

}  // namespace zorv
