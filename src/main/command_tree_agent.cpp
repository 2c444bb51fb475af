// The subcommands of `agent`: new, run, inspect, eval and auth with its
// own set, status and remove, and the readers of their records.
#include <array>

#include "main/command_tree.hpp"
#include "main/parsed_command.hpp"

namespace zorv::cli {

namespace {

// Each with_, as_ or conflicting call returns a changed copy, so an entry is built up by chaining.
// The size must equal the number of entries: a larger one would leave a blank ArgSpec at the end,
// a smaller one does not compile. The conflict is written on no_credential alone and names
// credential_stdin by its id, underscores kept.
constexpr std::array<ArgSpec, 10> new_args{{
    positional("name", ValueKind::Text).as_required(),
    option("dir", ValueKind::Path, "Directory to create the project in (defaults to the current directory)"),
    option("profile", ValueKind::Text,
           "Project profile: basic, tools, knowledge, workflow, hardened, observable or full")
        .with_default("basic"),
    option("provider", ValueKind::Text, "Provider id, or auto to reuse an already configured provider")
        .with_default("auto"),
    option("model", ValueKind::Text, "Model id, or auto to use the provider's starter model").with_default("auto"),
    flag("no_git", "Skip creating a Git repository for the project"),
    flag("install", "Run vantry install in the new project"),
    flag("credential_stdin",
         "Read a missing live-provider credential from stdin and save it in the OS credential store"),
    flag("no_credential", "Scaffold a live-provider project without requiring a configured credential")
        .conflicting("credential_stdin"),
    flag("json", "Print the creation report as JSON"),
}};

// prompt and file are both optional and carry no conflict, so the table allows either, both or
// neither. The four quillbay_ options name quillbay as their need: --quillbay-profile p without
// --quillbay breaks the table's rule, while --quillbay alone is fine.
constexpr std::array<ArgSpec, 8> run_args{{
    positional("prompt", ValueKind::Text),
    option("file", ValueKind::Path),
    flag("json"),
    flag("quillbay", "Execute through the project's Quillbay boundary"),
    option("quillbay_profiles", ValueKind::Path, "Host-owned Quillbay profile registry (portable Quillbay v2 only)")
        .requiring("quillbay"),
    option("quillbay_profile", ValueKind::Text, "Host-owned Quillbay profile id (portable Quillbay v2 only)")
        .requiring("quillbay"),
    option("quillbay_manifest", ValueKind::Path,
           "Explicit Quillbay backend adapter manifest (portable Quillbay v2 only)")
        .requiring("quillbay"),
    option("quillbay_backend", ValueKind::Text,
           "Assert the backend selected by the host profile (portable Quillbay v2 only)")
        .requiring("quillbay"),
}};

// Shared by inspect and eval, so an argument added here reaches both, and read_project_args has to
// read it.
constexpr std::array<ArgSpec, 1> project_args{{flag("json")}};

// Neither provider nor name is required, and provider conflicts with name, so at most one of them
// may be given and both may be absent. from_stdin and from_env exclude each other in the same way.
constexpr std::array<ArgSpec, 6> auth_set_args{{
    positional("provider", ValueKind::Text, "Built-in provider name (openai, openrouter, deepseek, or custom)")
        .conflicting("name"),
    option("name", ValueKind::Text, "Explicit environment-variable contract for an API-key connector"),
    flag("from_stdin", "Read the credential from stdin for non-interactive automation").conflicting("from_env"),
    flag("from_env", "Import the provider or connector's declared environment variable"),
    flag("project", "Store the credential in this project's ignored .env.local instead of the OS credential store"),
    flag("json"),
}};

constexpr std::array<ArgSpec, 4> auth_project_args{{
    positional("provider", ValueKind::Text).conflicting("name"),
    option("name", ValueKind::Text),
    flag("project"),
    flag("json"),
}};

// These names are compared as strings in read_auth; an entry renamed or added here must be changed
// there as well.
constexpr std::array<CommandSpec, 3> auth_subcommands{{
    {.name = "set",
     .about = "Store a provider or connector credential without exposing it in shell history",
     .args = auth_set_args},
    {.name = "status",
     .about = "Report whether a credential is available without revealing it",
     .args = auth_project_args},
    {.name = "remove", .about = "Remove a stored provider or connector credential", .args = auth_project_args},
}};

// auth has no arguments of its own, only the nested span, so one of set, status or remove must
// follow it. auth_subcommands has to be defined above, since this table takes a view of it.
constexpr std::array<CommandSpec, 5> subcommands{{
    {.name = "new", .about = "Scaffold a deterministic Agent Project", .args = new_args},
    {.name = "run", .about = "Run the project's Tesselkit entrypoint", .args = run_args},
    {.name = "inspect", .about = "Inspect all repository-owned agent boundaries", .args = project_args},
    {.name = "eval", .about = "Run the project's deterministic evaluation", .args = project_args},
    {.name = "auth",
     .about = "Securely configure reusable provider and connector credentials",
     .subcommands = auth_subcommands},
}};

Result<cmd::AgentCommand, CommandLineError> read_new(Matches& matches) {
    FieldReader r(matches);
    cmd::agent::NewArgs args;
    // text is used where a value is sure to exist, because the table marks the argument as
    // required or gives it a default; dir has neither and is read as optional. Without --model,
    // args.model becomes auto.
    args.name = r.text("name");
    args.dir = r.optional_text("dir");
    args.profile = r.text("profile");
    args.provider = r.text("provider");
    args.model = r.text("model");
    args.no_git = r.flag("no_git");
    args.install = r.flag("install");
    args.credential_stdin = r.flag("credential_stdin");
    args.no_credential = r.flag("no_credential");
    args.json = r.flag("json");
    return finish<cmd::AgentCommand>(r, cmd::agent::New{std::move(args)});
}

Result<cmd::AgentCommand, CommandLineError> read_run(Matches& matches) {
    FieldReader r(matches);
    cmd::agent::RunArgs args;
    args.prompt = r.optional_text("prompt");
    args.file = r.optional_text("file");
    args.json = r.flag("json");
    args.quillbay = r.flag("quillbay");
    args.quillbay_profiles = r.optional_text("quillbay_profiles");
    args.quillbay_profile = r.optional_text("quillbay_profile");
    args.quillbay_manifest = r.optional_text("quillbay_manifest");
    args.quillbay_backend = r.optional_text("quillbay_backend");
    return finish<cmd::AgentCommand>(r, cmd::agent::Run{std::move(args)});
}

// Returns the bare record, because the caller picks whether it becomes Inspect or Eval.
Result<cmd::agent::ProjectArgs, CommandLineError> read_project_args(Matches& matches) {
    FieldReader r(matches);
    cmd::agent::ProjectArgs args;
    args.json = r.flag("json");
    return finish(r, args);
}

Result<cmd::agent::AgentAuthCommand, CommandLineError> read_auth_set(Matches& matches) {
    FieldReader r(matches);
    cmd::agent::AuthSetArgs args;
    args.provider = r.optional_text("provider");
    args.name = r.optional_text("name");
    args.from_stdin = r.flag("from_stdin");
    args.from_env = r.flag("from_env");
    args.project = r.flag("project");
    args.json = r.flag("json");
    return finish<cmd::agent::AgentAuthCommand>(r, cmd::agent::AuthSet{std::move(args)});
}

Result<cmd::agent::AuthProjectArgs, CommandLineError> read_auth_project_args(Matches& matches) {
    FieldReader r(matches);
    cmd::agent::AuthProjectArgs args;
    args.provider = r.optional_text("provider");
    args.name = r.optional_text("name");
    args.project = r.flag("project");
    args.json = r.flag("json");
    return finish(r, std::move(args));
}

Result<cmd::AgentCommand, CommandLineError> read_auth(Matches& matches) {
    auto chosen = chosen_subcommand(matches);
    if (!chosen) return fail(std::move(chosen).error());
    // The first star opens the Result, the second follows its content to the Matches of the nested
    // command.
    Matches& sub = **chosen;
    std::string_view name = sub.command->name;
    if (name == "set") {
        auto set = read_auth_set(sub);
        if (!set) return fail(std::move(set).error());
        return cmd::AgentCommand{cmd::agent::Auth{std::move(set).value()}};
    }
    // Checked before the arguments are read, because the choice below treats a name other than
    // status as remove.
    if (name != "status" && name != "remove") return fail(unrecognized_subcommand(name));
    auto args = read_auth_project_args(sub);
    if (!args) return fail(std::move(args).error());
    // Both branches are written as AgentAuthCommand because the conditional operator needs one
    // type, and AuthStatus and AuthRemove are separate alternatives.
    cmd::agent::AgentAuthCommand command = name == "status"
                                               ? cmd::agent::AgentAuthCommand{cmd::agent::AuthStatus{*args}}
                                               : cmd::agent::AgentAuthCommand{cmd::agent::AuthRemove{*args}};
    return cmd::AgentCommand{cmd::agent::Auth{std::move(command)}};
}

}  // namespace

// The span views a constexpr array with static storage, so it stays valid for the whole run.
std::span<const CommandSpec> agent_subcommands() { return subcommands; }

// matches belongs to the command below agent, not to agent itself. For zorv agent auth status
// --json its name is auth; read_auth then steps down to status and returns Auth holding AuthStatus
// with json true.
Result<cmd::AgentCommand, CommandLineError> read_agent_command(Matches& matches) {
    std::string_view name = matches.command->name;
    if (name == "new") return read_new(matches);
    if (name == "run") return read_run(matches);
    if (name == "inspect" || name == "eval") {
        auto args = read_project_args(matches);
        if (!args) return fail(std::move(args).error());
        if (name == "inspect") return cmd::AgentCommand{cmd::agent::Inspect{*args}};
        return cmd::AgentCommand{cmd::agent::Eval{*args}};
    }
    if (name == "auth") return read_auth(matches);
    // Reached when a name stands in the table but has no reader above, so a new subcommand needs
    // both.
    return fail(unrecognized_subcommand(name));
}

}  // namespace zorv::cli
