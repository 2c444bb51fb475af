// The manifest is read into a key-sorted tree with its layout, then into
// the record: a listed key given twice, a missing key or a value of the
// wrong type is a fault worded with line and column. Values are never
// echoed in a fault: a misplaced secret must not reach a message.
#include "agent_project/manifest.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "agent_project/discovery.hpp"
#include "agent_project/packages.hpp"
#include "agent_project/provider_config.hpp"
#include "agent_project/quillbay_definition.hpp"
#include "builtins/json_fault.hpp"
#include "files/confined_path.hpp"
#include "main/pretty_json_writer.hpp"

namespace zorv {

namespace {

using Fault = std::string;

// These key lists serve the repeated-key check. The readers look keys up by name, so a key outside
// the lists, such as an unknown top-level one, is passed over without a fault of their own.
constexpr std::array<std::string_view, 9> kTopKeys = {"contract",     "schema",       "name",
                                                      "profile",      "agent",        "runtime",
                                                      "integrations", "integration_configs", "external_tools"};
// The order matters as well as the names: read_agent_paths and project_manifest_json each pair
// this array by index with their own array of AgentPaths fields. Adding, removing or moving a key
// means changing both of those arrays in step, otherwise a path lands under the wrong key.
constexpr std::array<std::string_view, 9> kAgentKeys = {"definition", "manifest", "instructions",
                                                        "skills",     "tools",    "knowledge",
                                                        "policies",   "evals",    "workflows"};
constexpr std::array<std::string_view, 4> kRuntimeKeys = {"entrypoint", "provider_config", "capabilities",
                                                          "quillbay"};
constexpr std::array<std::string_view, 4> kToolKeys = {"command", "source", "commit", "required_for"};

// Pairs an integration's name with the key that holds its path in integration_configs. The two
// need not match: "lumbrel" and "ostrill" both lead to "observability", so when both are active
// they share one configuration file.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kIntegrations{{
    {"mcp", "mcp"},
    {"skellan", "skellan"},
    {"dispatch", "dispatch"},
    {"quillbay", "quillbay"},
    {"lumbrel", "observability"},
    {"ostrill", "observability"},
    {"retrieval", "retrieval"},
}};

template <size_t N>
bool listed(const std::array<std::string_view, N>& keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Words a value by its type alone, so the fault can be shown without echoing the value. Signed and
// unsigned integers read the same, as the difference is one of storage and not of the JSON text.
std::string type_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "an integer";
        case Json::value_t::number_float: return "a floating point number";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "a sequence";
        case Json::value_t::object: return "a map";
        default: return "a value";
    }
}

// Reads the record out of the tree, keeping the first fault.
class ManifestReader {
public:
    // Keeps a view of the text and a reference to the layout and copies neither, so both must
    // outlive the reader. parse_project_manifest holds the document in a local for that reason.
    ManifestReader(std::string_view text, const JsonLayout& layout) : text_(text), layout_(layout) {}

    // Looks at the layout's list of repeats because the tree keeps one value per key and no longer
    // shows that a key came twice. The first repeat that is listed for its object is reported;
    // repeats of other keys, for instance an integration named twice, are skipped here.
    std::optional<Fault> repeated_listed_key() const {
        for (const JsonRepeatedKey& repeat : layout_.repeats) {
            if (repeat_is_listed(repeat)) return "duplicate field `" + repeat.key + "` " + line_and_column(text_, repeat.position);
        }
        return std::nullopt;
    }

    // Has three outcomes: a fault when a required key is absent, a null pointer when an optional
    // one is absent, and otherwise a pointer into the tree, valid as long as the tree is. A key
    // whose value is JSON null counts as present, so the caller gets a real pointer to a null
    // value. With required set, a successful result can be dereferenced without a further check.
    Result<const Json*, Fault> member(const Json& object, const std::string& pointer, std::string_view key,
                                      bool required) const {
        auto found = object.find(key);
        if (found != object.end()) return &*found;
        // An absent key has no position of its own, so the fault points at the object that should
        // have held it.
        if (required) return fail("missing field `" + std::string(key) + "` " + where(pointer));
        return static_cast<const Json*>(nullptr);
    }

    Fault wrong_type(const Json& value, const std::string& pointer, std::string_view expected) const {
        return "invalid type: " + type_name(value) + ", expected " + std::string(expected) + " " + where(pointer);
    }

