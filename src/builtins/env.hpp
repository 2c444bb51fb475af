#pragma once
// Bodies of the builtins that read the script's arguments and the process
// environment. A value that is not valid UTF-8 counts as unset everywhere.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace zorv {

// The script's arguments: the published JSON array (isolated imports), else
// the 0x1F-joined variable, else the process's own command line.
std::vector<std::string> script_arguments();
// The process-argument fallback over a given argument list (program first).
std::vector<std::string> script_arguments_from_process(std::vector<std::string> argv);
// The run command records the script arguments it parsed; the last source
// then answers with them instead of guessing from the process's command
// line, where run options before the script path would shift the list.
void set_run_script_arguments(std::vector<std::string> arguments);

// The variable's text when set and valid UTF-8.
std::optional<std::string> env_text(std::string_view name);

std::string env_var_get(std::string_view name);
std::string env_var_or_default(std::string_view name, std::string_view fallback);
Result<std::string, std::string> env_var_required(std::string_view name);
Result<int64_t, std::string> env_var_int(std::string_view name);
Result<double, std::string> env_var_float(std::string_view name);
Result<bool, std::string> env_var_bool(std::string_view name);
// Every variable whose name and value are valid UTF-8.
std::vector<std::pair<std::string, std::string>> env_var_list();
Status<std::string> env_var_set(std::string_view name, std::string_view value);

}  // namespace zorv
