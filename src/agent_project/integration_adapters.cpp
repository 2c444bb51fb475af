/*
 * Runs a project's enabled integrations one after another and folds their results into the prompt.
 * Each adapter receives the same AdapterRun, starts its scripts through
 * run_integration_entrypoint, checks the answers and adds a record and, in most cases, a piece of
 * context text. The table kAdapters fixes the order, which is also the order of the pieces in the
 * final prompt. The first failure ends the whole run, and what earlier adapters gathered isn't
 * returned. Scripts run as child processes, so their side effects on disk remain even then.
 */
#include "agent_project/integration_adapters.hpp"

#include <sys/stat.h>

#include "agent_project/child_run.hpp"
#include "agent_project/discovery.hpp"
#include "agent_project/packages.hpp"
#include "files/plain_io.hpp"
#include "support/text_chars.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// What the adapters of one run share: their inputs and what they add.
struct AdapterRun {
    // These are references to the caller's arguments, so an AdapterRun must not outlive the call
    // to run_integration_adapters that makes it.
    const std::string& root;
    const std::string& prompt;
    const ChildSecrets& secrets;
    // Text for the prompt, in the order added. The records below are keyed by integration name and
    // are returned beside the prompt, not placed in it.
    std::vector<std::string> pieces;
    std::map<std::string, Json> records;
};

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// The tesselkit pack directory, joined without a check: the adapter
// scripts find their SDK there or fail in their own words.
std::string sdk_dir(const std::string& root) { return join_project_path(root, "vantry_packages/tesselkit"); }

std::string project_script(const std::string& root, std::string_view name) {
    return join_project_path(root, "src/integrations/" + std::string(name));
}

// Only the JSON value true counts as an answer's `ok`.
bool answer_ok(const Json& answer) {
    if (!answer.is_object()) return false;
    auto ok = answer.find("ok");
    return ok != answer.end() && ok->is_boolean() && ok->get<bool>();
}

// A missing member, a member of another type and an answer that isn't an object all read as empty
// text, so callers can't tell these cases apart.
std::string string_member(const Json& answer, const char* key) {
    if (!answer.is_object()) return {};
    auto found = answer.find(key);
    return found != answer.end() && found->is_string() ? found->get<std::string>() : std::string();
}

Json member_or_null(const Json& answer, const char* key) {
    if (!answer.is_object()) return nullptr;
    auto found = answer.find(key);
    return found != answer.end() ? *found : Json(nullptr);
}

// Returns a pointer into `value`, valid only while that JSON lives unchanged, or null when some
// step of the path is missing.
const Json* at_pointer(const Json& value, const char* pointer) {
    Json::json_pointer at(pointer);
    return value.contains(at) ? &value.at(at) : nullptr;
}

// A script's answer read as JSON, and a refusal unless its `ok` is true.
AgentResult<Json> ok_answer(const std::string& output, std::string_view label, std::string_view refusal) {
    auto answer = parse_json_output(output, label);
    if (!answer) return answer;
    if (!answer_ok(*answer)) return agent_fail(std::string(refusal), 1);
    return answer;
}

AgentResult<std::string> run_script(AdapterRun& run, const std::string& script, const std::string& module_path,
                                    const std::vector<std::string>& args, const EnvPairs& env, bool sandboxed) {
    return run_integration_entrypoint(run.root, script, module_path, args, env, sandboxed, run.secrets);
}

// Paths travel to pack scripts as text.
std::string path_text(const std::string& path) { return lossy_utf8_text(path); }

