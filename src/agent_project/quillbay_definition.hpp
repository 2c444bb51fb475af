#pragma once
// The check of a Quillbay definition file (the outside sandbox's workload
// description) that every manifest naming one passes: a known form, a
// read-only root file system and no network.
#include <string>

#include "agent_project/agent_error.hpp"

namespace zorv {

inline constexpr std::string_view kQuillbayV2Schema = "quillbay-definition/v2alpha1";

AgentStatus validate_quillbay_definition(const std::string& path);

}  // namespace zorv
