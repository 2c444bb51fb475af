#pragma once
// The check of a Quillbay definition file (the outside sandbox's workload
// description) that every manifest naming one passes: a known form, a
// read-only root file system and no network.
#include <string>

#include "agent_project/agent_error.hpp"

namespace zorv {

inline constexpr std::string_view kQuillbayV2Schema = "quillbay-definition/v2alpha1";

AgentStatus validate_quillbay_definition(const std::string& path);

// A read-only root file system and no network at the pointers of the
// version 1 form, or of the portable form with `portable`.
AgentStatus check_quillbay_requirements(const Json& definition, bool portable);

// Whether the run takes the portable form: "schema" is the v2 string,
// whatever "version" holds.
bool runs_portable_quillbay_form(const Json& definition);

}  // namespace zorv
