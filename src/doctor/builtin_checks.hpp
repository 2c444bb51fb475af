#pragma once
// The generic doctor profile: environment and repository checks of the
// working directory, advisory only (never a fail).
#include <set>
#include <string>
#include <vector>

#include "doctor/check_report.hpp"
#include "workflow_pack/child_runner.hpp"

namespace zorv {

struct ProjectSignals {
    bool package_json = false;
    bool node_modules = false;
    bool node_lockfile = false;
    bool composer_json = false;
    bool vendor = false;
    bool composer_lock = false;
    bool wordpress = false;
    std::vector<std::string> npm_scripts;  // sorted byte-wise
};

ProjectSignals gather_project_signals(const std::string& cwd);

DoctorReport run_generic_checks(const std::string& cwd, bool deep);

CheckResult project_file_check(const std::string& id, const std::string& label, bool present);
std::vector<CheckResult> project_dependency_checks(const ProjectSignals& signals, bool deep);

std::vector<std::string> recommend_next_actions(const std::vector<CheckResult>& checks);
void push_unique_string(std::set<std::string>& seen, std::vector<std::string>& list, const std::string& text);

// Git reads its repository's configuration, which may name programs to run:
// the doctor's git children are told to keep the file-system monitor off.
const ChildEnvironment& doctor_git_environment();

}  // namespace zorv
