#pragma once
// Run records in an Ostrill ledger: a project with the "ostrill"
// integration has each direct run started and finished there.
#include <string>
#include <vector>

#include "agent_project/agent_error.hpp"
#include "agent_project/integration_adapters.hpp"  // ChildSecrets
#include "agent_project/manifest.hpp"

namespace zorv {

// Starts a run record; the run id Ostrill printed.
AgentResult<std::string> start_ostrill_run(const std::string& root, const ProjectManifest& manifest);
AgentResult<std::string> start_ostrill_run(const std::string& root, const ProjectManifest& manifest,
                                           const ChildSecrets& secrets);

// Finishes the record with pass or fail.
AgentStatus finish_ostrill_run(const std::string& root, const std::string& run_id, bool success);
AgentStatus finish_ostrill_run(const std::string& root, const std::string& run_id, bool success,
                               const ChildSecrets& secrets);

// Ostrill with these arguments; its trimmed standard output.
AgentResult<std::string> run_ostrill(const std::string& root, const std::vector<std::string>& args);
// The same, keeping a live run's secrets from Ostrill.
AgentResult<std::string> run_ostrill(const std::string& root, const std::vector<std::string>& args,
                                     const ChildSecrets& secrets);

}  // namespace zorv