    // Leaves out untouched when an optional key is absent, which is how a default already in the
    // record survives. An explicit null is not absence: it fails with "invalid type: null,
    // expected a string".
    Status<Fault> read_text(const Json& object, const std::string& pointer, std::string_view key, std::string& out,
                            bool required = true) const {
        auto value = member(object, pointer, key, required);
        if (!value) return fail(std::move(value).error());
        // Reached with a null pointer only when required is false, since member turns a required
        // absence into a fault.
        if (*value == nullptr) return Unit{};
        std::string at = json_child_pointer(pointer, key);
        if (!(*value)->is_string()) return fail(wrong_type(**value, at, "a string"));
        out = (*value)->get<std::string>();
        return Unit{};
    }

    // Appends to out without clearing it, so the caller passes an empty vector. An empty sequence
    // is accepted. For ["a", 3] under /runtime/capabilities, "a" is appended, then i = 1 fails at
    // /runtime/capabilities/1 with "invalid type: an integer, expected a string".
    Status<Fault> read_texts(const Json& value, const std::string& pointer, std::vector<std::string>& out) const {
        if (!value.is_array()) return fail(wrong_type(value, pointer, "a sequence of strings"));
        for (size_t i = 0; i < value.size(); ++i) {
            if (!value[i].is_string()) {
                return fail(wrong_type(value[i], json_child_pointer(pointer, std::to_string(i)), "a string"));
            }
            out.push_back(value[i].get<std::string>());
        }
        return Unit{};
    }

    // Adds a map check to member and keeps its null pointer for an absent optional key. A key
    // given as null is present and not a map, so it fails even where the key may be left out.
    Result<const Json*, Fault> object_member(const Json& object, const std::string& pointer, std::string_view key,
                                             bool required) const {
        auto value = member(object, pointer, key, required);
        // The fault test has to come first, as the pointer may be read only from a successful
        // result.
        if (!value || *value == nullptr) return value;
        if (!(*value)->is_object()) return fail(wrong_type(**value, json_child_pointer(pointer, key), "a map"));
        return value;
    }

private:
    // Chooses the key list by the place of the object in which the key was repeated; the empty
    // pointer is the top level. An object elsewhere has no list, so its repeats are no fault.
    bool repeat_is_listed(const JsonRepeatedKey& repeat) const {
        const std::string& at = repeat.object_pointer;
        if (at.empty()) return listed(kTopKeys, repeat.key);
        if (at == "/agent") return listed(kAgentKeys, repeat.key);
        if (at == "/runtime") return listed(kRuntimeKeys, repeat.key);
        constexpr std::string_view kTools = "/external_tools/";
        // Accepts exactly one component after the prefix. The prefix is 16 characters long, so in
        // "/external_tools/foo" no slash is found from index 16 on and the object is a tool
        // record, while "/external_tools/foo/bar" lies deeper and is refused.
        if (at.starts_with(kTools) && at.find('/', kTools.size()) == std::string::npos) {
            return listed(kToolKeys, repeat.key);
        }
        return false;
    }

    // Turns a pointer into line and column through the position the layout recorded for it, and
    // falls back to the end of the text for a pointer the layout does not know, so a fault has a
    // place either way.
    std::string where(const std::string& pointer) const {
        auto found = layout_.ends.find(pointer);
        return line_and_column(text_, found == layout_.ends.end() ? text_.size() : found->second);
    }

    std::string_view text_;
    const JsonLayout& layout_;
};

// All nine paths are required. Reading stops at the first fault, so with several bad keys the one
// earliest in kAgentKeys is reported, whatever their order in the text.
Status<Fault> read_agent_paths(const ManifestReader& r, const Json& object, AgentPaths& paths) {
    const std::string at = "/agent";
    // Must follow the order of kAgentKeys: index 2, for example, is "instructions" in both arrays.
    std::string* fields[] = {&paths.definition, &paths.manifest, &paths.instructions, &paths.skills,   &paths.tools,
                             &paths.knowledge,  &paths.policies, &paths.evals,        &paths.workflows};
    for (size_t i = 0; i < kAgentKeys.size(); ++i) {
        if (auto read = r.read_text(object, at, kAgentKeys[i], *fields[i]); !read) return read;
    }
    return Unit{};
}

