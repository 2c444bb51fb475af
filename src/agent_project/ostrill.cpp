/*
 * Keeps an outside record of an agent run by calling Ostrill as a child process: a start call that
 * yields a run id, and a finish call that takes that id back with the outcome. Both append the
 * same ledger flags to their arguments and go through run_ostrill, which prefers the project's own
 * pack and otherwise runs the command found on the search path. No state is held between the
 * calls, so the caller has to carry the id from start to finish. The overloads without secrets
 * forward an empty ChildSecrets.
 */
#include "agent_project/ostrill.hpp"

#include <sys/stat.h>

#include <optional>
#include <string_view>

#include "agent_project/child_run.hpp"
#include "agent_project/discovery.hpp"
#include "builtins/numbers.hpp"
#include "files/plain_io.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

constexpr std::string_view kStartedPrefix = "Started run: ";

// The ledger flags every command line ends with; paths as text.
std::vector<std::string> ledger_args(const std::string& root) {
    return {"--repo", lossy_utf8_text(root), "--ledger", lossy_utf8_text(join_project_path(root, ".ostrill"))};
}

std::vector<std::string> with_ledger(std::vector<std::string> args, const std::string& root) {
    std::vector<std::string> ledger = ledger_args(root);
    // The ledger flags go after the subcommand and its own options, so `finish r7 --status pass`
    // becomes `finish r7 --status pass --repo ... --ledger ...`.
    args.insert(args.end(), ledger.begin(), ledger.end());
    return args;
}

// The id after the first "Started run: " line, lines trimmed.
std::optional<std::string> started_run_id(std::string_view output) {
    // The scan may reach start == size when the output ends with a newline; substr is still valid
    // there and gives one last empty line, after which the loop breaks.
    for (size_t start = 0; start <= output.size();) {
        size_t newline = output.find('\n', start);
        size_t end = newline == std::string_view::npos ? output.size() : newline;
        std::string_view line = output.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Trimming comes before the prefix test, and the prefix ends with a space. A line holding
        // the prefix but no id loses that space and does not match, so a returned id is not empty.
        // "Started run: r7" matches its first 13 characters and gives "r7".
        line = trim_unicode_space(line);
        if (line.starts_with(kStartedPrefix)) return std::string(line.substr(kStartedPrefix.size()));
        if (newline == std::string_view::npos) break;
        start = newline + 1;
    }
    return std::nullopt;
}

// Ostrill from the search path, when the project has no Ostrill pack.
AgentResult<std::string> run_ostrill_command(const std::string& root, const std::vector<std::string>& args,
                                             const ChildSecrets& secrets) {
    ChildRunRequest request;
    request.program = "ostrill";
    request.arguments = args;
    request.cwd = root;
    request.env_remove = secrets.env_remove;
    request.redact_values = secrets.redact_values;
    request.label = "ostrill";
    auto ran = run_child(request);
    if (!ran) {
        return agent_fail("Ostrill is required by this profile but is unavailable: " + ran.error().message +
                              ". Install it with `bash install.sh --group agent`.",
                          1);
    }
    // The child did run but reported failure, so its own error text becomes the message; the
    // branch above covers a child that gave no outcome at all.
    if (!ran->success) return agent_fail(std::move(ran->stderr_text), 1);
    return std::move(ran->stdout_text);
}

}  // namespace

AgentResult<std::string> start_ostrill_run(const std::string& root, const ProjectManifest& manifest) {
    return start_ostrill_run(root, manifest, ChildSecrets{});
}

AgentResult<std::string> start_ostrill_run(const std::string& root, const ProjectManifest& manifest,
                                           const ChildSecrets& secrets) {
    // Provider and model are read before Ostrill is called, so a bad configuration ends here with
    // no record started.
    auto config = read_json_file(join_project_path(root, manifest.runtime.provider_config), "provider configuration");
    if (!config) return fail(std::move(config).error());
    auto provider = require_nonempty_string(*config, "Provider configuration", "provider");
    if (!provider) return fail(std::move(provider).error());
    auto model = require_nonempty_string(*config, "Provider configuration", "model");
    if (!model) return fail(std::move(model).error());
    auto output = run_ostrill(root,
                              with_ledger({"start", "--provider", *provider, "--model", *model, "--task",
                                           "agent-" + manifest.name},
                                          root),
                              secrets);
    if (!output) return output;
    std::optional<std::string> id = started_run_id(*output);
    // A start without a readable id counts as a failure even though Ostrill succeeded, because the
    // finish call could not name the record.
    if (!id) return agent_fail("Ostrill did not return a run ID.", 1);
    return std::move(*id);
}

AgentStatus finish_ostrill_run(const std::string& root, const std::string& run_id, bool success) {
    return finish_ostrill_run(root, run_id, success, ChildSecrets{});
}

AgentStatus finish_ostrill_run(const std::string& root, const std::string& run_id, bool success,
                               const ChildSecrets& secrets) {
    std::vector<std::string> args{"finish", run_id, "--status", success ? "pass" : "fail", "--verdict",
                                  success ? "Agent Project run completed" : "Agent Project run failed"};
    auto ran = run_ostrill(root, with_ledger(std::move(args), root), secrets);
    if (!ran) return fail(std::move(ran).error());
    // Ostrill's output is dropped here; only whether the call succeeded reaches the caller.
    return Unit{};
}

AgentResult<std::string> run_ostrill(const std::string& root, const std::vector<std::string>& args) {
    return run_ostrill(root, args, ChildSecrets{});
}

AgentResult<std::string> run_ostrill(const std::string& root, const std::vector<std::string>& args,
                                     const ChildSecrets& secrets) {
    std::string pack = join_project_path(root, "vantry_packages/ostrill");
    std::string script = join_project_path(pack, "ostrill.zorv");
    auto kind = status_of(script, true);
    // A script that is missing or not a regular file is no error: control falls through to the
    // command on the search path.
    if (kind && S_ISREG(kind->st_mode)) return run_integration_entrypoint(pack, script, pack, args, {}, false, secrets);
    return run_ostrill_command(root, args, secrets);
}

}  // namespace zorv
