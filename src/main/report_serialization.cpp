// The docgen result, the gap list and the golden-path stage result in the
// pretty report layout, member by member in record order.
#include "main/report_serialization.hpp"

#include <array>

#include "main/pretty_json_writer.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Turns three kinds of report records into pretty JSON text by walking each record once and
// handing its members to a PrettyJsonWriter that appends to a string. The docgen result and its
// nested summary share the helpers for count maps, adapter health and cache statistics, so both
// places have the same shape. Gap lists and stage results each have an append form that takes a
// nesting level for embedding, and a whole-document form that calls it at level 0. Only the gap
// list can fail, and it does so before it writes anything.
constexpr std::array<std::string_view, 3> kStageStatusNames = {"passed", "failed", "blocked"};

// Borrows the text instead of copying it, so the pointer is good only while the record lives and
// its optional is not reassigned. An absent value becomes null, while a present but empty string
// still gives a valid pointer.
const std::string* optional_text(const std::optional<std::string>& value) {
    return value ? &*value : nullptr;
}

// Writes key and object together, so it must be called while an object is open. The map's order
// makes the output the same for equal counts, and an empty map still gets its key with an object
// that has no members.
void write_count_map(PrettyJsonWriter& w, std::string_view name, const CountMap& counts) {
    w.key(name);
    w.begin_object();
    for (const auto& [key, count] : counts) w.member(key, count);
    w.end_object();
}

void write_adapter_health(PrettyJsonWriter& w, const std::map<std::string, AdapterHealth>& health) {
    w.key("adapter_health");
    w.begin_object();
    for (const auto& [language, entry] : health) {
        w.key(language);
        w.begin_object();
        w.member("files_scanned", entry.files_scanned);
        w.member("symbols_extracted", entry.symbols_extracted);
        w.member("doc_blocks_attached", entry.doc_blocks_attached);
        w.member("placeholders_emitted", entry.placeholders_emitted);
        w.end_object();
    }
    w.end_object();
}

void write_cache_stats(PrettyJsonWriter& w, const DocgenCacheStats& stats) {
    w.key("cache_stats");
    w.begin_object();
    w.member("hits", stats.hits);
    w.member("misses", stats.misses);
    w.end_object();
}

void write_summary(PrettyJsonWriter& w, const DocgenSummary& s) {
    w.key("summary");
    w.begin_object();
    w.member("schema_version", s.schema_version);
    w.member("item_count", s.item_count);
    w.member("project_symbol_count", s.project_symbol_count);
    w.member("builtin_symbol_count", s.builtin_symbol_count);
    write_count_map(w, "symbol_kind_counts", s.symbol_kind_counts);
    w.member("diagnostics_count", s.diagnostics_count);
    w.member("undocumented_count", s.undocumented_count);
    w.member("broken_link_count", s.broken_link_count);
    w.member("warning_count", s.warning_count);
    write_adapter_health(w, s.adapter_health);
    write_cache_stats(w, s.cache_stats);
    write_count_map(w, "discovery_limits", s.discovery_limits);
    write_count_map(w, "discovery_skip_counts", s.discovery_skip_counts);
    write_count_map(w, "link_validation_skip_counts", s.link_validation_skip_counts);
    w.member("gate_failures_count", s.gate_failures_count);
    w.key("gate_failed");
    w.boolean(s.gate_failed);
    w.string_array_member("languages", s.languages);
    w.end_object();
}

// Writes a bare object without a key, so the caller has to announce it with element() inside an
// open array first.
void write_gap(PrettyJsonWriter& w, const DocGap& gap) {
    w.begin_object();
    w.member("id", gap.id);
    w.member("language", gap.language);
    w.member("symbol_id", gap.symbol_id);
    w.member("symbol_name", gap.symbol_name);
    w.member("symbol_kind", doc_symbol_kind_name(gap.symbol_kind));
    w.optional_member("signature", optional_text(gap.signature));
    w.member("source_path", gap.source_path);
    w.member("line", gap.line);
    w.key("missing_sections");
    w.begin_array();
    for (DocGapKind kind : gap.missing_sections) {
        // Array items are announced with element(), where object members use key(); the call is
        // repeated for each item.
        w.element();
        w.string(doc_gap_kind_name(kind));
    }
    w.end_array();
    w.string_array_member("existing_docs", gap.existing_docs);
    w.string_array_member("bounded_source_context", gap.bounded_source_context);
    w.string_array_member("known_call_sites", gap.known_call_sites);
    w.member("suggested_ai_prompt", gap.suggested_ai_prompt);
    w.end_object();
}

}  // namespace

