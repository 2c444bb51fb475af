// The reserved-word check of a top-level namespace and the reading of the
// namespaced pack command line. The pack registry and runner are not part
// of this build, so a well-formed pack command ends with the
// not-available line.
#include "main/namespaced_command.hpp"

#include <cstdio>

#include "main/diagnostic_output.hpp"
#include "builtins/reserved_names.hpp"

namespace zorv {

std::optional<std::string> check_external_command_name(std::string_view name) {
    const ReservedNamesConfig& config = reserved_names();
    for (const auto* list : {&config.core_commands, &config.workflow_families, &config.first_party_tools,
                             &config.blocked_aliases}) {
        if (reserved_list_contains(*list, name)) {
            return "Command name '" + std::string(name) +
                   "' is reserved by the Zorv CLI.\n\nExternal packages cannot register reserved top-level "
                   "commands.\nUse a supported contribution point such as contributes.doctor_profiles, or expose a "
                   "pack-local command through `zorv pack run <namespace> <command>`.";
        }
    }
    if (auto category = classify_reserved_namespace(name)) return format_reserved_namespace_error(name, *category);
    return std::nullopt;
}

void exit_not_available(std::string_view command) {
    exit_with_cli_error(std::string(command) + " is not available in this build", 1);
}

namespace {

[[noreturn]] void exit_with_error_line(const std::string& message) {
    std::string line = "Error: " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    exit_process(1);
}

}  // namespace

// The words after the namespace: --json and --save are the pack runner's
// own, --help/-h asks for usage, and the first word without a hyphen is
// the command.
void run_namespaced_command(const std::vector<std::string>& words) {
    if (words.empty()) exit_with_error_line("No workflow namespace specified. Use 'zorv <namespace> <command>'.");
    const std::string& name = words.front();
    if (auto refusal = check_external_command_name(name)) exit_with_cli_error(*refusal, 2);
    bool has_command = false;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--json" || word == "--save") continue;
        if (word == "--help" || word == "-h") {
            exit_with_error_line("Usage: zorv " + name +
                                 " <command> [--json] [--save]\n\nSee 'zorv workflow list' for available commands.");
        }
        if (!word.starts_with('-')) has_command = true;
    }
    if (!has_command) {
        exit_with_error_line("No command specified for namespace '" + name + "'. Usage: zorv " + name +
                             " <command> [--json]");
    }
    exit_not_available("workflow pack command");
}

}  // namespace zorv
