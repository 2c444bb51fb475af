// `pack`, `doctor` and `ecosystem`: workflow-pack commands, the doctor
// checks and the ecosystem golden path.
#include <array>

#include "main/command_tree.hpp"
#include "main/parsed_command.hpp"

namespace zorv::cli {

namespace {

// The two required words come first and the trailing list last, so the list takes what is left.
// For example, `zorv pack run demo build a b` gives namespace "demo", command "build" and
// command_args "a" and "b".
constexpr std::array<ArgSpec, 5> pack_run_args{{
    positional("namespace", ValueKind::Text, "Workflow pack namespace").as_required(),
    positional("command", ValueKind::Text, "Command name inside the namespace").as_required(),
    flag("json", "Render command output as JSON"),
    flag("save", "Save doctor output into the pack .reports directory when supported"),
    trailing_list("command_args", ValueKind::Text, "Additional command arguments passed to the pack command"),
}};

constexpr std::array<CommandSpec, 1> pack_subcommands{{
    {.name = "run", .about = "Run a pack-local command: `zorv pack run <namespace> <command>`", .args = pack_run_args},
}};

// A profile can be named as an option or as a bare word. The two have separate ids and no conflict
// is declared between them, so both may arrive at once.
constexpr std::array<ArgSpec, 5> doctor_args{{
    flag("json", "Render Doctor output as JSON"),
    flag("deep", "Enable deeper project checks"),
    flag("list_profiles", "List available doctor profiles"),
    option("profile", ValueKind::Text, "Explicit doctor profile name"),
    positional("profile_name", ValueKind::Text, "Positional doctor profile name (`zorv doctor <profile>`)"),
}};

// The defaults "." and "15" repeat the initial values of cmd::ecosystem::GoldenPath and should
// change with them. output_root has no default, so leaving it out stays visible as an empty
// optional.
constexpr std::array<ArgSpec, 5> golden_path_args{{
    option("repo_root", ValueKind::Path,
           "Repository collection root containing briskit, tesselkit, dispatch, and sibling tools")
        .with_default("."),
    option("output_root", ValueKind::Path, "New or empty directory receiving stage results and hashed artifacts"),
    option("timeout_seconds", ValueKind::U64, "Maximum wall-clock time per stage").with_default("15"),
    flag("allow_blocked", "Allow explicit blocked stages while still failing on execution errors"),
    flag("json", "Emit the complete machine-readable report to stdout"),
}};

constexpr std::array<CommandSpec, 1> ecosystem_subcommands{{
    {.name = "golden-path", .about = "Execute the isolated Zorv ecosystem golden path", .args = golden_path_args},
}};

// pack and ecosystem carry only subcommands, while doctor carries only arguments. The readers
// follow that split: the first two call chosen_subcommand, and read_doctor reads its own matches
// directly.
constexpr std::array<CommandSpec, 3> commands{{
    {.name = "pack",
     .about = "Execute workflow-pack commands through the canonical pack-local path",
     .subcommands = pack_subcommands},
    {.name = "doctor", .about = "Run the first-party Zorv Doctor workflow extension", .args = doctor_args},
    {.name = "ecosystem",
     .about = "Run fixture-first evidence workflows across the Zorv ecosystem",
     .subcommands = ecosystem_subcommands},
}};

// Steps down to the chosen subcommand, checks that it is `run`, and reads the fields from there. A
// failed choice returns its own error before anything is read.
Result<Commands, CommandLineError> read_pack(Matches& matches) {
    auto chosen = chosen_subcommand(matches);
    if (!chosen) return fail(std::move(chosen).error());
    Matches& run_matches = **chosen;
    // With one subcommand in the table this test looks redundant, but it keeps a second entry
    // added later from being read as `run`.
    if (run_matches.command->name != "run") return fail(unrecognized_subcommand(run_matches.command->name));
    FieldReader r(run_matches);
    cmd::pack::Run run;
    // The argument id is `namespace`, a C++ keyword, so the field needs another name.
    run.namespace_name = r.text("namespace");
    run.command = r.text("command");
    run.json = r.flag("json");
    run.save = r.flag("save");
    run.command_args = r.list("command_args");
    // Two wrappings happen here: Run goes into the PackCommand variant of Pack, and Pack goes into
    // Commands.
    return finish<Commands>(r, cmd::Pack{std::move(run)});
}

Result<Commands, CommandLineError> read_doctor(Matches& matches) {
    FieldReader r(matches);
    cmd::Doctor doctor;
    doctor.json = r.flag("json");
    doctor.deep = r.flag("deep");
    doctor.list_profiles = r.flag("list_profiles");
    // Both ways of naming a profile are kept apart rather than merged, so the code that runs the
    // doctor decides between them.
    doctor.profile = r.optional_text("profile");
    doctor.profile_name = r.optional_text("profile_name");
    return finish<Commands>(r, std::move(doctor));
}

// Follows the same path as read_pack: choose the subcommand, check its name, read its fields, then
// wrap the record twice.
Result<Commands, CommandLineError> read_ecosystem(Matches& matches) {
    auto chosen = chosen_subcommand(matches);
    if (!chosen) return fail(std::move(chosen).error());
    Matches& path_matches = **chosen;
    if (path_matches.command->name != "golden-path") {
        return fail(unrecognized_subcommand(path_matches.command->name));
    }
    FieldReader r(path_matches);
    cmd::ecosystem::GoldenPath golden;
    // Read as plain text, not as an optional, because the table's default "." supplies a value
    // when the option is omitted.
    golden.repo_root = r.text("repo_root");
    golden.output_root = r.optional_text("output_root");
    golden.timeout_seconds = r.unsigned_value("timeout_seconds");
    golden.allow_blocked = r.flag("allow_blocked");
    golden.json = r.flag("json");
    return finish<Commands>(r, cmd::Ecosystem{std::move(golden)});
}

}  // namespace

std::span<const CommandSpec> workflow_commands() { return commands; }

// The name is the top-level word only; `run` and `golden-path` are checked one level down, in
// read_pack and read_ecosystem.
Result<Commands, CommandLineError> read_workflow_command(Matches& matches) {
    std::string_view name = matches.command->name;
    if (name == "pack") return read_pack(matches);
    if (name == "doctor") return read_doctor(matches);
    if (name == "ecosystem") return read_ecosystem(matches);
    return fail(unrecognized_subcommand(name));
}

}  // namespace zorv::cli