// Two scripts must succeed: the adapter, run against the tesselkit pack and judged only by its
// exit, and then the read tool, run against the mcp pack, whose answer supplies the context.
AgentStatus run_mcp(AdapterRun& run) {
    auto pack = installed_package_path(run.root, "mcp");
    if (!pack) return fail(std::move(pack).error());
    auto adapted = run_script(run, project_script(run.root, "mcp_adapter.zorv"), sdk_dir(run.root), {}, {}, true);
    if (!adapted) return fail(std::move(adapted).error());
    auto read = run_script(run, project_script(run.root, "mcp_read.zorv"), *pack, {}, {}, true);
    if (!read) return fail(std::move(read).error());
    auto answer = ok_answer(*read, "MCP tool result", "The project-local MCP read tool failed.");
    if (!answer) return fail(std::move(answer).error());
    // A successful answer without text content still adds a piece, with nothing after the label.
    run.pieces.push_back("MCP read_project_docs result: " +
                         truncate_with_ellipsis(string_member(*answer, "content"), 1200));
    run.records["mcp"] = Json{{"provider", "mcp"}, {"status", "pass"}, {"tool", "read_project_docs"},
                              {"transport", "local"}};
    return Unit{};
}

// Ingests the knowledge folder, asks the prompt as a question, then passes the answer through the
// tesselkit adapter. Each step needs the one before, so any failure returns at once.
AgentStatus run_retrieval(AdapterRun& run) {
    auto pack = installed_package_path(run.root, "rag");
    if (!pack) return fail(std::move(pack).error());
    std::string script = join_project_path(*pack, "main.zorv");
    auto ingested = run_script(run, script, *pack,
                               {"ingest", "--path", "./agent/knowledge", "--recursive", "true", "--namespace",
                                "owned-agent"},
                               {}, false);
    if (!ingested) return fail(std::move(ingested).error());
    // The namespace must match the one used for ingestion above, or the question would be asked of
    // a different set of documents.
    auto queried =
        run_script(run, script, *pack, {"query", "--question", run.prompt, "--namespace", "owned-agent"}, {}, false);
    if (!queried) return fail(std::move(queried).error());
    auto query = parse_json_output(*queried, "RAG query result");
    if (!query) return fail(std::move(query).error());
    // The parsed form serves only for this check. The adapter below receives the original output
    // text as a single argument, not a re-serialised copy.
    if (!query->is_object() || !query->contains("answer") || !(*query)["answer"].is_string()) {
        return agent_fail("RAG returned no answer.", 1);
    }
    auto adapted =
        run_script(run, project_script(run.root, "retrieval_adapter.zorv"), sdk_dir(run.root), {*queried}, {}, true);
    if (!adapted) return fail(std::move(adapted).error());
    auto answer =
        ok_answer(*adapted, "Tesselkit retrieval result", "Tesselkit rejected the RAG retrieval result.");
    if (!answer) return fail(std::move(answer).error());
    const Json* summary = at_pointer(*answer, "/context/summary");
    const Json* listed = at_pointer(*answer, "/context/citations");
    // Citations that are missing or not an array become an empty array, so the prompt shows [] and
    // the record keeps its type.
    Json citations = listed && listed->is_array() ? *listed : Json::array();
    // The citations are dumped on one line, with invalid UTF-8 replaced, since dump would
    // otherwise throw on it. Only the summary is shortened here; the citations are bounded just by
    // the limit on the whole prompt.
    run.pieces.push_back("RAG retrieval context: " +
                         truncate_with_ellipsis(summary && summary->is_string() ? summary->get<std::string>() : "",
                                                1800) +
                         "\nCitations: " + citations.dump(-1, ' ', false, Json::error_handler_t::replace));
    // The citations are moved into the record, so this has to come after the text above has used
    // them.
    run.records["retrieval"] =
        Json{{"adapter", "tesselkit"}, {"citations", std::move(citations)}, {"provider", "zorv-rag"},
             {"status", "pass"}};
    return Unit{};
}

