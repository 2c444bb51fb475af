#pragma once
// `zorv doctor`: the generic checks, alone or merged with one profile.
#include <string>
#include <vector>

#include "doctor/check_report.hpp"
#include "main/commands.hpp"

namespace zorv {

// Returns for exit status 0; ends the process with any other.
void run_doctor_command(const cmd::Doctor& options);

DoctorReport merge_profile_report(const std::vector<CheckResult>& generic_checks, const DoctorReport& profile_report,
                                  const std::string& profile_name);

}  // namespace zorv
