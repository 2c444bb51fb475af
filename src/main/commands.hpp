/*
 * Holds plain records that carry the result of command-line parsing to the code that runs the
 * command. The readers of the command tree fill one record and return it inside the Commands
 * variant, whose active type tells which subcommand was given. Groups such as agent, mcp, pack and
 * ecosystem hold a further variant, so their consumers dispatch once per level. The records check
 * nothing themselves: ranges and conflicts are dealt with before or while they are filled. A
 * default-constructed Commands holds Upgrade, its first alternative, so it cannot stand for "no
 * command".
 */
#pragma once
// The parsed command line: one record per subcommand, in tree order, read
// by the command runner. Field names are the argument ids of the tree.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "main/run_options.hpp"

namespace zorv {

namespace cmd {

// Replace the standalone program by a published stable release.
struct Upgrade {
    // Empty when no version was named on the command line.
    std::optional<std::string> version;  // already MAJOR.MINOR.PATCH
    bool check = false;
    bool json = false;
    bool allow_downgrade = false;
    bool operator==(const Upgrade&) const = default;
};

namespace agent {

// Profile, provider and model are plain strings with a starting word, so only an unset dir can be
// told apart from a given one.
struct NewArgs {
    std::string name;
    std::optional<std::string> dir;
    std::string profile = "basic";
    std::string provider = "auto";
    std::string model = "auto";
    bool no_git = false;
    bool install = false;
    bool credential_stdin = false;
    bool no_credential = false;
    bool json = false;
    bool operator==(const NewArgs&) const = default;
};

// Prompt and file are separate optionals, and the type allows both, one or neither, so code using
// the record has to handle each combination.
struct RunArgs {
    std::optional<std::string> prompt;
    std::optional<std::string> file;
    bool json = false;
    bool quillbay = false;
    std::optional<std::string> quillbay_profiles;
    std::optional<std::string> quillbay_profile;
    std::optional<std::string> quillbay_manifest;
    std::optional<std::string> quillbay_backend;
    bool operator==(const RunArgs&) const = default;
};

// Shared by Inspect and Eval, so a field added here appears in both commands.
struct ProjectArgs {
    bool json = false;
    bool operator==(const ProjectArgs&) const = default;
};

struct AuthSetArgs {
    std::optional<std::string> provider;
    std::optional<std::string> name;
    bool from_stdin = false;
    bool from_env = false;
    bool project = false;
    bool json = false;
    bool operator==(const AuthSetArgs&) const = default;
};

// Shared by AuthStatus and AuthRemove. It is AuthSetArgs without from_stdin and from_env, the two
// flags that say where a credential comes from.
struct AuthProjectArgs {
    std::optional<std::string> provider;
    std::optional<std::string> name;
    bool project = false;
    bool json = false;
    bool operator==(const AuthProjectArgs&) const = default;
};

// The wrappers around the argument structs give each subcommand a type of its own, which is what
// the variant is told apart by.
struct New {
    NewArgs args;
    bool operator==(const New&) const = default;
};
// Not the same type as cmd::Run or cmd::pack::Run; the namespace decides, so unqualified use
// inside cmd::agent means this one.
struct Run {
    RunArgs args;
    bool operator==(const Run&) const = default;
};
struct Inspect {
    ProjectArgs args;
    bool operator==(const Inspect&) const = default;
};
// Holds the same data as Inspect and differs only in type.
struct Eval {
    ProjectArgs args;
    bool operator==(const Eval&) const = default;
};
struct AuthSet {
    AuthSetArgs args;
    bool operator==(const AuthSet&) const = default;
};
struct AuthStatus {
    AuthProjectArgs args;
    bool operator==(const AuthStatus&) const = default;
};
struct AuthRemove {
    AuthProjectArgs args;
    bool operator==(const AuthRemove&) const = default;
};

using AgentAuthCommand = std::variant<AuthSet, AuthStatus, AuthRemove>;

// Adds a second level: AgentCommand selects Auth, and the variant inside selects set, status or
// remove.
struct Auth {
    AgentAuthCommand command;
    bool operator==(const Auth&) const = default;
};

}  // namespace agent

using AgentCommand = std::variant<agent::New, agent::Run, agent::Inspect, agent::Eval, agent::Auth>;

// The tools for repository-owned agent projects.
struct Agent {
    AgentCommand command;
    bool operator==(const Agent&) const = default;
};

namespace mcp {

// The four optionals stay empty when the option is omitted. The defaults named in the help text
// are not filled in here.
struct Make {
    std::optional<std::string> repo;
    std::optional<std::string> out;
    std::optional<std::string> artifacts;
    std::optional<std::string> briskit_path;
    bool profile_only = false;
    bool artifacts_only = false;
    bool no_ai = false;
    bool validate = false;
    bool dry_run = false;
    bool trust_repo = false;  // the launcher's own: never passed on
    bool operator==(const Make&) const = default;
};

}  // namespace mcp

using McpCommand = std::variant<mcp::Make>;

// Model Context Protocol server generation.
struct Mcp {
    // The variant has a single alternative for now, yet it is still opened like AgentCommand, so
    // another subcommand can be added without changing this record.
    McpCommand command;
    bool operator==(const Mcp&) const = default;
};

// Run a script file.
struct Run {
    RunCommandArgs args;
    bool operator==(const Run&) const = default;
};

// Validate a source file without running it.
struct Check {
    std::string file;
    bool quiet = false;
    bool verbose = false;
    bool json = false;
    bool operator==(const Check&) const = default;
};

// Serve a directory over HTTP.
struct Serve {
    std::string dir = ".";
    // The type admits 0 to 65535, the same range that ValueKind::U16 enforces on a typed word.
    uint16_t port = 8080;
    std::string host = "127.0.0.1";
    std::string index = "index.html";
    // Starts as true, unlike the plain on-switches around it, so a reader has to clear it
    // explicitly to turn it off.
    bool hardened = true;
    uint32_t cache_max_age = 300;
    bool access_log = false;
    // Certificate and key are independent optionals; the record does not ensure that they come as
    // a pair.
    std::optional<std::string> tls_cert;
    std::optional<std::string> tls_key;
    // The size limits count bytes: 8192 is 8 KiB, 16384 is 16 KiB and 1048576 is 1 MiB.
    // max_header_count counts headers, not bytes.
    size_t max_request_line_bytes = 8192;
    size_t max_header_bytes = 16384;
    size_t max_header_count = 100;
    size_t max_request_body_bytes = 1048576;
    // Milliseconds, so 5000 is five seconds. GoldenPath's timeout is in whole seconds; values must
    // not be copied between them unconverted.
    uint64_t read_timeout_ms = 5000;
    uint64_t write_timeout_ms = 5000;
    size_t max_connections = 128;
    bool operator==(const Serve&) const = default;
};

// Carries no data, so any two are equal; the type exists to give the command its place in
// Commands.
struct Repl {
    bool operator==(const Repl&) const = default;
};

// How `test` runs its fixtures.
enum class TestRuntime { Interpreter, Vm, Dual };

// The initial Dual agrees with the "dual" default of the argument table.
struct Test {
    bool update = false;
    TestRuntime runtime = TestRuntime::Dual;
    bool verbose = false;
    bool operator==(const Test&) const = default;
};

// The defaulted comparison includes the capabilities, so CapabilityArgs must be comparable too.
struct TestRun {
    std::string file;
    bool verbose = false;
    CapabilityArgs capabilities;
    bool operator==(const TestRun&) const = default;
};

// An empty path means none was given; the initial counts repeat the defaults of the argument
// table.
struct Bench {
    std::optional<std::string> path;
    size_t iterations = 10;
    size_t warmup = 2;
    bool operator==(const Bench&) const = default;
};

// The upper limit on indent is applied by read_format, not here, so code that builds this record
// directly has to respect kMaxIndentWidth itself. no_sort_imports is a negative flag: false leaves
// sorting on.
struct Format {
    std::string file;
    size_t indent = 4;
    size_t line_length = 100;
    bool no_sort_imports = false;
    bool check = false;
    bool write = false;
    bool json = false;
    bool operator==(const Format&) const = default;
};

struct Lint {
    std::string file;
    bool fix = false;
    bool json = false;
    bool operator==(const Lint&) const = default;
};

struct Init {
    std::optional<std::string> dir;
    std::optional<std::string> name;
    bool operator==(const Init&) const = default;
};

// The version is never absent: it starts as "*", while an omitted manifest stays empty.
struct PackageAdd {
    std::string name;
    std::string version = "*";
    std::optional<std::string> manifest;
    bool operator==(const PackageAdd&) const = default;
};

struct PackageInstall {
    std::optional<std::string> manifest;
    std::optional<std::string> lockfile;
    bool frozen = false;
    bool operator==(const PackageInstall&) const = default;
};

// publish starts as false, so publishing has to be asked for explicitly.
struct PackagePublish {
    std::optional<std::string> manifest;
    bool publish = false;
    bool operator==(const PackagePublish&) const = default;
};

namespace pack {

// Field names match the argument ids except for the first, because `namespace` is reserved in C++.
struct Run {
    std::string namespace_name;  // the `namespace` argument
    std::string command;
    bool json = false;
    bool save = false;
    std::vector<std::string> command_args;
    bool operator==(const Run&) const = default;
};

}  // namespace pack

using PackCommand = std::variant<pack::Run>;

struct Pack {
    PackCommand command;
    bool operator==(const Pack&) const = default;
};

// profile comes from the option and profile_name from the bare word; both can be set together.
struct Doctor {
    bool json = false;
    bool deep = false;
    bool list_profiles = false;
    std::optional<std::string> profile;
    std::optional<std::string> profile_name;
    bool operator==(const Doctor&) const = default;
};

namespace ecosystem {

struct GoldenPath {
    std::string repo_root = ".";
    std::optional<std::string> output_root;
    // Whole seconds per stage, the same 15 as the table's default.
    uint64_t timeout_seconds = 15;
    bool allow_blocked = false;
    bool json = false;
    bool operator==(const GoldenPath&) const = default;
};

}  // namespace ecosystem

using EcosystemCommand = std::variant<ecosystem::GoldenPath>;

struct Ecosystem {
    EcosystemCommand command;
    bool operator==(const Ecosystem&) const = default;
};

// Most settings are independent switches that start off. The optional limits distinguish "not
// given" from a given 0, so they must be tested for a value before use.
struct Docgen {
    std::string path;
    std::optional<std::string> out_dir;
    std::optional<std::string> format;
    std::optional<std::string> language;
    std::optional<std::string> languages;
    bool no_builtins = false;
    bool emit_ai_tasks = false;
    bool search_index = false;
    bool source_links = false;
    std::optional<std::string> source_link_template;
    bool public_only = false;
    bool include_private = false;
    bool fail_on_undocumented = false;
    bool fail_on_broken_links = false;
    bool validate_local_anchors = false;
    bool validate_external_links = false;
    // This timeout always has a value, 1.5 seconds at first, whereas the total time limit further
    // down may be unset.
    uint64_t external_link_timeout_ms = 1500;
    std::optional<std::string> external_link_allowlist;
    bool allow_private_network_links = false;
    std::optional<size_t> max_link_checks;
    std::optional<size_t> max_external_link_checks;
    std::optional<uint64_t> max_total_validation_time_ms;
    bool fail_on_warnings = false;
    std::optional<uint64_t> max_discovery_file_size_bytes;
    std::optional<size_t> max_discovery_files;
    std::optional<size_t> max_discovery_depth;
    std::optional<std::string> cache_dir;
    bool zorv_parser_assisted = false;
    bool json = false;
    bool operator==(const Docgen&) const = default;
};

// The strings have no starting text here, so they are empty until a reader fills them.
struct BenchCross {
    std::string zorv_script;
    std::string python_script;
    std::string python;
    bool operator==(const BenchCross&) const = default;
};

// Starts with no warmup and one run, unlike Bench with its 2 and 10. The comparison covers
// doubles, and since NaN is unequal to itself, a record holding one does not even equal its own
// copy.
struct BenchSsg {
    std::string zorv_script;
    size_t warmup_runs = 0;
    size_t runs = 1;
    // Empty means no gate was given, which differs from a gate of 0.
    std::optional<double> throughput_gate_ms;
    bool profile_async = false;
    bool compare_python = false;
    std::string python_script;
    std::string python;
    std::optional<std::string> tmp_dir;
    double variability_warning_threshold = 5.0;
    double trend_warning_threshold = 10.0;
    double mean_median_drift_warning_threshold = 7.5;
    double range_spread_warning_threshold = 42.0;
    bool operator==(const BenchSsg&) const = default;
};

// All three measurements start switched on, so a reader turns off what is not wanted.
struct Profile {
    std::string file;
    bool cpu = true;
    bool memory = true;
    bool jit = true;
    std::optional<std::string> flamegraph;
    bool operator==(const Profile&) const = default;
};

// A position in a file, for the one-shot editor queries.
struct LspPosition {
    std::string file;
    size_t line = 0;
    size_t column = 0;
    bool json = false;
    bool operator==(const LspPosition&) const = default;
};

// Takes its fields from LspPosition and adds only a distinct type for the variant. The defaulted
// comparison covers the base part, so file, line, column and json all count.
struct LspComplete : LspPosition {
    bool operator==(const LspComplete&) const = default;
};
struct LspDefinition : LspPosition {
    bool operator==(const LspDefinition&) const = default;
};
struct LspHover : LspPosition {
    bool operator==(const LspHover&) const = default;
};

// Repeats the position fields instead of deriving from LspPosition, so a function taking an
// LspPosition does not accept it. include_definition starts as true.
struct LspReferences {
    std::string file;
    size_t line = 0;
    size_t column = 0;
    bool include_definition = true;
    bool json = false;
    bool operator==(const LspReferences&) const = default;
};

struct LspDiagnostics {
    std::string file;
    bool json = false;
    bool operator==(const LspDiagnostics&) const = default;
};

// Also stands apart from LspPosition, so a change to the position fields there has to be repeated
// here and in LspReferences.
struct LspRename {
    std::string file;
    size_t line = 0;
    size_t column = 0;
    std::string new_name;
    bool json = false;
    bool operator==(const LspRename&) const = default;
};

// Names a whole file, with no line or column, just as LspDiagnostics does.
struct LspCodeActions {
    std::string file;
    bool json = false;
    bool operator==(const LspCodeActions&) const = default;
};

// Unlike the other Lsp records it names no file. The timeout is in milliseconds and applies per
// request, as its name says.
struct Lsp {
    bool deterministic_logs = false;
    uint64_t request_timeout_ms = 5000;
    bool operator==(const Lsp&) const = default;
};

}  // namespace cmd

using Commands =
    std::variant<cmd::Upgrade, cmd::Agent, cmd::Mcp, cmd::Run, cmd::Check, cmd::Serve, cmd::Repl, cmd::Test,
                 cmd::TestRun, cmd::Bench, cmd::Format, cmd::Lint, cmd::Init, cmd::PackageAdd,
                 cmd::PackageInstall, cmd::PackagePublish, cmd::Pack, cmd::Doctor, cmd::Ecosystem, cmd::Docgen,
                 cmd::BenchCross, cmd::BenchSsg, cmd::Profile, cmd::LspComplete, cmd::LspDefinition,
                 cmd::LspReferences, cmd::LspHover, cmd::LspDiagnostics, cmd::LspRename, cmd::LspCodeActions,
                 cmd::Lsp>;

}  // namespace zorv
