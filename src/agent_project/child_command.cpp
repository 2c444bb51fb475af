/*
 * Builds and runs the child process that executes a project's entrypoint, and returns its output
 * together with the integration records. The prompt passes through the integration adapters first.
 * Unless the manifest selects the provider fixture, the adapted prompt then goes to the live
 * bridge, whose answer becomes an extra argument for the entrypoint. The capability table turns
 * the declared capabilities into run flags. The first step that fails ends the sequence, and its
 * error is returned.
 */
#include "agent_project/child_command.hpp"

#include <algorithm>

#include "agent_project/child_run.hpp"
#include "agent_project/integration_adapters.hpp"
#include "agent_project/live_bridge.hpp"

namespace zorv {

namespace {

// The views point at string literals, so rows stay valid for the whole run; text built at run time
// must not be stored here.
struct CapabilityRow {
    std::string_view name;
    std::vector<std::string_view> live;
    std::vector<std::string_view> fixture;
};

const std::vector<CapabilityRow>& capability_table() {
    static const std::vector<CapabilityRow> table{
        {"clock", {"--allow-clock"}, {"--allow-clock"}},
        {"fs-read:project", {"--allow-fs-read"}, {"--allow-fs-read"}},
        {"ai:configured-endpoints", {"--allow-ai", "--allow-env-read", "--allow-net-client", "--deny-private-net"}, {}},
    };
    return table;
}

// "run --untrusted {flags} {entrypoint} -- {prompt} [{live response}]". A
// flag is given once: the child's parser refuses a repeated one, so a
// capability declared twice would fail the run.
AgentResult<std::vector<std::string>> entrypoint_words(const ProjectManifest& project, const std::string& prompt,
                                                       const std::optional<std::string>& live_response) {
    std::vector<std::string> words{"--untrusted"};
    for (const std::string& capability : project.runtime.capabilities) {
        // The presence of a live response selects the column, so "ai:configured-endpoints" adds
        // four flags in live mode and none in fixture mode.
        auto flags = capability_flags(capability, live_response.has_value());
        if (!flags) return agent_fail("Unsupported Agent Project capability '" + capability + "'.", 2);
        for (std::string_view flag : *flags) {
            // The search covers all words so far, so a flag shared by two different capabilities
            // is also added once.
            if (std::find(words.begin(), words.end(), flag) == words.end()) words.emplace_back(flag);
        }
    }
    words.push_back(project.runtime.entrypoint);
    words.push_back("--");
    words.push_back(prompt);
    if (live_response) words.push_back(*live_response);
    return words;
}

}  // namespace

// Matches the whole name exactly. An empty list and nullopt differ: the first is a supported
// capability that needs no flags, the second makes entrypoint_words fail with code 2.
std::optional<std::vector<std::string_view>> capability_flags(std::string_view capability, bool live) {
    for (const CapabilityRow& row : capability_table()) {
        if (row.name == capability) return live ? row.live : row.fixture;
    }
    return std::nullopt;
}

AgentResult<AgentChildResult> build_agent_child_command(const std::string& root, const ProjectManifest& project,
                                                        const std::string& prompt, const std::string& module_path) {
    // Looked up before any child starts, so that only the bridge sees the key.
    return build_agent_child_command(root, project, prompt, module_path, look_up_live_key(root, project));
}

AgentResult<AgentChildResult> build_agent_child_command(const std::string& root, const ProjectManifest& project,
                                                        const std::string& prompt, const std::string& module_path,
                                                        const LiveKey& key) {
    bool live = !project.runtime.provider_fixture;
    ChildSecrets secrets = live_child_secrets(key);
    // The adapters need the secrets intact, so this call must stay ahead of the moves out of
    // `secrets` below.
    auto adapted = run_integration_adapters(root, project.integrations, prompt, secrets);
    if (!adapted) return fail(std::move(adapted).error());
    std::optional<std::string> live_response;
    if (live) {
        // The bridge gets the prompt as the adapters left it, the same text the entrypoint
        // receives.
        auto answer = run_live_provider_bridge(root, project, adapted->prompt, key);
        if (!answer) return fail(std::move(answer).error());
        live_response = std::move(*answer);
    }
    auto program = zorv_executable();
    if (!program) return fail(std::move(program).error());
    auto words = entrypoint_words(project, adapted->prompt, live_response);
    if (!words) return fail(std::move(words).error());
    auto request = zorv_run_request(std::move(*words), root);
    if (!request) return fail(std::move(request).error());
    request->env = {{"ZORV_MODULE_PATH", module_path}};
    request->env_remove = std::move(secrets.env_remove);
    request->redact_values = std::move(secrets.redact_values);
    request->label = "Agent Project entrypoint";
    auto ran = run_child(*request);
    if (!ran) return fail(std::move(ran).error());
    // Whatever nonzero status the child ended with, the caller sees code 1 and the child's trimmed
    // standard error.
    if (!ran->success) return agent_fail(ran->stderr_text, 1);
    return AgentChildResult{std::move(ran->stdout_text), std::move(adapted->records)};
}

}  // namespace zorv
