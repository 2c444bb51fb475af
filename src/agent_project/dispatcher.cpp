/*
 * Carries out one parsed `zorv agent` command and returns its outcome as a status. Control goes
 * from run_agent_command through run_chosen to a handler; inspect loads the project, builds a
 * report and prints it, while eval prepares a child process, runs it and then reads the summary
 * under .eval-results. Reports go to standard output, whereas failures travel back in the status
 * and are turned into JSON text only at the outermost step.
 */
#include "agent_project/dispatcher.hpp"

#include <sys/stat.h>

#include <iostream>

#include "agent_project/child_run.hpp"
#include "agent_project/credentials/auth_command.hpp"
#include "agent_project/discovery.hpp"
#include "agent_project/inspect_report.hpp"
#include "agent_project/manifest.hpp"
#include "agent_project/run_command.hpp"
#include "agent_project/scaffold/create_project.hpp"
#include "files/plain_io.hpp"
#include "process/env.hpp"

namespace zorv {

namespace {

void print_json(const Json& value) {
    std::cout << agent_json_text(value) << '\n' << std::flush;
}

AgentStatus run_inspect(const cmd::agent::ProjectArgs& args) {
    auto project = load_current_project();
    if (!project) return fail(std::move(project).error());
    Json report = build_inspect_report(project->root, project->manifest);
    if (args.json) {
        print_json(report);
    } else {
        std::cout << inspect_report_text(project->manifest, report) << std::flush;
    }
    return Unit{};
}

// The executable's directory first, then the inherited PATH entries as
// they were (empty ones kept).
AgentResult<std::string> eval_search_path(const std::string& executable) {
    // For "/opt/zorv/bin/zorv" and an inherited "/usr/bin" the result is "/opt/zorv/bin:/usr/bin";
    // with no PATH it is "/opt/zorv/bin" alone. A bare program name has no parent and is refused.
    std::optional<std::string> dir = parent_of(executable);
    if (!dir) return agent_fail("Cannot resolve the Zorv executable directory.", 5);
    // PATH has no way to escape its separator, so a directory containing a colon would be read as
    // two entries.
    if (dir->find(':') != std::string::npos) {
        return agent_fail("Cannot construct Eval PATH: path segment contains separator `:`", 5);
    }
    std::optional<std::string> inherited = env_get("PATH");
    return inherited ? *dir + ":" + *inherited : *dir;
}

// Checks that the pack's main script is a regular file before building anything, so a project
// without the pack gets the install hint instead of a failure from the child.
AgentResult<ChildRunRequest> eval_request(const LoadedProject& project) {
    std::string pack = join_project_path(project.root, "vantry_packages/eval");
    std::string script = join_project_path(pack, "main.zorv");
    auto status = status_of(script, true);
    if (!status || !S_ISREG(status->st_mode)) {
        return agent_fail("Eval is not installed. Run `vantry install` before evaluation.", 1);
    }
    auto request = zorv_run_request({script, "run", join_project_path(project.root, project.manifest.agent.evals),
                                     "--output-dir", join_project_path(project.root, ".eval-results"), "--json"},
                                    project.root);
    if (!request) return request;
    // The search path depends on the program chosen by zorv_run_request, so it can be computed
    // only once the request exists.
    auto search = eval_search_path(request->program);
    if (!search) return fail(std::move(search).error());
    request->env = {{"ZORV_MODULE_PATH", pack}, {"PATH", std::move(*search)}};
    request->label = "Eval";
    return request;
}

// The status comes from the child's success alone. A summary that is missing or isn't valid JSON
// leaves null in the report and doesn't change the verdict.
Json eval_result(const LoadedProject& project, bool passed) {
    Json summary = nullptr;
    if (auto text = read_project_file(join_project_path(project.root, ".eval-results/summary.json"))) {
        if (std::optional<Json> parsed = parse_json_bytes(std::move(*text))) summary = std::move(*parsed);
    }
    return Json{{"artifacts", ".eval-results"},
                {"contract", "zorv-agent-eval/v1"},
                {"engine", "eval"},
                {"status", passed ? "pass" : "fail"},
                {"suite", project.manifest.agent.evals},
                {"summary", std::move(summary)}};
}

AgentStatus run_eval(const cmd::agent::ProjectArgs& args) {
    auto project = load_current_project();
    if (!project) return fail(std::move(project).error());
    auto request = eval_request(*project);
    if (!request) return fail(std::move(request).error());
    auto ran = run_child(*request);
    if (!ran) return fail(std::move(ran).error());
    // The verdict is printed before the status is decided, so a failed evaluation yields both this
    // output and the error returned below. A child that couldn't be run at all returns earlier and
    // prints nothing here.
    if (args.json) {
        print_json(eval_result(*project, ran->success));
    } else {
        std::cout << "Agent eval: " << (ran->success ? "PASS" : "FAIL") << " (Eval)\n" << std::flush;
    }
    if (ran->success) return Unit{};
    return agent_fail("Agent evaluation failed through Eval: " + child_failure_text(*ran), 1);
}

// Auth holds a nested variant of subcommands, so its flag sits one level deeper than in the other
// commands. A new command type needs an args.json member, or its own branch, to compile.
bool wants_json(const cmd::AgentCommand& command) {
    return std::visit(
        [](const auto& chosen) {
            using T = std::decay_t<decltype(chosen)>;
            if constexpr (std::is_same_v<T, cmd::agent::Auth>) {
                return std::visit([](const auto& sub) { return sub.args.json; }, chosen.command);
            } else {
                return chosen.args.json;
            }
        },
        command);
}

AgentStatus run_chosen(const cmd::AgentCommand& command) {
    if (const auto* chosen = std::get_if<cmd::agent::New>(&command)) return create_agent_project(chosen->args);
    if (const auto* chosen = std::get_if<cmd::agent::Run>(&command)) return run_agent_project(chosen->args);
    if (const auto* chosen = std::get_if<cmd::agent::Inspect>(&command)) return run_inspect(chosen->args);
    if (const auto* chosen = std::get_if<cmd::agent::Eval>(&command)) return run_eval(chosen->args);
    // The last case uses std::get without a test. An alternative added to the variant without a
    // branch above would make it throw std::bad_variant_access.
    return run_agent_auth(std::get<cmd::agent::Auth>(command).command);
}

}  // namespace

AgentStatus run_agent_command(const cmd::AgentCommand& command) {
    AgentStatus done = run_chosen(command);
    // Success and plain-text failures pass through untouched. With --json the message is replaced
    // by the serialised report, but the exit code stays the same, so callers can rely on it in
    // both modes.
    if (done || !wants_json(command)) return done;
    const AgentError& error = done.error();
    Json report{{"contract", "zorv-agent-error/v1"},
                {"exit_code", error.exit_code},
                {"message", error.message},
                {"status", "error"}};
    return agent_fail(agent_json_text(report), error.exit_code);
}

}  // namespace zorv