Status<Fault> read_runtime(const ManifestReader& r, const Json& object, RuntimeConfig& runtime) {
    const std::string at = "/runtime";
    if (auto read = r.read_text(object, at, "entrypoint", runtime.entrypoint); !read) return read;
    if (auto read = r.read_text(object, at, "provider_config", runtime.provider_config); !read) return read;
    auto capabilities = r.member(object, at, "capabilities", true);
    if (!capabilities) return fail(std::move(capabilities).error());
    // The double dereference is sound because the key was asked for as required, so success means
    // a non-null pointer.
    if (auto read = r.read_texts(**capabilities, at + "/capabilities", runtime.capabilities); !read) return read;
    auto quillbay = r.member(object, at, "quillbay", false);
    if (!quillbay) return fail(std::move(quillbay).error());
    // Unlike the other texts, quillbay may be absent or null; both leave the optional empty, and
    // load_agent_project then skips its checks. An empty string is still a value and is stored.
    if (*quillbay != nullptr && !(*quillbay)->is_null()) {
        if (!(*quillbay)->is_string()) return fail(r.wrong_type(**quillbay, at + "/quillbay", "a string or null"));
        runtime.quillbay = (*quillbay)->get<std::string>();
    }
    return Unit{};
}

// Checks the shape first, so a tool given as a string is reported as not being a map before its
// fields are looked up.
Status<Fault> read_tool(const ManifestReader& r, const Json& value, const std::string& at, ExternalTool& tool) {
    if (!value.is_object()) return fail(r.wrong_type(value, at, "a map"));
    if (auto read = r.read_text(value, at, "command", tool.command); !read) return read;
    if (auto read = r.read_text(value, at, "source", tool.source); !read) return read;
    if (auto read = r.read_text(value, at, "commit", tool.commit); !read) return read;
    auto required_for = r.member(value, at, "required_for", true);
    if (!required_for) return fail(std::move(required_for).error());
    return r.read_texts(**required_for, at + "/required_for", tool.required_for);
}

// The three maps: integrations (booleans), integration_configs (strings)
// and external_tools (records); the last two may be left out.
Status<Fault> read_maps(const ManifestReader& r, const Json& top, ProjectManifest& m) {
    auto integrations = r.object_member(top, "", "integrations", true);
    if (!integrations) return fail(std::move(integrations).error());
    // Entries come in key order, not text order: with {"b": 1, "a": 2} the fault names the
    // position of "a". Names are taken as they are here; check_integrations judges them later, and
    // only the active ones.
    for (const auto& [name, value] : (*integrations)->items()) {
        if (!value.is_boolean()) return fail(r.wrong_type(value, json_child_pointer("/integrations", name), "a boolean"));
        m.integrations[name] = value.get<bool>();
    }
    auto configs = r.object_member(top, "", "integration_configs", false);
    if (!configs) return fail(std::move(configs).error());
    if (*configs != nullptr) {
        for (const auto& [key, value] : (*configs)->items()) {
            if (!value.is_string()) {
                return fail(r.wrong_type(value, json_child_pointer("/integration_configs", key), "a string"));
            }
            m.integration_configs[key] = value.get<std::string>();
        }
    }
    auto tools = r.object_member(top, "", "external_tools", false);
    if (!tools) return fail(std::move(tools).error());
    if (*tools != nullptr) {
        for (const auto& [name, value] : (*tools)->items()) {
            // The subscript creates the map entry before read_tool fills it, so a fault leaves a
            // half-filled tool behind. That does no harm because read_manifest drops its whole
            // record on a fault.
            if (auto read = read_tool(r, value, json_child_pointer("/external_tools", name), m.external_tools[name]); !read) {
                return read;
            }
        }
    }
    return Unit{};
}

// Fills a local record and returns it only when every part was read, so callers never see a
// partial one. The order of the reads decides which of several faults is reported.
Result<ProjectManifest, Fault> read_manifest(const ManifestReader& r, const Json& top) {
    if (!top.is_object()) return fail(r.wrong_type(top, "", "a map"));
    ProjectManifest m;
    if (auto read = r.read_text(top, "", "contract", m.contract); !read) return fail(std::move(read).error());
    // The only optional text at this level: when the key is absent, the default path set in
    // ProjectManifest stays.
    if (auto read = r.read_text(top, "", "schema", m.schema, false); !read) return fail(std::move(read).error());
    if (auto read = r.read_text(top, "", "name", m.name); !read) return fail(std::move(read).error());
    if (auto read = r.read_text(top, "", "profile", m.profile); !read) return fail(std::move(read).error());
    auto agent = r.object_member(top, "", "agent", true);
    if (!agent) return fail(std::move(agent).error());
    if (auto read = read_agent_paths(r, **agent, m.agent); !read) return fail(std::move(read).error());
    auto runtime = r.object_member(top, "", "runtime", true);
    if (!runtime) return fail(std::move(runtime).error());
    if (auto read = read_runtime(r, **runtime, m.runtime); !read) return fail(std::move(read).error());
    if (auto read = read_maps(r, top, m); !read) return fail(std::move(read).error());
    return m;
}

