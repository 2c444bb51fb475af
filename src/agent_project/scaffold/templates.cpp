// The tree writer of `agent new`: the skeleton folders, the records written
// as pretty JSON in their declared key order, and the fixed files of each
// profile in one fixed order.
#include "agent_project/scaffold/templates.hpp"

#include <array>
#include <vector>

#include "agent_project/discovery.hpp"
#include "agent_project/manifest.hpp"
#include "agent_project/provider_config.hpp"
#include "files/plain_io.hpp"
#include "main/pretty_json_writer.hpp"

namespace zorv {

namespace {

// A pinned pack or tool: its source repository and immutable commit.
struct Pin {
    // Written to the left of " = {" in the vantry manifest without quotes or escaping, so it has
    // to be usable as a bare TOML key.
    std::string_view key;
    // Tested for emptiness before profile_includes is asked, because "" matches no ordinary
    // profile name and the unconditional packs would otherwise be dropped.
    std::string_view profile;  // the profile that adds it; empty for always
    std::string_view source;
    std::string_view commit;
};

// Table order is the order of the dependency lines. A "tools" project gets briskit, tesselkit,
// eval and mcp; "full" gets all eight; "observable" adds no pack and gets the first three. Keep
// the array size equal to the number of rows: a missing row would be value-initialised, and its
// empty profile would make it an unconditional line with empty fields.
constexpr std::array<Pin, 8> kPackPins = {{
    {"briskit", "", "github:zorv-agents/briskit", "013b40a95bac68b8a4278b2c225e61c0f37e5659"},
    {"tesselkit", "", "github:zorv-agents/tesselkit", "01ebba368f197871c7b3494ac16f0dce177b4d11"},
    {"eval", "", "github:zorv-agents/eval", "447abffde1675f14e98ff86279c6cba61a49b6ee"},
    {"mcp", "tools", "github:zorv-agents/mcp", "701f5cca35fa523d004081b815a16f80afdb4887"},
    {"rag", "knowledge", "github:zorv-agents/rag", "4cf46efed7a16ba750ff235108b0e36978a85f53"},
    {"dispatch", "workflow", "github:zorv-agents/dispatch", "5b2c15d5a0a78076879bdf68394b41100f93e267"},
    {"quillbay", "hardened", "github:zorv-agents/quillbay", "62e6cfb99c822f3d014467e24d812cd24d825232"},
    {"skellan", "full", "github:zorv-agents/skellan", "aa74cf9422530dc7e31b70b67c445c8886f752ca"},
}};

// Carries no profile of its own, since project_manifest tests "observable" once for the whole
// table. These pins go into the project manifest's external tools and not into the package
// manager's dependencies.
struct ExternalToolPin {
    std::string_view key;
    std::string_view required_for;
    std::string_view source;
    std::string_view commit;
};

// Both belong to the observable profile; keys in byte order.
constexpr std::array<ExternalToolPin, 2> kExternalTools = {{
    {"lumbrel", "live provider telemetry", "github:zorv-agents/lumbrel", "918333fc06d0ce3289a32562935c4acc94607fb1"},
    {"ostrill", "run evidence", "github:zorv-agents/ostrill", "7aeb1d126849e4029fa1a84c9e7b51180eb629ed"},
}};

// An integration key and the profile that turns it on, in byte order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kIntegrations = {{
    {"dispatch", "workflow"},
    {"lumbrel", "observable"},
    {"mcp", "tools"},
    {"ostrill", "observable"},
    {"quillbay", "hardened"},
    {"retrieval", "knowledge"},
    {"skellan", "full"},
}};

// The path is only recorded in the manifest; the file itself comes from profile_files, so a path
// changed here has to change there too, under the same profile.
struct ConfigEntry {
    std::string_view key;
    std::string_view profile;
    std::string_view path;
};

// Configuration entries of the active integrations, in byte order.
constexpr std::array<ConfigEntry, 6> kIntegrationConfigs = {{
    {"dispatch", "workflow", "workflows/default.json"},
    {"mcp", "tools", "config/mcp.json"},
    {"observability", "observable", "config/observability.json"},
    {"quillbay", "hardened", "quillbay.json"},
    {"retrieval", "knowledge", "config/retrieval.json"},
    {"skellan", "full", "config/skellan.json"},
}};

