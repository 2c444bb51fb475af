#pragma once
// The project tree `agent new` writes for a profile: every file, its path
// and its bytes, rendered from the name, profile, provider and model.
#include <string>
#include <string_view>

#include "agent_project/agent_error.hpp"
#include "main/commands.hpp"

namespace zorv {

// Whether `profile` turns on what `name` adds; "full" turns on everything.
bool profile_includes(std::string_view profile, std::string_view name);

// The package-manager manifest: a fixed header and one pinned pack a line.
std::string render_vantry_manifest(std::string_view profile);

// Writes `bytes` at root/`relative`, creating missing parent folders and
// replacing an existing file; failures carry the system's text (5).
AgentStatus write_scaffold_file(const std::string& root, std::string_view relative, std::string_view bytes);

// Fills the empty folder `root` with the project; stops at the first
// failure and leaves what it wrote for the caller to remove.
AgentStatus write_agent_project_tree(const std::string& root, const cmd::agent::NewArgs& args);

// The fixed files and name-only texts (template_texts.cpp).
namespace scaffold_text {
extern const std::string_view kProjectSchema;
extern const std::string_view kInstructions;
extern const std::string_view kInputSchema;
extern const std::string_view kOutputSchema;
extern const std::string_view kSkill;
extern const std::string_view kMainScript;
extern const std::string_view kLiveModelScript;
extern const std::string_view kEvalSuite;
extern const std::string_view kZorvLock;
extern const std::string_view kGitignore;
extern const std::string_view kAgentsGuide;
extern const std::string_view kReadProjectTool;
extern const std::string_view kMcpConfig;
extern const std::string_view kMcpServer;
extern const std::string_view kMcpReadScript;
extern const std::string_view kMcpAdapterScript;
extern const std::string_view kKnowledgeExample;
extern const std::string_view kRetrievalConfig;
extern const std::string_view kRetrievalAdapterScript;
extern const std::string_view kWorkflow;
extern const std::string_view kQuillbayDefinition;
extern const std::string_view kQuillbayDockerfile;
extern const std::string_view kObservabilityConfig;
extern const std::string_view kLumbrelTraceScript;
extern const std::string_view kSkellanConfig;
std::string agent_definition(std::string_view name);
std::string zorv_manifest(std::string_view name);
std::string readme(std::string_view name);
}  // namespace scaffold_text

}  // namespace zorv
