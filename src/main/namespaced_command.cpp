// The reserved-word check of a top-level namespace and the hand-over of
// the namespaced pack command line to the pack runner.
#include "main/namespaced_command.hpp"

#include <cstdio>

#include "main/diagnostic_output.hpp"
#include "builtins/reserved_names.hpp"
#include "workflow_pack/pack_command.hpp"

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

// The reserved-word check comes first; then the pack runner reads the
// words after the namespace itself.
void run_namespaced_command(const std::vector<std::string>& words) {
    if (!words.empty()) {
        if (auto refusal = check_external_command_name(words.front())) exit_with_cli_error(*refusal, 2);
    }
    if (auto message = run_pack_command(words, pack_working_directory())) {
        std::string line = "Error: " + *message + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        exit_process(1);
    }
    exit_process(0);
}

}  // namespace zorv