// Shared by the project manifest's runtime section and agent/policies/capabilities.json, which
// keeps the two lists identical.
constexpr std::array<std::string_view, 3> kCapabilities = {"fs-read:project", "clock", "ai:configured-endpoints"};

// Made for every profile, even where no file follows: without "tools", agent/tools stays empty,
// yet the manifest still names it. Deeper folders such as src/integrations are missing here
// because write_scaffold_file creates them on demand.
constexpr std::array<std::string_view, 9> kSkeleton = {"agent/skills", "agent/tools", "agent/knowledge",
                                                       "agent/policies", "evals", "workflows",
                                                       "config", "schemas", "src"};

// Accepts any range whose items convert to string_view. The writer is told of each element before
// its value, and an empty range still gives a complete, empty array.
void write_string_array(PrettyJsonWriter& w, std::string_view name, const auto& items) {
    w.key(name);
    w.begin_array();
    for (std::string_view item : items) {
        w.element();
        w.string(item);
    }
    w.end_array();
}

// The first manifest of a project of the profile.
ProjectManifest project_manifest(const cmd::agent::NewArgs& args) {
    ProjectManifest m;
    m.contract = std::string(kProjectContract);
    m.schema = std::string(kDefaultSchemaPath);
    m.name = args.name;
    m.profile = args.profile;
    // The values are positional, so their order must follow the field declarations of the agent
    // section. The file paths repeat those in base_files, and the folders repeat those in
    // kSkeleton.
    m.agent = {"agent/AGENT.md", "agent/manifest.json", "agent/instructions.md", "agent/skills", "agent/tools",
               "agent/knowledge", "agent/policies", "evals/eval.json", "workflows"};
    m.runtime.entrypoint = "src/main.zorv";
    m.runtime.provider_config = "config/model.json";
    m.runtime.capabilities.assign(kCapabilities.begin(), kCapabilities.end());
    // Left at its default for the other profiles, whose trees have no quillbay.json.
    if (profile_includes(args.profile, "hardened")) m.runtime.quillbay = "quillbay.json";
    // Inactive integrations are recorded too, as false: "tools" gives mcp true and the other six
    // keys false, while "full" gives seven times true.
    for (auto [key, profile] : kIntegrations) m.integrations[std::string(key)] = profile_includes(args.profile, profile);
    // Unlike the flags above, only active entries are stored. "tools" yields just mcp with
    // config/mcp.json, and "observable" yields one observability entry that stands beside two
    // flags, lumbrel and ostrill.
    for (const auto& entry : kIntegrationConfigs) {
        if (profile_includes(args.profile, entry.profile)) {
            m.integration_configs[std::string(entry.key)] = std::string(entry.path);
        }
    }
    if (profile_includes(args.profile, "observable")) {
        for (const auto& tool : kExternalTools) {
            // The key is stored twice, as the map key and as the first value of the record.
            m.external_tools[std::string(tool.key)] = {std::string(tool.key), std::string(tool.source),
                                                       std::string(tool.commit), {std::string(tool.required_for)}};
        }
    }
    return m;
}

// config/model.json, keys in byte order.
std::string render_provider_config(const cmd::agent::NewArgs& args, const ProviderPreset& preset) {
    std::string out;
    PrettyJsonWriter w(out);
    w.begin_object();
    // Byte order puts "mode" before "model", the shorter name being a prefix of the longer; a new
    // member has to be slotted in by the same rule.
    w.key("allow_insecure_localhost");
    w.boolean(false);
    // Records the preset's api_key_env; the matching line of .env.example comes from the same
    // preset, so both files follow the chosen provider.
    w.member("api_key_env", preset.api_key_env);
    w.member("base_url", preset.base_url);
    w.member("contract", "zorv-briskit/model-preference/v1");
    w.member("mode", preset.mode);
    w.member("model", args.model);
    w.member("provider", args.provider);
    w.end_object();
    // The writer fills `out` directly, so the final newline can only be added once the outer
    // object is closed.
    out.push_back('\n');
    return out;
}

