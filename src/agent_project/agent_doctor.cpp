// Placeholder agent doctor: a report that can never read as healthy.
#include "agent_project/agent_doctor.hpp"

#include "support/utf8_text.hpp"

namespace zorv {

// Stamped like every agent doctor report, so callers see the real shape.
DoctorReport run_agent_doctor(const std::string& cwd, bool) {
    CheckResult check;
    check.id = "agent.project";
    check.label = "Agent Project contract";
    check.status = CheckStatus::Fail;
    check.severity = CheckSeverity::High;
    check.category = "agent";
    check.message = "agent project checks are not available in this build";
    DoctorReport report = DoctorReport::from_checks("zorv-doctor", "doctor", "doctor", {check});
    report.tool = "zorv-doctor";
    report.profile = "agent";
    report.schema_version = "0.1.0";
    report.cwd = lossy_utf8_text(cwd);
    return report;
}

}  // namespace zorv
