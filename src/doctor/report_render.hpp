#pragma once
// The two human forms of a check report: terminal text and Markdown, both
// grouping checks by the area their id names.
#include <string>
#include <vector>

#include "doctor/check_report.hpp"

namespace zorv {

struct CheckGroup {
    std::string title;
    std::vector<const CheckResult*> checks;  // into the report, report order
};

std::vector<CheckGroup> group_checks_by_area(const std::vector<CheckResult>& checks);

// The terminal text, styled when colouring is on.
std::string doctor_report_text(const DoctorReport& report);
void render_doctor_report_text(const DoctorReport& report);

std::string render_doctor_report_markdown(const DoctorReport& report);

}  // namespace zorv