// The file names are relative to the agent folder, where this manifest is written:
// "instructions.md" here is agent/instructions.md in the project. Members keep this declared
// order, not byte order.
std::string render_package_manifest(std::string_view name) {
    std::string out;
    PrettyJsonWriter w(out);
    w.begin_object();
    w.member("schema_version", "zorv-agent-package/v1");
    w.member("name", name);
    w.member("instructions", "instructions.md");
    w.member("input_schema", "input.schema.json");
    w.member("output_schema", "output.schema.json");
    w.end_object();
    out.push_back('\n');
    return out;
}

std::string render_capability_policy() {
    std::string out;
    PrettyJsonWriter w(out);
    w.begin_object();
    write_string_array(w, "capabilities", kCapabilities);
    w.end_object();
    out.push_back('\n');
    return out;
}

struct ScaffoldFile {
    // A view, so it must point at text that outlives the list; the entries built below use string
    // literals. The content is owned because several files are rendered at run time.
    std::string_view path;
    std::string content;
};

// The files every profile gets, in writing order.
std::vector<ScaffoldFile> base_files(const cmd::agent::NewArgs& args, const ProviderPreset& preset) {
    namespace text = scaffold_text;
    std::vector<ScaffoldFile> files;
    files.push_back({"agent.project.json", project_manifest_json(project_manifest(args))});
    files.push_back({"schemas/agent-project.schema.json", std::string(text::kProjectSchema)});
    files.push_back({"config/model.json", render_provider_config(args, preset)});
    files.push_back({"agent/manifest.json", render_package_manifest(args.name)});
    files.push_back({"agent/AGENT.md", text::agent_definition(args.name)});
    files.push_back({"agent/instructions.md", std::string(text::kInstructions)});
    files.push_back({"agent/input.schema.json", std::string(text::kInputSchema)});
    files.push_back({"agent/output.schema.json", std::string(text::kOutputSchema)});
    files.push_back({"agent/skills/owned-agent/SKILL.md", std::string(text::kSkill)});
    files.push_back({"agent/policies/capabilities.json", render_capability_policy()});
    files.push_back({"src/main.zorv", std::string(text::kMainScript)});
    files.push_back({"src/live_model.zorv", std::string(text::kLiveModelScript)});
    files.push_back({"evals/eval.json", std::string(text::kEvalSuite)});
    files.push_back({"zorv.toml", text::zorv_manifest(args.name)});
    files.push_back({"zorv.lock", std::string(text::kZorvLock)});
    // Takes the profile but not the project name: the package name in that manifest is fixed,
    // while the pinned packs vary.
    files.push_back({"vantry.toml", render_vantry_manifest(args.profile)});
    files.push_back({".env.example", std::string(preset.env_example_line)});
    files.push_back({".gitignore", std::string(text::kGitignore)});
    files.push_back({"AGENTS.md", std::string(text::kAgentsGuide)});
    files.push_back({"README.md", text::readme(args.name)});
    return files;
}

// The profile's own files, in writing order.
std::vector<ScaffoldFile> profile_files(std::string_view profile) {
    namespace text = scaffold_text;
    std::vector<ScaffoldFile> files;
    // Copies the fixed text into an owned string, so both file lists have the same type and can be
    // written by the same kind of loop.
    auto add = [&](std::string_view path, std::string_view content) { files.push_back({path, std::string(content)}); };
    // The groups are independent tests and not an else chain, so "full" collects all of them in
    // this order, while a profile that matches no group returns an empty list and leaves the
    // project with the base files.
    if (profile_includes(profile, "tools")) {
        add("agent/tools/read-project.json", text::kReadProjectTool);
        add("config/mcp.json", text::kMcpConfig);
        add("mcp-server.json", text::kMcpServer);
        add("src/integrations/mcp_read.zorv", text::kMcpReadScript);
        add("src/integrations/mcp_adapter.zorv", text::kMcpAdapterScript);
    }
    if (profile_includes(profile, "knowledge")) {
        add("agent/knowledge/example.md", text::kKnowledgeExample);
        add("config/retrieval.json", text::kRetrievalConfig);
        add("src/integrations/retrieval_adapter.zorv", text::kRetrievalAdapterScript);
    }
    if (profile_includes(profile, "workflow")) add("workflows/default.json", text::kWorkflow);
    if (profile_includes(profile, "hardened")) {
        // This path also stands in kIntegrationConfigs and in the manifest's runtime section; all
        // three have to agree.
        add("quillbay.json", text::kQuillbayDefinition);
        add("quillbay-image/Dockerfile", text::kQuillbayDockerfile);
    }
    if (profile_includes(profile, "observable")) {
        add("config/observability.json", text::kObservabilityConfig);
        add("src/integrations/lumbrel_trace.zorv", text::kLumbrelTraceScript);
    }
    if (profile_includes(profile, "full")) add("config/skellan.json", text::kSkellanConfig);
    return files;
}

}  // namespace

