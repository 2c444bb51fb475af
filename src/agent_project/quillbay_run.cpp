#include "agent_project/quillbay_run.hpp"

namespace zorv {

AgentResult<IsolatedRunResult> run_isolated_agent(const std::string&, const ProjectManifest&,
                                                  const cmd::agent::RunArgs&, const std::string&) {
    return agent_fail("agent run --quillbay is not available in this build", 1);
}

}  // namespace zorv
