#pragma once
// The namespaced form `zorv <namespace> <command> ...`: a first word that
// names no subcommand is a workflow-pack namespace.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

// Nothing when `name` may be used as a pack namespace, else the refusal.
std::optional<std::string> check_external_command_name(std::string_view name);

// Runs the namespaced form for `words` (every argument after the program
// path); never returns.
[[noreturn]] void run_namespaced_command(const std::vector<std::string>& words);

}  // namespace zorv