// The paths of steps 7: files first, then folders, in this order.
AgentStatus check_project_paths(const std::string& root, const ProjectManifest& m) {
    // The schema path is among these even when the manifest omits it, so the default path is
    // resolved like a given one. evals is checked as a file, unlike the agent's skills, tools,
    // knowledge, policies and workflows. runtime.quillbay is optional and is left to
    // load_agent_project.
    const std::string* files[] = {&m.schema,        &m.agent.definition,   &m.agent.manifest,
                                  &m.agent.instructions, &m.agent.evals,   &m.runtime.entrypoint,
                                  &m.runtime.provider_config};
    for (const std::string* path : files) {
        if (auto resolved = resolve_project_path(root, *path, true); !resolved) return fail(std::move(resolved).error());
    }
    const std::string* dirs[] = {&m.agent.skills, &m.agent.tools, &m.agent.knowledge, &m.agent.policies,
                                 &m.agent.workflows};
    for (const std::string* path : dirs) {
        if (auto resolved = resolve_project_path(root, *path, false); !resolved) return fail(std::move(resolved).error());
    }
    return Unit{};
}

// Only active integrations are checked: an unknown name set to false passes, and so does one
// without a configuration path. For an active "ostrill" the key is "observability", and the path
// is looked up under that key.
AgentStatus check_integrations(const std::string& root, const ProjectManifest& m) {
    for (const auto& [name, active] : m.integrations) {
        if (!active) continue;
        std::optional<std::string_view> key = integration_config_key(name);
        if (!key) return agent_fail("Unknown Agent Project integration '" + name + "'.", 2);
        auto path = m.integration_configs.find(std::string(*key));
        if (path == m.integration_configs.end()) {
            return agent_fail("Active integration '" + name + "' has no configuration path.", 2);
        }
        // The path is resolved against the root before the file is opened, so one that fails there
        // is never read. Of the reading itself only success counts; the parsed content is dropped.
        auto resolved = resolve_project_path(root, path->second, true);
        if (!resolved) return fail(std::move(resolved).error());
        auto read = read_json_file(join_project_path(root, path->second), name + " configuration");
        if (!read) return fail(std::move(read).error());
    }
    return Unit{};
}

void write_text_map(PrettyJsonWriter& w, std::string_view name, const std::map<std::string, std::string>& map) {
    w.key(name);
    w.begin_object();
    for (const auto& [key, value] : map) w.member(key, value);
    w.end_object();
}

}  // namespace

// The returned view points at a string literal in the table, so it stays valid for the whole run.
std::optional<std::string_view> integration_config_key(std::string_view integration) {
    for (const auto& [name, key] : kIntegrations) {
        if (name == integration) return key;
    }
    return std::nullopt;
}

// Words every fault with the same prefix and code 2. Repeated keys are looked for before the
// record is read, so a duplicate is reported ahead of a missing or mistyped field.
AgentResult<ProjectManifest> parse_project_manifest(std::string_view text) {
    auto malformed = [](const Fault& fault) { return agent_fail("Malformed Agent Project manifest: " + fault, 2); };
    auto document = read_json_document(text, true);
    if (!document) return malformed(document.error());
    ManifestReader reader(text, document->layout);
    if (auto repeated = reader.repeated_listed_key()) return malformed(*repeated);
    auto manifest = read_manifest(reader, document->value);
    if (!manifest) return malformed(manifest.error());
    return std::move(*manifest);
}

