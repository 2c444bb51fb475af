#include "agent_project/integration_adapters.hpp"

namespace zorv {

AgentResult<IntegrationOutcome> run_integration_adapters(const std::string&, const std::map<std::string, bool>&,
                                                         const std::string& prompt, const ChildSecrets&) {
    return IntegrationOutcome{prompt, {}};
}

AgentResult<std::string> run_integration_entrypoint(const std::string&, const std::string&, const std::string&,
                                                    const std::vector<std::string>&,
                                                    const std::vector<std::pair<std::string, std::string>>&, bool,
                                                    const ChildSecrets&) {
    return agent_fail("integration scripts are not available in this build", 1);
}

std::string truncate_with_ellipsis(std::string_view text, size_t) { return std::string(text); }

}  // namespace zorv
