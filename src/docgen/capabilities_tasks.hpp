#pragma once
// docgen-capabilities.json from the adapter registry and
// docgen-ai-tasks.md from the gap list.
#include <string>
#include <vector>

#include "docgen/records.hpp"
#include "support/result.hpp"

namespace zorv {

Result<std::string, std::string> render_adapter_capabilities();

std::string render_ai_tasks_markdown(const std::vector<DocgenAiTask>& tasks);

}  // namespace zorv