// Finds both packs and the executable before starting anything, so a missing one fails with no
// child run. The script's output isn't read; a successful exit is enough.
AgentStatus run_dispatch(AdapterRun& run) {
    auto pack = installed_package_path(run.root, "dispatch");
    if (!pack) return fail(std::move(pack).error());
    auto briskit = installed_package_path(run.root, "briskit");
    if (!briskit) return fail(std::move(briskit).error());
    auto zorv = zorv_executable();
    if (!zorv) return fail(std::move(zorv).error());
    // Pack locations are handed to the script through its environment, because the script's
    // arguments carry only the workflow request.
    EnvPairs env{{"MERROW_OFFLINE_FIXTURE", "true"},
                 {"MERROW_ROOT", path_text(*pack)},
                 {"BRISKIT_PATH", path_text(*briskit)},
                 {"ZORV_BIN", path_text(*zorv)}};
    // Runs without the restricting flags, unlike the project's own adapter scripts. The arguments
    // answer any confirmation in advance, as no one is there to respond.
    auto ran = run_script(run, join_project_path(*pack, "dispatch.zorv"), *pack,
                          {"demo", run.prompt, "--workflow-file", "workflows/default.json", "--yes",
                           "--non-interactive", "--output-root", ".merrow-runs"},
                          env, false);
    if (!ran) return fail(std::move(ran).error());
    run.pieces.emplace_back(
        "Dispatch completed the repository-owned workflow and wrote resumable evidence under .merrow-runs.");
    run.records["dispatch"] = Json{{"artifacts", ".merrow-runs"}, {"engine", "dispatch"}, {"status", "pass"}};
    return Unit{};
}

// Adds a record but no piece, so this integration leaves the prompt unchanged. The status is
// "prepared" rather than "pass" because only the creation of the trace record is confirmed.
AgentStatus run_lumbrel(AdapterRun& run) {
    auto traced = run_script(run, project_script(run.root, "lumbrel_trace.zorv"), sdk_dir(run.root), {}, {}, true);
    if (!traced) return fail(std::move(traced).error());
    auto answer = ok_answer(*traced, "Lumbrel trace adapter result",
                            "Tesselkit could not create the Lumbrel trace record.");
    if (!answer) return fail(std::move(answer).error());
    run.records["lumbrel"] = Json{{"adapter", "tesselkit/lumbrel"},
                                  {"fixture_delivery", "local-only"},
                                  {"record", member_or_null(*answer, "record")},
                                  {"status", "prepared"}};
    return Unit{};
}

AgentStatus run_skellan(AdapterRun& run) {
    auto pack = installed_package_path(run.root, "skellan");
    if (!pack) return fail(std::move(pack).error());
    auto briskit = installed_package_path(run.root, "briskit");
    if (!briskit) return fail(std::move(briskit).error());
    // Here the tesselkit pack goes through the installed check, unlike sdk_dir, so a missing pack
    // is reported before the child starts.
    auto sdk = installed_package_path(run.root, "tesselkit");
    if (!sdk) return fail(std::move(sdk).error());
    auto zorv = zorv_executable();
    if (!zorv) return fail(std::move(zorv).error());
    EnvPairs env{{"SKELLAN_ROOT", path_text(*pack)},
                 {"SKELLAN_STATE_ROOT", path_text(join_project_path(run.root, ".skellan"))},
                 {"SKELLAN_BRISKIT_PATH", path_text(*briskit)},
                 {"SKELLAN_TESSELKIT_PATH", path_text(*sdk)},
                 {"ZORV_BIN", path_text(*zorv)}};
    // The prompt is passed as it came from the user, without the pieces that earlier adapters
    // added.
    auto ran = run_script(run, join_project_path(*pack, "main.zorv"), *pack,
                          {"chat", run.prompt, "--fixture", "--json"}, env, false);
    if (!ran) return fail(std::move(ran).error());
    auto answer = ok_answer(*ran, "Skellan fixture result", "Skellan fixture execution failed.");
    if (!answer) return fail(std::move(answer).error());
    run.pieces.push_back("Skellan mission adapter result: " +
                         truncate_with_ellipsis(string_member(*answer, "output_text"), 800));
    // Model, provider and usage are copied as given and become null when the answer lacks them;
    // only `ok` decides success.
    run.records["skellan"] = Json{{"mode", "fixture"},
                                  {"model", member_or_null(*answer, "model")},
                                  {"provider", member_or_null(*answer, "provider")},
                                  {"status", "pass"},
                                  {"usage", member_or_null(*answer, "usage")}};
    return Unit{};
}

struct Adapter {
    std::string_view name;
    AgentStatus (*run)(AdapterRun&);
};

