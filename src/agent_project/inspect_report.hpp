#pragma once
// What `agent inspect` shows of a loaded project without running it: the
// "zorv-agent-inspect/v1" report and its 21-line text form. Side files that
// are missing or malformed give defaults, never a failure; no credential
// value enters the report.
#include <string>
#include <vector>

#include "agent_project/agent_error.hpp"
#include "agent_project/manifest.hpp"

namespace zorv {

Json build_inspect_report(const std::string& root, const ProjectManifest& manifest);

// The text form: 21 lines, each ended by a newline.
std::string inspect_report_text(const ProjectManifest& manifest, const Json& report);

// Every entry name of the folder (lossy UTF-8), byte-sorted; empty when the
// folder cannot be opened.
std::vector<std::string> list_directory_entries(const std::string& path);

}  // namespace zorv
