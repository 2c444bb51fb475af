#pragma once
// The docgen run: from the parsed arguments to the written outputs and the
// values the runner prints.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docgen/discovery.hpp"
#include "docgen/options.hpp"
#include "docgen/output_file.hpp"
#include "docgen/records.hpp"
#include "main/report_serialization.hpp"
#include "support/result.hpp"

namespace zorv {

struct DocgenRunResult {
    DocProject project;
    std::string output_dir;
    std::string module_doc_path;
    std::string project_json_path;
    std::string gaps_json_path;
    std::string capabilities_json_path;
    std::optional<std::string> builtin_doc_path;
    std::optional<std::string> ai_tasks_path;
    std::vector<std::string> gate_failures;
    // The counts as the report's summary gives them, gate fields included.
    DocgenSummary summary;
};

Result<DocgenRunResult, std::string> run_docgen(const DocgenArgs& args, const LinkValidationOptions& links,
                                                bool parser_assisted);

// "zorv-parser-assisted" for a Zorv file with the switch on, else "regex-only".
std::string_view extraction_mode(std::string_view language, bool parser_assisted);

// The report of a finished run, ready for docgen_command_result_to_json.
DocgenCommandResult build_docgen_summary(std::string_view path_argument, const DocgenRunResult& run);

}  // namespace zorv
