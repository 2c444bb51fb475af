/*
 * Runs an agent inside Quillbay from a committed project. The project state is checked first, then
 * the SDK is staged, and a copy of the definition carrying the prompt is written to a run file,
 * which Quillbay is started on as a child. Its JSON output is finally parsed into the result and
 * an optional receipt path. Each step returns its error at once, so the child starts only when all
 * the preparation has succeeded. Whether the definition is portable decides both where the command
 * is found and which profile options are accepted.
 */
#include "agent_project/quillbay_run.hpp"

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "agent_project/child_run.hpp"
#include "agent_project/dependency_copy.hpp"
#include "agent_project/discovery.hpp"
#include "agent_project/packages.hpp"
#include "agent_project/quillbay_definition.hpp"
#include "files/atomic_publish.hpp"
#include "files/confined_path.hpp"
#include "files/plain_io.hpp"

namespace zorv {

namespace {

constexpr const char* kDirtyTree =
    "Quillbay runs the committed project state. Commit or remove repository changes before using --quillbay.";

// git in the project root, its output captured; a failure to start it is
// worded for the Git state checks.
AgentResult<ChildRunOutcome> run_git(const std::string& root, std::vector<std::string> arguments) {
    ChildRunRequest request;
    request.program = "git";
    request.arguments = std::move(arguments);
    request.cwd = root;
    request.label = "git";
    auto ran = run_child(request);
    // Only a failure to run git at all is an error here. A git that ran and exited with a failure
    // comes back as an outcome, so callers have to test `success` themselves.
    if (!ran) return agent_fail("Cannot inspect Agent Project Git state: " + ran.error().message, 5);
    return ran;
}

// Quillbay runs a commit, so there must be one and nothing uncommitted
// that is not ignored.
AgentStatus require_committed_tree(const std::string& root) {
    // With --verify, git fails when HEAD names no commit, as in a new repository before its first
    // commit.
    auto head = run_git(root, {"rev-parse", "--verify", "HEAD"});
    if (!head) return fail(std::move(head).error());
    if (!head->success) {
        return agent_fail(
            "Quillbay requires an immutable Git commit. Commit the generated project before using --quillbay.", 2);
    }
    // The porcelain format prints a line for each change and nothing for a clean tree, so any
    // output means uncommitted work. Naming the untracked mode overrides a user's Git setting that
    // would hide new files.
    auto status = run_git(root, {"status", "--porcelain", "--untracked-files=normal"});
    if (!status) return fail(std::move(status).error());
    // A failed status call is reported like a dirty tree, so an unknown state does not count as
    // committed.
    if (!status->success || !status->stdout_raw.empty()) return agent_fail(kDirtyTree, 2);
    return Unit{};
}

// The definition, read again from inside the project, with its workload's
// last word replaced by the prompt. A "version": 1 definition that also
// names the v2 schema passed the check by the version 1 pointers but runs
// by the v2 ones, so those are held to the same requirements here.
AgentResult<Json> run_definition(const std::string& root, const std::string& relative, const std::string& prompt) {
    auto path = resolve_project_path(root, relative, true);
    if (!path) return fail(std::move(path).error());
    auto definition = read_json_file(*path, "Quillbay definition");
    if (!definition) return definition;
    bool portable = runs_portable_quillbay_form(*definition);
    if (portable) {
        if (auto checked = check_quillbay_requirements(*definition, true); !checked) return fail(std::move(checked).error());
    }
    Json::json_pointer pointer(portable ? "/workload/command" : "/command");
    // The contains test matters because indexing a mutable document by pointer can insert the
    // missing entries as null.
    Json* command = definition->contains(pointer) ? &(*definition)[pointer] : nullptr;
    if (!command || !command->is_array()) return agent_fail("Quillbay definition command must be an array.", 2);
    // Calling back() on an empty array would be undefined, so this has to come before the
    // replacement.
    if (command->empty()) return agent_fail("Quillbay definition command may not be empty.", 2);
    // Only the last word changes: ["run", "agent", "text"] with the prompt "hi" becomes ["run",
    // "agent", "hi"]. The definition therefore has to reserve its last word for the prompt, and a
    // one-word command would be replaced entirely. The prompt stays a single array element,
    // whatever spaces or quotes it holds.
    command->back() = prompt;
    return definition;
}

// root/.zorv-agent/quillbay-run.json, written whole.
AgentResult<std::string> write_run_file(const std::string& root, const Json& definition) {
    auto directory = make_project_directory(root, ".zorv-agent");
    if (!directory) return fail(std::move(directory).error());
    // The name is fixed, so a later run in the same project replaces the file of the one before.
    std::string path = *directory + "/quillbay-run.json";
    std::string text = agent_json_text(definition) + "\n";
    if (auto written = write_file_atomically(path, text_bytes(text), true); !written) {
        return agent_fail(std::move(written).error(), 5);
    }
    return path;
}

// The project's own Quillbay package first, else the command on PATH.
std::string quillbay_program(const std::string& root) {
    std::string installed = root + "/vantry_packages/quillbay/bin/quillbay";
    auto status = status_of(installed, true);
    return status && S_ISREG(status->st_mode) ? installed : std::string("quillbay");
}

// The host-owned profile options belong to the portable form only; it
// needs the first three.
AgentStatus add_profile_options(bool portable, const cmd::agent::RunArgs& args, std::vector<std::string>& out) {
    if (!portable) {
        // Overrides are refused for version 1 instead of being dropped, so a caller does not
        // believe that a profile took effect.
        if (args.quillbay_profiles || args.quillbay_profile || args.quillbay_manifest || args.quillbay_backend) {
            return agent_fail("Quillbay profile, manifest, and backend overrides require a portable v2 definition.", 2);
        }
        return Unit{};
    }
    // The table holds pointers to the optionals, which avoids copying them; `args` outlives it.
    // The name serves twice: "profile" gives --quillbay-profile in the error text and --profile on
    // the child's command line.
    const std::pair<const std::optional<std::string>*, const char*> required[] = {
        {&args.quillbay_profiles, "profiles"}, {&args.quillbay_profile, "profile"}, {&args.quillbay_manifest, "manifest"}};
    for (const auto& [value, name] : required) {
        // All three are checked before the first is appended, so a failure leaves `out` untouched.
        if (!*value) return agent_fail("Portable Quillbay execution requires --quillbay-" + std::string(name) + ".", 2);
    }
    for (const auto& [value, name] : required) {
        out.push_back("--" + std::string(name));
        out.push_back(**value);
    }
    if (args.quillbay_backend) {
        out.push_back("--backend");
        out.push_back(*args.quillbay_backend);
    }
    return Unit{};
}

// Quillbay's answer: its output and the receipt it names.
AgentResult<IsolatedRunResult> read_outcome(const std::string& root, ChildRunOutcome ran) {
    // Success is tested before the output is parsed, so a failing child is reported by its own
    // text and not as malformed JSON.
    if (!ran.success) return agent_fail(child_failure_text(ran), 1);
    IsolatedRunResult outcome;
    outcome.stdout_text = std::move(ran.stdout_text);
    auto result = parse_json_output(outcome.stdout_text, "Quillbay result");
    if (!result) return fail(std::move(result).error());
    outcome.result = std::move(*result);
    // Output that is valid JSON but not an object is still a result; it just carries no receipt.
    // The same holds for a receipt_path that is not a string.
    if (outcome.result.is_object()) {
        auto receipt = outcome.result.find("receipt_path");
        if (receipt != outcome.result.end() && receipt->is_string()) {
            outcome.receipt = relativize_receipt_path(root, receipt->get<std::string>());
        }
    }
    return outcome;
}

}  // namespace

AgentResult<IsolatedRunResult> run_isolated_agent(const std::string& root, const ProjectManifest& manifest,
                                                  const cmd::agent::RunArgs& args, const std::string& prompt) {
    if (!manifest.runtime.quillbay) return agent_fail("This Agent Project profile does not configure Quillbay.", 2);
    // The SDK pack has to be installed before anything else is tried; its path is what gets staged
    // further down.
    auto sdk = installed_package_path(root, "tesselkit");
    if (!sdk) return fail(std::move(sdk).error());
    // The tree is checked before this run writes its own file, so that file cannot make the check
    // fail for the run that creates it.
    if (auto committed = require_committed_tree(root); !committed) return fail(std::move(committed).error());
    if (auto staged = stage_quillbay_sdk(root, *sdk); !staged) return fail(std::move(staged).error());
    auto definition = run_definition(root, *manifest.runtime.quillbay, prompt);
    if (!definition) return fail(std::move(definition).error());
    // The form is taken from the definition that was just read and is about to run, so the options
    // below match what Quillbay receives.
    bool portable = runs_portable_quillbay_form(*definition);
    auto run_file = write_run_file(root, *definition);
    if (!run_file) return fail(std::move(run_file).error());
    std::string program = quillbay_program(root);
    auto zorv = zorv_executable();
    if (!zorv) return fail(std::move(zorv).error());
    // The directory has to exist before the child starts, since TMPDIR points to it.
    auto tmp = make_project_directory(root, ".quillbay/tmp");
    if (!tmp) return fail(std::move(tmp).error());
    ChildRunRequest request;
    request.program = program;
    request.arguments = {"run", "--file", *run_file, "--repo", root, "--no-pull", "--json"};
    // Profile options are appended to the fixed arguments. A refusal ends the call before the
    // child starts, though the run file has already been written.
    if (auto options = add_profile_options(portable, args, request.arguments); !options) {
        return fail(std::move(options).error());
    }
    request.cwd = root;
    request.env = {{"ZORV_BIN", *zorv}, {"TMPDIR", *tmp}};
    request.label = "quillbay";
    auto ran = run_child(request);
    if (!ran) {
        return agent_fail("Quillbay is required for isolated execution but is unavailable: " + ran.error().message +
                              ". Install it with `bash install.sh --group agent`.",
                          1);
    }
    return read_outcome(root, std::move(*ran));
}

std::string relativize_receipt_path(const std::string& root, const std::string& receipt) {
    // A receipt outside the project root is returned unchanged, so the result may be either
    // relative or absolute.
    return path_remainder_beneath(receipt, root).value_or(receipt);
}

}  // namespace zorv
