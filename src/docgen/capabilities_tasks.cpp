// Adapter capabilities report and AI task list (bodies still to come).
#include "docgen/capabilities_tasks.hpp"

namespace zorv {

Result<std::string, std::string> render_adapter_capabilities() { return std::string("{}"); }

std::string render_ai_tasks_markdown(const std::vector<DocgenAiTask>&) { return {}; }

}  // namespace zorv
