/*
 * Settles the prompt of one agent run, sends the project down one of two roads and prints what
 * comes back. run_agent_project loads the project, settles the prompt, and picks run_isolated when
 * the quillbay flag is set, else run_direct. Both roads fill a RunAnswer with a plain text and a
 * JSON report, so the print step need not know which was taken. On the direct road an Ostrill
 * recording may wrap the child, and its id travels back through an out parameter. The first
 * failure ends the run before anything is written to standard output.
 */
#include "agent_project/run_command.hpp"

#include <sys/stat.h>

#include <iostream>

#include "agent_project/child_command.hpp"
#include "agent_project/discovery.hpp"
#include "agent_project/live_bridge.hpp"
#include "agent_project/manifest.hpp"
#include "agent_project/ostrill.hpp"
#include "agent_project/quillbay_run.hpp"
#include "files/confined_path.hpp"

namespace zorv {

namespace {

// Relative to the project root; run_direct joins the two to find the runner script it checks for.
constexpr std::string_view kTesselkitDir = "vantry_packages/tesselkit";
constexpr std::string_view kRunnerScript = "src/agents/runner.zorv";

// What the road taken leaves for the print step.
struct RunAnswer {
    // Ends with a line break, so the print step adds none of its own.
    std::string text;  // the plain answer, already with its lines
    // Both roads use the same contract name but not the same fields: "isolation" and "receipt"
    // come from run_isolated, "integrations", "ostrill_id" and "provider_mode" from run_direct.
    Json report;
};

// A relative file is taken from the project root, not from the shell's folder: with root
// /work/demo, notes/p.txt becomes /work/demo/notes/p.txt.
AgentResult<std::string> read_prompt_file(const std::string& root, const std::string& file) {
    std::string path = file.starts_with('/') ? file : join_project_path(root, file);
    auto canonical = canonical_path(path);
    if (!canonical) return fail(io_error_to_agent_error(canonical.error()));
    // The check runs on the resolved path, because notes/../../p.txt would look as if it lay
    // beneath the root until its ".." parts are worked out. The read below uses the same resolved
    // path, so the file read is the one that was checked.
    if (!path_is_beneath(*canonical, root)) return agent_fail("Prompt file must remain inside the Agent Project.", 2);
    auto text = read_project_file(*canonical);
    if (!text) return fail(io_error_to_agent_error(text.error()));
    return std::move(*text);
}

// The text is built before the report because the report moves the JSON result out of ran.
// "output" is the JSON value read from the sandbox, while run_direct puts a plain string there.
AgentResult<RunAnswer> run_isolated(const std::string& root, const ProjectManifest& manifest,
                                    const cmd::agent::RunArgs& args, const std::string& prompt) {
    auto ran = run_isolated_agent(root, manifest, args, prompt);
    if (!ran) return fail(std::move(ran).error());
    std::string text = ran->stdout_text + "\n";
    if (ran->receipt) text += "Quillbay receipt: " + *ran->receipt + "\n";
    Json report{{"contract", "zorv-agent-run/v1"},
                {"isolation", "quillbay"},
                {"output", std::move(ran->result)},
                {"project", manifest.name},
                {"receipt", ran->receipt ? Json(*ran->receipt) : Json(nullptr)},
                {"status", "ok"}};
    return RunAnswer{std::move(text), std::move(report)};
}

// An integration missing from the manifest counts the same as one set to false.
bool records_ostrill_run(const ProjectManifest& manifest) {
    auto found = manifest.integrations.find("ostrill");
    return found != manifest.integrations.end() && found->second;
}

// The child run between the Ostrill start and finish; a failed finish
// outweighs the child's outcome.
AgentResult<AgentChildResult> run_recorded_child(const std::string& root, const ProjectManifest& manifest,
                                                 const std::string& prompt, const std::string& tesselkit,
                                                 std::optional<std::string>& ostrill_id) {
    if (!records_ostrill_run(manifest)) return build_agent_child_command(root, manifest, prompt, tesselkit);
    // Ostrill, like every child but the bridge, runs without the live key.
    LiveKey key = look_up_live_key(root, manifest);
    // The key is looked up once; the same value yields the secrets for both Ostrill calls and is
    // handed to the agent's child.
    ChildSecrets secrets = live_child_secrets(key);
    auto started = start_ostrill_run(root, manifest, secrets);
    if (!started) return fail(std::move(started).error());
    // Stored before the child starts, since the return value is taken by the child's own result.
    ostrill_id = std::move(*started);
    auto child = build_agent_child_command(root, manifest, prompt, tesselkit, key);
    // Runs whether or not the child succeeded, so a started recording is also finished for a
    // failed run, with child.ok() as its outcome.
    auto finished = finish_ostrill_run(root, *ostrill_id, child.ok(), secrets);
    if (!finished) return fail(std::move(finished).error());
    return child;
}

AgentResult<RunAnswer> run_direct(const std::string& root, const ProjectManifest& manifest,
                                  const std::string& prompt) {
    std::string tesselkit = join_project_path(root, kTesselkitDir);
    // Looking for the runner first turns a missing install into advice the user can act on. A path
    // that can't be examined and one that isn't a regular file get the same answer.
    auto runner = status_of(join_project_path(tesselkit, kRunnerScript), true);
    if (!runner || !S_ISREG(runner->st_mode)) {
        return agent_fail("Tesselkit is not installed. Run `vantry install` from the Agent Project root.", 1);
    }
    std::optional<std::string> ostrill_id;
    auto child = run_recorded_child(root, manifest, prompt, tesselkit, ostrill_id);
    if (!child) return fail(std::move(child).error());
    Json integrations = Json::object();
    // The records are moved out of child; its output stays intact for the report and the text
    // below.
    for (auto& [name, record] : child->integrations) integrations[name] = std::move(record);
    Json report{{"contract", "zorv-agent-run/v1"},
                {"integrations", std::move(integrations)},
                {"ostrill_id", ostrill_id ? Json(*ostrill_id) : Json(nullptr)},
                {"output", child->output},
                {"project", manifest.name},
                {"provider_mode", manifest.runtime.provider_fixture ? "fixture" : "live"},
                {"status", "ok"}};
    return RunAnswer{child->output + "\n", std::move(report)};
}

}  // namespace

AgentResult<std::string> settle_run_prompt(const std::string& root, const cmd::agent::RunArgs& args) {
    // Giving both is refused instead of ranked, so neither source is silently dropped.
    if (args.prompt && args.file) return agent_fail("Use either a prompt argument or --file, not both.", 2);
    if (args.prompt) return *args.prompt;
    if (args.file) return read_prompt_file(root, *args.file);
    return std::string(kDefaultPrompt);
}

AgentStatus run_agent_project(const cmd::agent::RunArgs& args) {
    auto project = load_current_project();
    if (!project) return fail(std::move(project).error());
    // These names refer into project, which therefore has to live until the run is over.
    const auto& [root, manifest] = *project;
    auto prompt = settle_run_prompt(root, args);
    if (!prompt) return fail(std::move(prompt).error());
    auto answer = args.quillbay ? run_isolated(root, manifest, args, *prompt) : run_direct(root, manifest, *prompt);
    if (!answer) return fail(std::move(answer).error());
    if (args.json) {
        std::cout << agent_json_text(answer->report) << '\n' << std::flush;
    } else {
        std::cout << answer->text << std::flush;
    }
    return Unit{};
}

}  // namespace zorv
