#pragma once
// The agent project manifest "agent.project.json": its records, the loader
// that validates it against the project tree (first problem only) and the
// writer of a new project's manifest.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_project/agent_error.hpp"

namespace zorv {

inline constexpr std::string_view kProjectContract = "zorv-agent-project/v1";
inline constexpr std::string_view kDefaultSchemaPath = "schemas/agent-project.schema.json";
inline constexpr std::string_view kProjectProfiles[] = {"basic",    "tools",    "knowledge", "workflow",
                                                         "hardened", "observable", "full"};

struct AgentPaths {
    std::string definition;
    std::string manifest;
    std::string instructions;
    std::string skills;
    std::string tools;
    std::string knowledge;
    std::string policies;
    std::string evals;
    std::string workflows;
};

struct RuntimeConfig {
    std::string entrypoint;
    std::string provider_config;
    std::vector<std::string> capabilities;
    std::optional<std::string> quillbay;
    bool provider_fixture = false;  // set by the loader, never in the file
};

struct ExternalTool {
    std::string command;
    std::string source;
    std::string commit;
    std::vector<std::string> required_for;
};

struct ProjectManifest {
    std::string contract;
    std::string schema = std::string(kDefaultSchemaPath);
    std::string name;
    std::string profile;
    AgentPaths agent;
    RuntimeConfig runtime;
    std::map<std::string, bool> integrations;
    std::map<std::string, std::string> integration_configs;
    std::map<std::string, ExternalTool> external_tools;
};

// The configuration key of a known integration, none for an unknown name.
std::optional<std::string_view> integration_config_key(std::string_view integration);

// The manifest's record from its text, without the project checks.
AgentResult<ProjectManifest> parse_project_manifest(std::string_view text);

// Reads and validates root/agent.project.json.
AgentResult<ProjectManifest> load_agent_project(const std::string& root);

struct LoadedProject {
    std::string root;
    ProjectManifest manifest;
};

// The project a command works on: found upward from the working directory
// and loaded; the first failure of the three steps.
AgentResult<LoadedProject> load_current_project();

// The manifest's JSON text in declared key order, ending with a newline.
std::string project_manifest_json(const ProjectManifest& manifest);

}  // namespace zorv
