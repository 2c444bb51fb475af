#pragma once
// Run records in an Ostrill ledger: a project with the "ostrill"
// integration has each direct run started and finished there.
#include <string>
#include <vector>

#include "agent_project/agent_error.hpp"
#include "agent_project/manifest.hpp"

namespace zorv {

// Starts a run record; the run id Ostrill printed.
AgentResult<std::string> start_ostrill_run(const std::string& root, const ProjectManifest& manifest);

// Finishes the record with pass or fail.
AgentStatus finish_ostrill_run(const std::string& root, const std::string& run_id, bool success);

// Ostrill with these arguments; its trimmed standard output.
AgentResult<std::string> run_ostrill(const std::string& root, const std::vector<std::string>& args);

}  // namespace zorv