// The known integrations, in the order their adapters run.
constexpr Adapter kAdapters[] = {
    {"mcp", run_mcp}, {"retrieval", run_retrieval}, {"dispatch", run_dispatch},
    {"lumbrel", run_lumbrel}, {"skellan", run_skellan},
};

// A name missing from the map is off. The loop asks only about names in the table, so an unknown
// name in the manifest has no effect here.
bool active(const std::map<std::string, bool>& integrations, std::string_view name) {
    auto found = integrations.find(std::string(name));
    return found != integrations.end() && found->second;
}

// With the pieces A and B the prompt is followed by a blank line, the heading line, A, a blank
// line and B. Without pieces the prompt is returned with no heading.
std::string with_context(const std::string& prompt, const std::vector<std::string>& pieces) {
    if (pieces.empty()) return prompt;
    std::string text = prompt + "\n\nRepository integration context:\n";
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) text += "\n\n";
        text += pieces[i];
    }
    return text;
}

}  // namespace

AgentResult<IntegrationOutcome> run_integration_adapters(const std::string& root,
                                                         const std::map<std::string, bool>& integrations,
                                                         const std::string& prompt, const ChildSecrets& secrets) {
    AdapterRun run{root, prompt, secrets, {}, {}};
    for (const Adapter& adapter : kAdapters) {
        if (!active(integrations, adapter.name)) continue;
        if (auto ran = adapter.run(run); !ran) return fail(std::move(ran).error());
    }
    // The limit covers prompt and context together. As the prompt comes first, the latest context
    // is lost first, but a prompt above 6000 characters is itself cut, even when no integration is
    // active.
    return IntegrationOutcome{truncate_with_ellipsis(with_context(prompt, run.pieces), 6000), std::move(run.records)};
}

AgentResult<std::string> run_integration_entrypoint(const std::string& root, const std::string& script,
                                                    const std::string& module_path,
                                                    const std::vector<std::string>& args,
                                                    const std::vector<std::pair<std::string, std::string>>& env,
                                                    bool sandboxed, const ChildSecrets& secrets) {
    // Checked before the child is started, so that a missing script is reported by its path
    // instead of through an interpreter failure.
    auto kind = status_of(script, true);
    if (!kind || !S_ISREG(kind->st_mode)) return agent_fail("Integration entrypoint is missing: " + script, 1);
    std::vector<std::string> words{"--interpreter"};
    // The order of words matters: options for the interpreter stand before the script, and
    // whatever follows the script is meant for the script itself.
    if (sandboxed) words.insert(words.end(), {"--untrusted", "--allow-fs-read", "--allow-clock"});
    words.push_back(script);
    words.insert(words.end(), args.begin(), args.end());
    auto request = zorv_run_request(std::move(words), root);
    if (!request) return fail(std::move(request).error());
    request->env.emplace_back("ZORV_MODULE_PATH", module_path);
    request->env.insert(request->env.end(), env.begin(), env.end());
    // The secrets are applied to each script, sandboxed or not: the named variables are taken out
    // of its environment and the values are handed over for redaction.
    request->env_remove = secrets.env_remove;
    request->redact_values = secrets.redact_values;
    auto ran = run_child(*request);
    if (!ran) return fail(std::move(ran).error());
    // A script that ran but failed is reported with exit code 1 whatever its own code was; a child
    // that couldn't be run keeps the error from run_child.
    if (!ran->success) return agent_fail(child_failure_text(*ran), 1);
    return std::move(ran->stdout_text);
}

// The limit counts characters, not bytes, and the ellipsis comes on top of it: "abcde" with limit
// 3 gives "abc" plus the ellipsis, four characters in all. Text of exactly the limit is returned
// whole.
std::string truncate_with_ellipsis(std::string_view text, size_t limit) {
    if (count_chars_in(text) <= limit) return std::string(text);
    // skip_chars turns the character count into a byte offset, so the cut falls between characters
    // and not inside a multi-byte one.
    std::string cut(text.substr(0, skip_chars(text, limit)));
    cut += "\u2026";
    return cut;
}

}  // namespace zorv
