/*
 * Gathers what can be learned about a project from its manifest and side files and presents it as
 * JSON or text. build_inspect_report calls the small readers, each of which turns an absent or
 * unusable input into a default, and collects a shared list of unresolved items along the way.
 * inspect_report_text then takes its lines partly from the manifest and partly from that finished
 * report, so both arguments must describe the same project. Nothing here starts the agent.
 */
#include "agent_project/inspect_report.hpp"

#include <dirent.h>

#include <algorithm>
#include <memory>

#include "agent_project/credentials/credential_store.hpp"
#include "agent_project/discovery.hpp"
#include "agent_project/packages.hpp"
#include "builtins/numbers.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Accepts a value of any JSON type, which lets calls be nested: a missing outer member becomes
// null, and looking inside null gives null again. The result is a copy, so it doesn't depend on
// the object's lifetime.
Json member_or_null(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? Json(nullptr) : *found;
}

// A file that can't be read and one that can't be parsed both give an empty object, so later
// lookups of mode, model and provider produce null.
Json read_provider_config(const std::string& root, const ProjectManifest& m) {
    auto text = read_project_file(join_project_path(root, m.runtime.provider_config));
    if (!text) return Json::object();
    std::optional<Json> parsed = parse_json_bytes(std::move(*text));
    return parsed ? std::move(*parsed) : Json::object();
}

Json listing(const std::string& root, const std::string& relative) {
    return Json{{"entries", list_directory_entries(join_project_path(root, relative))}, {"path", relative}};
}

// An integration absent from the map counts as off, the same as one set to false.
bool integration_on(const ProjectManifest& m, const char* name) {
    auto found = m.integrations.find(name);
    return found != m.integrations.end() && found->second;
}

