#include "agent_project/ostrill.hpp"

namespace zorv {

AgentResult<std::string> start_ostrill_run(const std::string&, const ProjectManifest&) {
    return agent_fail("Ostrill run records are not available in this build", 1);
}

AgentStatus finish_ostrill_run(const std::string&, const std::string&, bool) {
    return agent_fail("Ostrill run records are not available in this build", 1);
}

AgentResult<std::string> run_ostrill(const std::string&, const std::vector<std::string>&) {
    return agent_fail("Ostrill run records are not available in this build", 1);
}

}  // namespace zorv
