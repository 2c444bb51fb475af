// `init` and the package commands that edit, lock and preview zorv.toml.
#include <array>

#include "main/command_tree.hpp"
#include "main/parsed_command.hpp"

namespace zorv::cli {

namespace {

// Neither option has a default here. The fallbacks in the help texts depend on the current
// directory, which a constant table cannot know, so the fields reach the struct as absent.
constexpr std::array<ArgSpec, 2> init_args{{
    option("dir", ValueKind::Path, "Project directory (defaults to current directory)"),
    option("name", ValueKind::Text, "Package name override (defaults to directory name)"),
}};

// The version defaults to "*", so adding a dependency by name alone still gives a requirement
// string, and read_package_add can treat version as present.
constexpr std::array<ArgSpec, 3> package_add_args{{
    positional("name", ValueKind::Text, "Dependency name").as_required(),
    option("version", ValueKind::Text, "Dependency version requirement").with_default("*"),
    option("manifest", ValueKind::Path, "Path to zorv.toml (defaults to ./zorv.toml)"),
}};

// The lockfile fallback depends on where the manifest is, so it cannot be a fixed default and
// stays optional.
constexpr std::array<ArgSpec, 3> package_install_args{{
    option("manifest", ValueKind::Path, "Path to zorv.toml (defaults to ./zorv.toml)"),
    option("lockfile", ValueKind::Path, "Path to zorv.lock (defaults to sibling lockfile next to manifest)"),
    flag("frozen", "Verify lockfile is up to date without writing changes"),
}};

constexpr std::array<ArgSpec, 2> package_publish_args{{
    option("manifest", ValueKind::Path, "Path to zorv.toml (defaults to ./zorv.toml)"),
    flag("publish", "Reserved for future registry transport; currently rejected"),
}};

// The names are repeated in read_package_command below; keep the two in step, or a listed command
// will be refused after parsing.
constexpr std::array<CommandSpec, 4> commands{{
    {.name = "init", .about = "Initialize a Zorv project with zorv.toml and src/main.zorv", .args = init_args},
    {.name = "package-add", .about = "Add a dependency to zorv.toml", .args = package_add_args},
    {.name = "package-install", .about = "Validate dependencies declared in zorv.toml", .args = package_install_args},
    {.name = "package-publish",
     .about = "Preview package publish metadata from zorv.toml",
     .args = package_publish_args},
}};

// Passes both values on as optionals, so later code can tell an omitted name from a given one and
// choose the directory name itself.
Result<Commands, CommandLineError> read_init(Matches& matches) {
    FieldReader r(matches);
    cmd::Init init;
    init.dir = r.optional_text("dir");
    init.name = r.optional_text("name");
    return finish<Commands>(r, std::move(init));
}

// Running package-add with just the name foo yields name "foo", version "*" and no manifest. The
// manifest path is not replaced by ./zorv.toml here.
Result<Commands, CommandLineError> read_package_add(Matches& matches) {
    FieldReader r(matches);
    cmd::PackageAdd add;
    add.name = r.text("name");
    add.version = r.text("version");
    add.manifest = r.optional_text("manifest");
    return finish<Commands>(r, std::move(add));
}

// Carries the frozen switch along without acting on it; no manifest or lockfile is opened while
// the arguments are read.
Result<Commands, CommandLineError> read_package_install(Matches& matches) {
    FieldReader r(matches);
    cmd::PackageInstall install;
    install.manifest = r.optional_text("manifest");
    install.lockfile = r.optional_text("lockfile");
    install.frozen = r.flag("frozen");
    return finish<Commands>(r, std::move(install));
}

// The publish flag is recorded like any other and makes no error in this reader. The refusal
// mentioned in its help text therefore has to come from the code that runs the command.
Result<Commands, CommandLineError> read_package_publish(Matches& matches) {
    FieldReader r(matches);
    cmd::PackagePublish publish;
    publish.manifest = r.optional_text("manifest");
    publish.publish = r.flag("publish");
    return finish<Commands>(r, std::move(publish));
}

}  // namespace

// The span refers to a constant with static storage and may be kept by the caller.
std::span<const CommandSpec> package_commands() { return commands; }

// Needs a non-null matches.command. The four names match the table above, and the last line covers
// a spec that belongs to another group of commands.
Result<Commands, CommandLineError> read_package_command(Matches& matches) {
    std::string_view name = matches.command->name;
    if (name == "init") return read_init(matches);
    if (name == "package-add") return read_package_add(matches);
    if (name == "package-install") return read_package_install(matches);
    if (name == "package-publish") return read_package_publish(matches);
    return fail(unrecognized_subcommand(name));
}

}  // namespace zorv::cli