// The variable names `.env.example` declares, sorted and unique.
std::vector<std::string> declared_credential_names(const std::string& root) {
    std::vector<std::string> names;
    auto text = read_project_file(join_project_path(root, ".env.example"));
    if (!text) return names;
    std::string_view rest = *text;
    // Runs once per line, including a last line without a newline. The input "B = 2", "# note",
    // "A=1", "A=3" collects B, A, A and returns A, B.
    for (bool more = true; more;) {
        size_t newline = rest.find('\n');
        more = newline != std::string_view::npos;
        std::string_view raw = rest.substr(0, newline);
        rest = more ? rest.substr(newline + 1) : std::string_view();
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        std::string_view line = trim_unicode_space(raw);
        if (line.empty() || line.starts_with('#')) continue;
        size_t equals = line.find('=');
        // A line without an equals sign declares nothing. Only the part before the first one is
        // kept, so values written in the example file never reach the report.
        if (equals == std::string_view::npos) continue;
        std::string_view name = trim_unicode_space(line.substr(0, equals));
        if (!name.empty()) names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    // std::unique removes only neighbouring duplicates, so the sort above has to come first.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// The credential status (null when the configuration names no variable);
// a missing credential adds its unresolved line.
Json credential_status(const std::string& root, const Json& config, std::vector<std::string>& unresolved) {
    Json key_env = member_or_null(config, "api_key_env");
    // The type test must come first, because get_ref throws when the value isn't a string.
    if (!key_env.is_string() || key_env.get_ref<const std::string&>().empty()) return nullptr;
    const std::string name = key_env.get<std::string>();
    auto found = resolve_provider_credential(name, root);
    // A lookup that fails and one that finds nothing both fall through to the missing case. Only
    // the name and source of a found credential are copied, not its value.
    if (found && *found) return Json{{"configured", true}, {"name", name}, {"source", credential_source_name((*found)->source)}};
    Json provider = member_or_null(config, "provider");
    // The hint needs a provider id to be a usable command; with the variable MY_KEY and no
    // provider it reads "MY_KEY: run `zorv agent auth set custom`".
    std::string id = provider.is_string() ? provider.get<std::string>() : std::string("custom");
    unresolved.push_back(name + ": run `zorv agent auth set " + id + "`");
    return Json{{"configured", false}, {"name", name}, {"source", nullptr}};
}

// No configured path, an unreadable file, a top level that isn't an object and a "servers" member
// that isn't an array all count as 0 servers.
size_t mcp_server_count(const std::string& root, const ProjectManifest& m) {
    auto path = m.integration_configs.find("mcp");
    if (path == m.integration_configs.end()) return 0;
    auto config = read_json_file(join_project_path(root, path->second), "MCP configuration");
    if (!config || !config->is_object()) return 0;
    auto servers = config->find("servers");
    return servers != config->end() && servers->is_array() ? servers->size() : 0;
}

Json observability_config(const std::string& root, const ProjectManifest& m) {
    auto path = m.integration_configs.find("observability");
    if (path != m.integration_configs.end()) {
        auto config = read_json_file(join_project_path(root, path->second), "observability configuration");
        if (config) return std::move(*config);
    }
    // Both sinks are on by default when no configuration is named or the named one can't be read.
    // A file that does load is taken as it is and isn't merged with these defaults.
    return Json{{"lumbrel", {{"enabled", true}}}, {"ostrill", {{"enabled", true}}}};
}

// Walks observability.lumbrel.enabled one key at a time and gives false as soon as a step is
// missing. Only a JSON true counts, so the string "true" or the number 1 reads as disabled.
bool lumbrel_enabled(const Json& observability) {
    const Json* at = &observability;
    for (const char* key : {"lumbrel", "enabled"}) {
        if (!at->is_object()) return false;
        auto found = at->find(key);
        if (found == at->end()) return false;
        at = &*found;
    }
    return at->is_boolean() && at->get<bool>();
}

// Reports each tool of the manifest whether or not it is available; an unavailable one also adds
// an install hint to the caller's list.
Json external_tools(const std::string& root, const ProjectManifest& m, std::vector<std::string>& unresolved) {
    Json tools = Json::object();
    for (const auto& [name, tool] : m.external_tools) {
        bool available = external_tool_available(root, name, tool.command);
        if (!available) unresolved.push_back(name + ": install with `bash install.sh --group agent`");
        tools[name] = Json{{"available", available},
                           {"command", tool.command},
                           {"commit", tool.commit},
                           {"required_for", tool.required_for},
                           {"source", tool.source}};
    }
    return tools;
}

// Skills and tools are listed from disk, while knowledge and workflows only give their path and
// whether the integration that uses them, retrieval or dispatch, is switched on.
Json agent_section(const std::string& root, const ProjectManifest& m) {
    const AgentPaths& a = m.agent;
    return Json{{"definition", a.definition},
                {"evals", {{"engine", "eval"}, {"suite", a.evals}}},
                {"instructions", a.instructions},
                {"knowledge", {{"configured", integration_on(m, "retrieval")}, {"path", a.knowledge}}},
                {"manifest", a.manifest},
                {"policies", a.policies},
                {"skills", listing(root, a.skills)},
                {"tools", listing(root, a.tools)},
                {"workflows", {{"configured", integration_on(m, "dispatch")}, {"path", a.workflows}}}};
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

std::string text_or(const Json& value, const char* fallback) {
    return value.is_string() ? value.get<std::string>() : std::string(fallback);
}

size_t count_of(const Json& value) { return value.is_array() ? value.size() : 0; }

// Tells three states apart: a null credential has no "configured" member and means that none is
// needed, false means missing, and true names the source.
std::string credential_status_text(const Json& credential) {
    Json configured = member_or_null(credential, "configured");
    if (!configured.is_boolean()) return "not required";
    if (!configured.get<bool>()) return "missing";
    return "configured via " + text_or(member_or_null(credential, "source"), "unknown source");
}

}  // namespace

std::vector<std::string> list_directory_entries(const std::string& path) {
    std::vector<std::string> names;
    // unique_ptr doesn't call its deleter on a null pointer, so a failed opendir never reaches
    // closedir.
    struct Closer {
        void operator()(DIR* open) const { ::closedir(open); }
    };
    std::unique_ptr<DIR, Closer> dir(::opendir(path.c_str()));
    if (!dir) return names;
    // readdir returns null both at the end and on an error, so a read error simply ends the list
    // with the names gathered so far. Hidden entries and subfolders are included; only the two dot
    // entries are dropped.
    while (dirent* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(lossy_utf8_text(name));
    }
    // Directory order depends on the file system, so sorting keeps the report the same from run to
    // run.
    std::sort(names.begin(), names.end());
    return names;
}

// Gathers all its inputs first and assembles the report afterwards. Several values are moved into
// the report, so a new section must read them before the statement that moves them.
Json build_inspect_report(const std::string& root, const ProjectManifest& m) {
    Json config = read_provider_config(root, m);
    Json agent = agent_section(root, m);
    Json declared = read_dependency_pins(root);
    std::vector<std::string> unresolved;
    // The names come from the dependency pins; the pinned value itself isn't compared with what is
    // installed.
    for (const auto& [name, pin] : declared.items()) {
        if (!package_installed(root, name)) unresolved.push_back(name + ": run `vantry install`");
    }
    Json tools = external_tools(root, m, unresolved);
    std::vector<std::string> credential_names = declared_credential_names(root);
    Json credential = credential_status(root, config, unresolved);
    // Package, tool and credential hints share this list, so the sort has to follow the last call
    // that appends to it. The hints therefore come out in text order, not grouped by kind.
    std::sort(unresolved.begin(), unresolved.end());
    size_t mcp_servers = mcp_server_count(root, m);
    Json observability = observability_config(root, m);
    bool quillbay = m.runtime.quillbay.has_value();
    Json report;
    report["agent"] = std::move(agent);
    report["contract"] = "zorv-agent-inspect/v1";
    report["dependencies"] = {{"declared", std::move(declared)}, {"external_tools", std::move(tools)}, {"unresolved", unresolved}};
    // lumbrel_enabled reads the observability value here, before the integrations section below
    // moves it away.
    report["external_state"] = {
        {"container_runtime", quillbay ? "Docker or Podman required for isolated runs" : "not required"},
        {"credential", std::move(credential)},
        {"credential_names", credential_names},
        {"lumbrel", lumbrel_enabled(observability) ? "configured" : "disabled"},
        {"mcp_endpoints", mcp_servers}};
    report["integrations"] = {{"active", m.integrations},
                              {"configuration", m.integration_configs},
                              {"mcp_servers", mcp_servers},
                              {"observability", std::move(observability)}};
    report["project"] = {{"manifest", "agent.project.json"},
                         {"name", m.name},
                         {"profile", m.profile},
                         {"root", root},
                         {"schema", m.schema}};
    // A project without the optional definition gets configured false and a null definition, so
    // both keys are present in either case.
    report["quillbay"] = {{"configured", quillbay}, {"definition", quillbay ? Json(*m.runtime.quillbay) : Json(nullptr)}};
    report["runtime"] = {{"capabilities", m.runtime.capabilities},
                         {"entrypoint", m.runtime.entrypoint},
                         {"fixture", m.runtime.provider_fixture},
                         {"mode", member_or_null(config, "mode")},
                         {"model", member_or_null(config, "model")},
                         {"provider", member_or_null(config, "provider")}};
    return report;
}

// Expects a report from build_inspect_report: indexing a const JSON object with a missing key is
// undefined, so the sections named directly must exist. Deeper members go through member_or_null
// and fall back to a default text or 0.
std::string inspect_report_text(const ProjectManifest& m, const Json& report) {
    const Json& runtime = report["runtime"];
    const Json& agent = report["agent"];
    const Json& state = report["external_state"];
    std::vector<std::string> active;
    for (const auto& [name, on] : m.integrations) {
        if (on) active.push_back(name);
    }
    std::vector<std::string> credentials;
    // The loop keeps the returned copy alive until it ends, and a null value gives no iterations,
    // so a missing list prints as "none".
    for (const Json& name : member_or_null(state, "credential_names")) {
        if (name.is_string()) credentials.push_back(name.get<std::string>());
    }
    Json endpoints = member_or_null(state, "mcp_endpoints");
    // The count was stored from a size_t and is therefore an unsigned JSON number; a value of any
    // other type shows as 0.
    uint64_t mcp = endpoints.is_number_unsigned() ? endpoints.get<uint64_t>() : 0;
    std::string out;
    auto line = [&out](std::string_view label, const std::string& field) {
        out.append(label);
        out += field;
        out.push_back('\n');
    };
    line("Zorv Agent Project: ", m.name);
    line("Contract: ", m.contract);
    line("Profile: ", m.profile);
    line("Entrypoint: ", m.runtime.entrypoint);
    line("Provider: ", text_or(member_or_null(runtime, "provider"), "unknown"));
    line("Model: ", text_or(member_or_null(runtime, "model"), "unknown"));
    line("Skills: ", std::to_string(count_of(member_or_null(member_or_null(agent, "skills"), "entries"))));
    line("Tools: ", std::to_string(count_of(member_or_null(member_or_null(agent, "tools"), "entries"))));
    line("Knowledge: ", m.agent.knowledge);
    line("Workflow: ", m.agent.workflows);
    line("Eval: ", m.agent.evals + " via Eval");
    line("Integrations: ", active.empty() ? std::string("none") : joined(active));
    line("Quillbay: ", m.runtime.quillbay.value_or("disabled"));
    line("Capabilities: ", joined(m.runtime.capabilities));
    line("Dependencies unresolved: ", std::to_string(count_of(member_or_null(report["dependencies"], "unresolved"))));
    // A heading with an empty field; the indented lines that follow belong to it.
    line("External state:", "");
    line("  Credentials: ", credentials.empty() ? std::string("none") : joined(credentials));
    line("  Credential status: ", credential_status_text(member_or_null(state, "credential")));
    line("  Container runtime: ", text_or(member_or_null(state, "container_runtime"), "unknown"));
    line("  Lumbrel: ", text_or(member_or_null(state, "lumbrel"), "unknown"));
    line("  MCP endpoints: ", std::to_string(mcp));
    return out;
}

}  // namespace zorv
