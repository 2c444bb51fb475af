// `upgrade`, `agent` and `mcp`: maintaining the tool itself and reaching
// its agent-project tooling.
#include <array>

#include "main/command_tree.hpp"
#include "main/parsed_command.hpp"

namespace zorv::cli {

namespace {

// The version uses ValueKind::Version, so convert_value has already refused anything but an exact
// stable version and stored its canonical text. read_upgrade can therefore read it as plain text.
constexpr std::array<ArgSpec, 4> upgrade_args{{
    positional("version", ValueKind::Version),
    flag("check", "Report the selected release without installing it"),
    flag("json", "Print the report, or the failure, as JSON"),
    flag("allow_downgrade", "Permit installing an older release named by VERSION"),
}};

// The defaults in brackets are help text only. No with_default is set, so an omitted repo, out or
// artifacts reaches cmd::mcp::Make as an empty optional, and the fallback is left to the code that
// uses the record. The conflict is declared on profile_only and names the other flag by id, so
// renaming artifacts_only means changing that string too.
constexpr std::array<ArgSpec, 10> mcp_make_args{{
    positional("repo", ValueKind::Path, "Repository to analyze [default: current directory]"),
    option("out", ValueKind::Path, "Directory for the generated MCP server [default: <repo>/.mcp/generated-server]"),
    option("artifacts", ValueKind::Path, "Directory for review artifacts [default: <repo>/.mcp/artifacts]"),
    option("briskit_path", ValueKind::Path, "Explicit path to the Zorv Briskit for optional profile enrichment"),
    flag("profile_only", "Generate only the repository profile and review artifacts").conflicting("artifacts_only"),
    flag("artifacts_only", "Generate the repository profile and review artifacts without the server scaffold"),
    flag("no_ai", "Skip optional AI enrichment and profile deterministically"),
    flag("validate", "Validate the generated server after generation"),
    flag("dry_run", "Analyze the repository without writing any files"),
    flag("trust_repo", "Allow a generator found in or above the analyzed repository to run"),
}};

constexpr std::array<CommandSpec, 1> mcp_subcommands{{
    {.name = "make", .about = "Generate a repo-specific MCP server and review artifacts", .args = mcp_make_args},
}};

// The agent entry gets its subcommands from a call, so this table is built at run time, unlike the
// constexpr tables above. The result is returned by value and needs an owner that outlives every
// span taken of it.
std::array<CommandSpec, 3> build_commands() {
    return {{
        {.name = "upgrade",
         .about = "Upgrade the standalone runtime from official stable GitHub releases",
         .args = upgrade_args},
        {.name = "agent",
         .about = "Create, inspect, run, and evaluate repository-owned Zorv agents",
         .subcommands = agent_subcommands()},
        {.name = "mcp",
         .about = "Analyze repositories and generate repo-specific Zorv MCP servers",
         .subcommands = mcp_subcommands},
    }};
}

Result<Commands, CommandLineError> read_upgrade(Matches& matches) {
    FieldReader r(matches);
    cmd::Upgrade upgrade;
    upgrade.version = r.optional_text("version");
    upgrade.check = r.flag("check");
    upgrade.json = r.flag("json");
    upgrade.allow_downgrade = r.flag("allow_downgrade");
    return finish<Commands>(r, std::move(upgrade));
}

// The arguments belong to the nested `make` command, not to `mcp` itself, so the reader must be
// built on the chosen subcommand's matches.
Result<Commands, CommandLineError> read_mcp(Matches& matches) {
    auto chosen = chosen_subcommand(matches);
    if (!chosen) return fail(std::move(chosen).error());
    // The first star opens the Result and the second follows the pointer inside it, which is why
    // the error test has to come first.
    Matches& make_matches = **chosen;
    if (make_matches.command->name != "make") return fail(unrecognized_subcommand(make_matches.command->name));
    FieldReader r(make_matches);
    cmd::mcp::Make make;
    make.repo = r.optional_text("repo");
    make.out = r.optional_text("out");
    make.artifacts = r.optional_text("artifacts");
    make.briskit_path = r.optional_text("briskit_path");
    make.profile_only = r.flag("profile_only");
    make.artifacts_only = r.flag("artifacts_only");
    make.no_ai = r.flag("no_ai");
    make.validate = r.flag("validate");
    make.dry_run = r.flag("dry_run");
    make.trust_repo = r.flag("trust_repo");
    // Make is moved into the McpCommand variant inside Mcp, and Mcp then becomes one alternative
    // of Commands.
    return finish<Commands>(r, cmd::Mcp{std::move(make)});
}

}  // namespace

std::span<const CommandSpec> tool_maintenance_commands() {
    // A function-local static is built once, on the first call, and lives until the program ends.
    // The returned span stays valid for that reason; a plain local array would leave it dangling.
    static const std::array<CommandSpec, 3> commands = build_commands();
    return commands;
}

Result<Commands, CommandLineError> read_tool_maintenance_command(Matches& matches) {
    std::string_view name = matches.command->name;
    if (name == "upgrade") return read_upgrade(matches);
    if (name == "mcp") return read_mcp(matches);
    // Agent commands are nested deeper, so this branch only steps down one level and leaves the
    // rest to read_agent_command. Errors of either step are passed on unchanged, and a success is
    // wrapped in cmd::Agent.
    if (name == "agent") {
        auto chosen = chosen_subcommand(matches);
        if (!chosen) return fail(std::move(chosen).error());
        auto agent = read_agent_command(**chosen);
        if (!agent) return fail(std::move(agent).error());
        return Commands{cmd::Agent{std::move(agent).value()}};
    }
    return fail(unrecognized_subcommand(name));
}

}  // namespace zorv::cli
