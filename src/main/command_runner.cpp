// Dispatch from the parsed command to the arm that executes it; the checks
// that need no subsystem run first.
#include "main/command_runner.hpp"

#include <iostream>

#include "benchmarks/cross.hpp"
#include "benchmarks/ssg/runner.hpp"
#include "agent_project/dispatcher.hpp"
#include "agent_project/mcp_launcher.hpp"
#include "ecosystem_golden_path/run.hpp"
#include "benchmarks/runner.hpp"
#include "benchmarks/profile.hpp"
#include "main/check_command.hpp"
#include "main/command_line.hpp"
#include "main/diagnostic_output.hpp"
#include "main/namespaced_command.hpp"
#include "main/run_command.hpp"
#include "main/test_command.hpp"
#include "main/test_run_command.hpp"
#include "main/tool_commands.hpp"
#include "main/upgrade_arm.hpp"
#include "builtins/reserved_names.hpp"
#include "doctor/doctor_command.hpp"
#include "package_workflow/package_commands.hpp"
#include "workflow_pack/pack_command.hpp"

namespace zorv {

namespace {

// An agent failure is its message alone (with --json already the error
// report), then the failure's exit code.
void run_agent(const cmd::Agent& agent) {
    // Success returns normally, so control goes back through the visit to the caller of
    // run_command; only a failure ends the process here.
    AgentStatus done = run_agent_command(agent.command);
    if (!done) {
        // Buffered standard output is flushed before the message is written, so that when both
        // streams reach the same terminal the earlier output comes first.
        std::cout << std::flush;
        std::cerr << done.error().message << '\n' << std::flush;
        exit_process(done.error().exit_code);
    }
}

// The generator's own status passes through with nothing added; the
// launcher's failures are one "Error: " line.
[[noreturn]] void run_mcp(const cmd::Mcp& mcp) {
    // std::get throws std::bad_variant_access for another alternative, so a second mcp subcommand
    // needs its own branch before this line.
    AgentStatus done = run_mcp_command(std::get<cmd::mcp::Make>(mcp.command));
    if (done) exit_process(0);
    std::cout << std::flush;
    // An empty message prints nothing, not even the prefix, and leaves the exit code as the sole
    // sign of failure.
    if (!done.error().message.empty()) std::cerr << "Error: " << done.error().message << '\n' << std::flush;
    exit_process(done.error().exit_code);
}

// A pack namespace that is reserved is refused before any pack is looked up.
void run_pack(const cmd::Pack& pack) {
    const auto& run = std::get<cmd::pack::Run>(pack.command);
    // This check relies on the exit call not returning: were it to return, the reserved name would
    // go on into the pack words below.
    if (auto category = classify_reserved_namespace(run.namespace_name)) {
        exit_with_cli_error(format_reserved_namespace_error(run.namespace_name, *category), 2);
    }
    // The parser has already taken the command apart, so it is put back into one word list, with
    // the flags last. Namespace acme, command build, argument x and json set give acme, build, x,
    // --json.
    std::vector<std::string> words{run.namespace_name, run.command};
    words.insert(words.end(), run.command_args.begin(), run.command_args.end());
    if (run.json) words.push_back("--json");
    if (run.save) words.push_back("--save");
    // A returned message means failure and ends with status 4, distinct from the 2 used for a
    // reserved name; without one the function returns to its caller.
    if (auto message = run_pack_command(words, pack_working_directory())) exit_with_cli_error(*message, 4);
}

[[noreturn]] void run_ecosystem(const cmd::Ecosystem& ecosystem) {
    const auto& golden = std::get<cmd::ecosystem::GoldenPath>(ecosystem.command);
    if (golden.timeout_seconds == 0) exit_with_cli_error("golden-path timeout must be greater than zero seconds", 2);
    int status = run_golden_path(golden.repo_root, golden.output_root, golden.timeout_seconds, golden.allow_blocked,
                                 golden.json);
    exit_process(status);
}

// The overload set for the std::visit in run_command. The visit compiles only if each alternative
// of Commands finds a matching overload, so a new command type needs a line here. Arms whose
// function returns a status pass it to exit_process; the others leave the exit to the function
// they call.
struct Dispatch {
    void operator()(const cmd::Run& run) const { run_run_command(run.args); }
    void operator()(const cmd::Check& args) const { run_check_command(args); }
    void operator()(const cmd::Agent& agent) const { run_agent(agent); }
    void operator()(const cmd::Mcp& mcp) const { run_mcp(mcp); }
    void operator()(const cmd::Pack& pack) const { run_pack(pack); }
    void operator()(const cmd::Ecosystem& ecosystem) const { run_ecosystem(ecosystem); }
    void operator()(const cmd::Upgrade& c) const { run_upgrade_arm(c); }
    void operator()(const cmd::Serve& c) const { run_serve_arm(c); }
    void operator()(const cmd::Repl& c) const { run_repl_arm(c); }
    void operator()(const cmd::Test& test) const {
        exit_process(run_test_fixtures(test.update, test.runtime, test.verbose));
    }
    void operator()(const cmd::TestRun& test_run) const { run_test_run_command(test_run); }
    void operator()(const cmd::Bench& c) const { exit_process(run_bench_command(c.path, c.iterations, c.warmup)); }
    void operator()(const cmd::Format& c) const { run_format_arm(c); }
    void operator()(const cmd::Lint& c) const { run_lint_arm(c); }
    void operator()(const cmd::Init& c) const { run_init(c); }
    void operator()(const cmd::PackageAdd& c) const { run_package_add(c); }
    void operator()(const cmd::PackageInstall& c) const { run_package_install(c); }
    void operator()(const cmd::PackagePublish& c) const { run_package_publish(c); }
    void operator()(const cmd::Doctor& c) const { run_doctor_command(c); }
    void operator()(const cmd::Docgen& c) const { run_docgen_arm(c); }
    void operator()(const cmd::BenchCross& c) const { exit_process(run_bench_cross_command(c)); }
    void operator()(const cmd::BenchSsg& c) const { exit_process(run_bench_ssg_command(c)); }
    void operator()(const cmd::Profile& c) const {
        // The braces fill ProfileOptions by position, so cpu, memory and jit must stay in the
        // order it expects.
        exit_process(run_profile_command(c.file, ProfileOptions{c.cpu, c.memory, c.jit}, c.flamegraph));
    }
    void operator()(const cmd::LspComplete& c) const { run_lsp_complete_arm(c); }
    void operator()(const cmd::LspDefinition& c) const { run_lsp_definition_arm(c); }
    void operator()(const cmd::LspReferences& c) const { run_lsp_references_arm(c); }
    void operator()(const cmd::LspHover& c) const { run_lsp_hover_arm(c); }
    void operator()(const cmd::LspDiagnostics& c) const { run_lsp_diagnostics_arm(c); }
    void operator()(const cmd::LspRename& c) const { run_lsp_rename_arm(c); }
    void operator()(const cmd::LspCodeActions& c) const { run_lsp_code_actions_arm(c); }
    void operator()(const cmd::Lsp& c) const { run_lsp_arm(c); }
};

// No subcommand: an empty first word, or one without a leading hyphen that
// names none of the 31, is a pack namespace; otherwise the help.
void run_without_command(const std::vector<std::string>& args) {
    // Element 0 is the program path, so two elements mean at least one word was given. For zorv
    // acme go the vector passed on is acme, go. A first word such as --x skips the call and gets
    // the help.
    if (args.size() >= 2) {
        const std::string& first = args[1];
        if (first.empty() || !first.starts_with('-')) {
            run_namespaced_command(std::vector<std::string>(args.begin() + 1, args.end()));
        }
    }
    std::cout << root_help_text(args);
}

}  // namespace

void run_command(std::optional<Commands> preparsed, const std::vector<std::string>& args) {
    // A preparsed command is moved out and args is not parsed at all. args stays untouched either
    // way, as run_without_command still needs the program path and the words.
    std::optional<Commands> command = preparsed ? std::move(preparsed) : parse_command_line(args);
    if (!command) {
        run_without_command(args);
        return;
    }
    std::visit(Dispatch{}, *command);
}

}  // namespace zorv