std::string_view golden_path_stage_status_name(GoldenPathStageStatus status) {
    // The enumerator's value is the index: Passed is 0 and gives "passed", Blocked is 2 and gives
    // "blocked". The enum and the name table must therefore keep the same order and length, and
    // status must be one of the three enumerators.
    return kStageStatusNames[static_cast<size_t>(status)];
}

std::string docgen_command_result_to_json(const DocgenCommandResult& r) {
    std::string out;
    out.reserve(128);
    PrettyJsonWriter w(out);
    w.begin_object();
    w.member("command", r.command);
    w.member("file", r.file);
    w.member("output_dir", r.output_dir);
    w.member("module_doc_path", r.module_doc_path);
    w.optional_member("builtin_doc_path", optional_text(r.builtin_doc_path));
    w.member("item_count", r.item_count);
    w.member("project_symbol_count", r.project_symbol_count);
    w.member("builtin_symbol_count", r.builtin_symbol_count);
    write_count_map(w, "symbol_kind_counts", r.symbol_kind_counts);
    w.string_array_member("languages", r.languages);
    w.member("project_json_path", r.project_json_path);
    w.member("gaps_json_path", r.gaps_json_path);
    w.member("capabilities_json_path", r.capabilities_json_path);
    w.optional_member("ai_tasks_path", optional_text(r.ai_tasks_path));
    w.member("diagnostics_count", r.diagnostics_count);
    w.member("undocumented_count", r.undocumented_count);
    w.member("broken_link_count", r.broken_link_count);
    w.member("warning_count", r.warning_count);
    write_adapter_health(w, r.adapter_health);
    write_cache_stats(w, r.cache_stats);
    write_count_map(w, "discovery_limits", r.discovery_limits);
    write_count_map(w, "discovery_skip_counts", r.discovery_skip_counts);
    write_count_map(w, "link_validation_skip_counts", r.link_validation_skip_counts);
    w.string_array_member("gate_failures", r.gate_failures);
    // The summary is written from its own fields, not derived from the members above, so whoever
    // fills the record has to keep the repeated counts in agreement.
    write_summary(w, r.summary);
    w.end_object();
    return out;
}

Status<std::string> append_doc_gaps_json(std::string& out, const std::vector<DocGap>& gaps, int level,
                                         TextDrain* drain) {
    // Checked before anything is written, so a failure leaves `out` as it was.
    for (const auto& gap : gaps) {
        // The first bad source_path fails the whole list, including the valid gaps before it.
        if (!is_valid_utf8(gap.source_path)) return fail(std::string("path contains invalid UTF-8 characters"));
    }
    PrettyJsonWriter w(out, level);
    w.drain_into(drain);
    w.begin_array();
    for (const auto& gap : gaps) {
        w.element();
        write_gap(w, gap);
    }
    w.end_array();
    // Success carries no value, since the text is already in `out`.
    return Unit{};
}

Result<std::string, std::string> doc_gaps_to_json(const std::vector<DocGap>& gaps) {
    // A gap runs to a kilobyte or so; untouched reserved pages cost nothing.
    std::string out;
    // For 10 gaps this reserves 128 + 15360 = 15488 bytes. It is only an estimate; longer gaps
    // make the string grow as usual.
    out.reserve(128 + 1536 * gaps.size());
    auto written = append_doc_gaps_json(out, gaps, 0);
    if (!written) return fail(std::move(written).error());
    return out;
}

void append_golden_path_stage_json(std::string& out, const GoldenPathStageResult& s, int level) {
    PrettyJsonWriter w(out, level);
    w.begin_object();
    w.member("id", s.id);
    w.member("status", golden_path_stage_status_name(s.status));
    w.member("evidence", s.evidence);
    w.optional_member("command", optional_text(s.command));
    w.optional_member("working_directory", optional_text(s.working_directory));
    w.key("duration_ms");
    w.integer(s.duration_ms);
    w.key("exit_code");
    // Presence is tested, not the value, so an exit code of 0 is written as 0 and only a missing
    // one becomes null. The key is written in both cases.
    if (s.exit_code) w.integer(static_cast<int64_t>(*s.exit_code));
    else w.null();
    w.key("timed_out");
    w.boolean(s.timed_out);
    w.optional_member("reason", optional_text(s.reason));
    w.string_array_member("artifacts", s.artifacts);
    w.end_object();
}

std::string golden_path_stage_to_json(const GoldenPathStageResult& stage) {
    std::string out;
    out.reserve(128);
    append_golden_path_stage_json(out, stage, 0);
    return out;
}

}  // namespace zorv
