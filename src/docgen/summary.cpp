// The report of a finished run: every value copied out of the run result
// with paths as text, and the summary repeating the counts.
#include "docgen/run.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Turns a finished docgen run into a flat report that a serializer can take as it stands. Paths
// pass through a text conversion because file names are bytes and need not be valid UTF-8, while
// counts come straight from the run's own summary. Optional paths stay absent when the run has
// none, so a reader can tell "not written" from an empty path.
std::optional<std::string> optional_path_text(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    return lossy_utf8_text(*path);
}

}  // namespace

// Nothing is recounted here: the flat fields and the nested summary both read r.summary, so the
// two sets of numbers agree. A new count has to be added to both.
DocgenCommandResult build_docgen_summary(std::string_view path_argument, const DocgenRunResult& r) {
    DocgenCommandResult report;
    report.command = "docgen";
    report.file = lossy_utf8_text(path_argument);
    report.output_dir = lossy_utf8_text(r.output_dir);
    report.module_doc_path = lossy_utf8_text(r.module_doc_path);
    report.builtin_doc_path = optional_path_text(r.builtin_doc_path);
    report.item_count = r.summary.item_count;
    report.project_symbol_count = r.summary.project_symbol_count;
    report.builtin_symbol_count = r.summary.builtin_symbol_count;
    report.symbol_kind_counts = r.summary.symbol_kind_counts;
    report.languages = r.summary.languages;
    report.project_json_path = lossy_utf8_text(r.project_json_path);
    report.gaps_json_path = lossy_utf8_text(r.gaps_json_path);
    report.capabilities_json_path = lossy_utf8_text(r.capabilities_json_path);
    report.ai_tasks_path = optional_path_text(r.ai_tasks_path);
    report.diagnostics_count = r.summary.diagnostics_count;
    report.undocumented_count = r.summary.undocumented_count;
    report.broken_link_count = r.summary.broken_link_count;
    report.warning_count = r.summary.warning_count;
    report.adapter_health = r.summary.adapter_health;
    report.cache_stats = r.summary.cache_stats;
    report.discovery_limits = r.summary.discovery_limits;
    report.discovery_skip_counts = r.summary.discovery_skip_counts;
    report.link_validation_skip_counts = r.summary.link_validation_skip_counts;
    // The failure list comes from the run itself, not from its summary.
    report.gate_failures = r.gate_failures;
    report.summary = r.summary;
    return report;
}

}  // namespace zorv
