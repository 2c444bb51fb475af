// The root command: the 31 subcommands in tree order, gathered once from
// the group tables on first use.
#include "main/command_tree.hpp"

#include <vector>

namespace zorv::cli {

namespace {

std::vector<CommandSpec> gather_subcommands() {
    std::vector<CommandSpec> all;
    all.reserve(31);
    // The order of this list is the tree order. The names decay to pointers of one function type,
    // so a new group builder needs the same signature to join.
    for (auto group : {tool_maintenance_commands, run_and_check_commands, serve_and_repl_commands,
                       test_and_bench_commands, source_tool_commands, package_commands, workflow_commands,
                       docgen_commands, profiling_commands, language_server_commands}) {
        for (const CommandSpec& command : group()) all.push_back(command);
    }
    return all;
}

}  // namespace

const CommandSpec& root_command() {
    // root keeps only a span over this vector, so the vector must be static too and be initialised
    // first; a local one would leave the span dangling.
    static const std::vector<CommandSpec> subcommands = gather_subcommands();
    static const CommandSpec root{
        .name = "zorv",
        .about = "Zorv: A modern programming language",
        .args = {},
        .subcommands = subcommands,
        .is_root = true,
        .has_version = true,
    };
    return root;
}

// The comparison is exact and case-sensitive; the first call may also have to gather the tree.
bool is_subcommand_name(std::string_view name) {
    for (const CommandSpec& command : root_command().subcommands) {
        if (command.name == name) return true;
    }
    return false;
}

}  // namespace zorv::cli