// Profiles do not build on each other: "hardened" includes "hardened" but not "tools". Only "full"
// combines them, and it answers true for any name, even an unknown one.
bool profile_includes(std::string_view profile, std::string_view name) { return profile == name || profile == "full"; }

std::string render_vantry_manifest(std::string_view profile) {
    std::string text =
        "[package]\n"
        "name = \"owned-agent-project\"\n"
        "version = \"0.1.0\"\n"
        "\n"
        "[zorv]\n"
        "minimum_version = \"1.1.0\"\n"
        "entry = \"src/main.zorv\"\n"
        "sources = [\".\"]\n"
        "excludes = [\".git\", \"vantry_packages\", \".vantry_tmp\"]\n"
        "\n"
        "[dependencies]\n";
    for (const auto& pin : kPackPins) {
        if (!pin.profile.empty() && !profile_includes(profile, pin.profile)) continue;
        // Builds one inline table a line, such as mcp = { source = "github:zorv-agents/mcp",
        // commit = "..." }. Nothing is escaped, so pin values must not contain quotes or
        // backslashes.
        text.append(pin.key);
        text += " = { source = \"";
        text.append(pin.source);
        text += "\", commit = \"";
        text.append(pin.commit);
        text += "\" }\n";
    }
    return text;
}

AgentStatus write_scaffold_file(const std::string& root, std::string_view relative, std::string_view bytes) {
    std::string path = join_project_path(root, relative);
    size_t slash = path.rfind('/');
    // The parent is everything before the last slash. With no slash there is no folder to make,
    // and with the only slash at position 0 the parent is the filesystem root, for which substr
    // would give an empty path.
    if (slash != std::string::npos && slash > 0) {
        // Runs for every file, so most calls meet a folder that the skeleton or an earlier file
        // already made; the tree can only be completed if that counts as success, code 0.
        if (int code = make_directories(path.substr(0, slash)); code != 0) return fail(io_error_to_agent_error(code));
    }
    auto written = write_plain_file(path, text_bytes(bytes));
    if (!written) return fail(io_error_to_agent_error(written.error()));
    return Unit{};
}

AgentStatus write_agent_project_tree(const std::string& root, const cmd::agent::NewArgs& args) {
    // Looked up before the first folder is made, so an unsupported provider fails with code 2 and
    // leaves the disk untouched.
    auto preset = provider_preset(args.provider);
    if (!preset) return agent_fail("Unsupported provider '" + args.provider + "'.", 2);
    for (std::string_view folder : kSkeleton) {
        if (int code = make_directories(join_project_path(root, folder)); code != 0) return fail(io_error_to_agent_error(code));
    }
    // The whole list is rendered in memory before its first file is written, and the temporary
    // vector lives until the loop ends, so the references into it stay valid.
    for (const auto& file : base_files(args, *preset)) {
        auto written = write_scaffold_file(root, file.path, file.content);
        if (!written) return written;
    }
    // Written after the base files. No path occurs in both lists; a shared one would let the
    // profile's version replace the base one.
    for (const auto& file : profile_files(args.profile)) {
        auto written = write_scaffold_file(root, file.path, file.content);
        if (!written) return written;
    }
    return Unit{};
}

}  // namespace zorv
