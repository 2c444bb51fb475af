// The report of a finished run: every value copied out of the run result
// with paths as text, and the summary repeating the counts.
#include "docgen/run.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

std::optional<std::string> optional_path_text(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    return lossy_utf8_text(*path);
}

DocgenSummary summary_of(const DocgenRunResult& r) {
    DocgenSummary s;
    s.schema_version = r.schema_version;
    s.item_count = r.item_count;
    s.project_symbol_count = r.project_symbol_count;
    s.builtin_symbol_count = r.builtin_symbol_count;
    s.symbol_kind_counts = r.symbol_kind_counts;
    s.diagnostics_count = r.diagnostics_count;
    s.undocumented_count = r.undocumented_count;
    s.broken_link_count = r.broken_link_count;
    s.warning_count = r.warning_count;
    s.adapter_health = r.adapter_health;
    s.cache_stats = r.cache_stats;
    s.discovery_limits = r.discovery_limits;
    s.discovery_skip_counts = r.discovery_skip_counts;
    s.link_validation_skip_counts = r.link_validation_skip_counts;
    s.gate_failures_count = r.gate_failures.size();
    s.gate_failed = !r.gate_failures.empty();
    s.languages = r.languages;
    return s;
}

}  // namespace

DocgenCommandResult build_docgen_summary(std::string_view path_argument, const DocgenRunResult& r) {
    DocgenCommandResult report;
    report.command = "docgen";
    report.file = lossy_utf8_text(path_argument);
    report.output_dir = lossy_utf8_text(r.output_dir);
    report.module_doc_path = lossy_utf8_text(r.module_doc_path);
    report.builtin_doc_path = optional_path_text(r.builtin_doc_path);
    report.item_count = r.item_count;
    report.project_symbol_count = r.project_symbol_count;
    report.builtin_symbol_count = r.builtin_symbol_count;
    report.symbol_kind_counts = r.symbol_kind_counts;
    report.languages = r.languages;
    report.project_json_path = lossy_utf8_text(r.project_json_path);
    report.gaps_json_path = lossy_utf8_text(r.gaps_json_path);
    report.capabilities_json_path = lossy_utf8_text(r.capabilities_json_path);
    report.ai_tasks_path = optional_path_text(r.ai_tasks_path);
    report.diagnostics_count = r.diagnostics_count;
    report.undocumented_count = r.undocumented_count;
    report.broken_link_count = r.broken_link_count;
    report.warning_count = r.warning_count;
    report.adapter_health = r.adapter_health;
    report.cache_stats = r.cache_stats;
    report.discovery_limits = r.discovery_limits;
    report.discovery_skip_counts = r.discovery_skip_counts;
    report.link_validation_skip_counts = r.link_validation_skip_counts;
    report.gate_failures = r.gate_failures;
    report.summary = summary_of(r);
    return report;
}

}  // namespace zorv