// Checks run from the manifest's own text outwards: contract, name and profile first, then the
// paths, the integrations and the definitions they lead to. The first failure ends the load, so a
// later check may rely on the earlier ones having passed.
AgentResult<ProjectManifest> load_agent_project(const std::string& root) {
    auto text = read_project_file(join_project_path(root, "agent.project.json"));
    if (!text) return fail(io_error_to_agent_error(text.error()));
    auto parsed = parse_project_manifest(*text);
    if (!parsed) return parsed;
    // A reference into parsed, not a copy: provider_fixture set through it below is part of what
    // is returned.
    ProjectManifest& m = *parsed;
    if (m.contract != kProjectContract) return agent_fail("Unsupported Agent Project contract '" + m.contract + "'.", 2);
    if (auto named = validate_agent_name(m.name); !named) return fail(std::move(named).error());
    if (std::find(std::begin(kProjectProfiles), std::end(kProjectProfiles), m.profile) == std::end(kProjectProfiles)) {
        return agent_fail("Unknown Agent Project profile '" + m.profile + "'.", 2);
    }
    // The path checks work from the canonical root, while the manifest itself was read through the
    // root as given.
    auto canonical = canonical_path(root);
    if (!canonical) return fail(io_error_to_agent_error(canonical.error()));
    const std::string& base = *canonical;
    if (auto checked = check_project_paths(base, m); !checked) return fail(std::move(checked).error());
    if (auto checked = check_integrations(base, m); !checked) return fail(std::move(checked).error());
    // The path is resolved here because check_project_paths leaves it out; the definition is
    // validated only after that succeeds.
    if (m.runtime.quillbay) {
        if (auto resolved = resolve_project_path(base, *m.runtime.quillbay, true); !resolved) {
            return fail(std::move(resolved).error());
        }
        if (auto checked = validate_quillbay_definition(join_project_path(base, *m.runtime.quillbay)); !checked) {
            return fail(std::move(checked).error());
        }
    }
    auto fixture = validate_provider_config(join_project_path(base, m.runtime.provider_config));
    if (!fixture) return fail(std::move(fixture).error());
    // The one field that comes from a check and not from the manifest text, which is why
    // parse_project_manifest alone leaves it false.
    m.runtime.provider_fixture = *fixture;
    if (auto checked = validate_agent_package(base, m.agent.manifest); !checked) return fail(std::move(checked).error());
    return parsed;
}

AgentResult<LoadedProject> load_current_project() {
    auto cwd = current_directory();
    if (!cwd) return fail(std::move(cwd).error());
    auto root = find_agent_project_root(*cwd);
    if (!root) return fail(std::move(root).error());
    auto manifest = load_agent_project(*root);
    if (!manifest) return fail(std::move(manifest).error());
    // Returns the root as the search found it; the canonical form used during loading is not
    // handed out.
    return LoadedProject{std::move(*root), std::move(*manifest)};
}

// The key order is fixed by the order of these calls, and entries of the maps come out sorted by
// name, so equal records give equal text. provider_fixture is not written, as it belongs to the
// loader.
std::string project_manifest_json(const ProjectManifest& m) {
    std::string out;
    PrettyJsonWriter w(out);
    w.begin_object();
    w.member("contract", m.contract);
    w.member("schema", m.schema);
    w.member("name", m.name);
    w.member("profile", m.profile);
    w.key("agent");
    w.begin_object();
    // The same pairing by index with kAgentKeys as in read_agent_paths, this time for writing.
    const std::string* paths[] = {&m.agent.definition, &m.agent.manifest, &m.agent.instructions,
                                  &m.agent.skills,     &m.agent.tools,    &m.agent.knowledge,
                                  &m.agent.policies,   &m.agent.evals,    &m.agent.workflows};
    for (size_t i = 0; i < kAgentKeys.size(); ++i) w.member(kAgentKeys[i], *paths[i]);
    w.end_object();
    w.key("runtime");
    w.begin_object();
    w.member("entrypoint", m.runtime.entrypoint);
    w.member("provider_config", m.runtime.provider_config);
    w.string_array_member("capabilities", m.runtime.capabilities);
    // An unset quillbay is passed as a null pointer, which keeps it apart from a path that is set
    // but empty.
    w.optional_member("quillbay", m.runtime.quillbay ? &*m.runtime.quillbay : nullptr);
    w.end_object();
    w.key("integrations");
    w.begin_object();
    for (const auto& [name, active] : m.integrations) {
        w.key(name);
        w.boolean(active);
    }
    w.end_object();
    write_text_map(w, "integration_configs", m.integration_configs);
    w.key("external_tools");
    w.begin_object();
    for (const auto& [name, tool] : m.external_tools) {
        w.key(name);
        w.begin_object();
        w.member("command", tool.command);
        w.member("source", tool.source);
        w.member("commit", tool.commit);
        w.string_array_member("required_for", tool.required_for);
        w.end_object();
    }
    w.end_object();
    w.end_object();
    out.push_back('\n');
    return out;
}

}  // namespace zorv
