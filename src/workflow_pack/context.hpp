#pragma once
// What every run of a workflow-pack command is handed, and the form of the
// in-process handlers that serve the commands of the built-in pack.
#include <functional>
#include <string>
#include <vector>

#include "doctor/check_report.hpp"
#include "support/result.hpp"

namespace zorv {

struct PackCommandContext {
    std::string cwd;                // the run's working directory, "." when unreadable
    std::vector<std::string> args;  // the command's own arguments, in order
    bool json = false;              // the caller prints JSON; external commands ignore it
};

using BuiltinHandler = std::function<Result<DoctorReport, std::string>(const PackCommandContext&)>;

}  // namespace zorv
