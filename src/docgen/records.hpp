#pragma once
// The records of one documentation run, passed from step to step by value:
// symbols with their docs, examples and gaps, the documented files, the
// whole project, its diagnostics, per-file cache entries and the
// per-language health counters. Fields stand in their JSON key order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace zorv {

class PrettyJsonWriter;
class TextDrain;

enum class DocSymbolKind : uint8_t {
    Module,
    Function,
    Method,
    Class,
    Struct,
    Enum,
    EnumVariant,
    Interface,
    Trait,
    TypeAlias,
    Constant,
    Variable,
    Property,
    Builtin,
    Unknown,
};
// The variant name ("EnumVariant"): JSON, ids and displays.
std::string_view doc_symbol_kind_name(DocSymbolKind kind);
// The snake-case label ("enum_variant"): the summary's kind counts.
std::string_view as_str(DocSymbolKind kind);
// The human label ("enum variant", "symbol" for Unknown): prompts.
std::string_view label(DocSymbolKind kind);

enum class DocVisibility : uint8_t { Public, Private, Protected, Internal, Unknown };
std::string_view doc_visibility_name(DocVisibility visibility);

enum class DocGapKind : uint8_t { MissingSummary, MissingExamples, MissingDocs };
std::string_view doc_gap_kind_name(DocGapKind kind);

enum class DocgenSeverity : uint8_t { Info, Warning, Error };
std::string_view docgen_severity_name(DocgenSeverity severity);

struct DocExample {
    std::optional<std::string> language;
    std::string code;
    bool operator==(const DocExample&) const = default;
};

struct DocComment {
    std::vector<std::string> lines;
    std::optional<std::string> summary;
    bool placeholder = false;
    bool operator==(const DocComment&) const = default;
};

struct DocSymbol {
    std::string id;
    std::string language;
    DocSymbolKind kind = DocSymbolKind::Unknown;
    std::string name;
    std::string qualified_name;
    std::optional<std::string> signature;
    DocVisibility visibility = DocVisibility::Unknown;
    std::string source_path;  // a file-system path: any bytes
    uint64_t line = 0;
    DocComment docs;
    std::vector<DocExample> examples;
    std::vector<DocGapKind> gaps;
    std::optional<std::string> parent;
    bool operator==(const DocSymbol&) const = default;
};

struct DocModule {
    std::string name;
    std::string language;
    std::string path;
    std::vector<std::string> symbols;  // ids, in production order
};

// One documentation task per symbol with gaps.
struct DocgenAiTask {
    std::string id;
    std::string language;
    std::string symbol_id;
    std::string symbol_name;
    DocSymbolKind symbol_kind = DocSymbolKind::Unknown;
    std::optional<std::string> signature;
    std::string source_path;  // a file-system path: any bytes
    uint64_t line = 0;
    std::vector<DocGapKind> missing_sections;
    std::vector<std::string> existing_docs;
    std::vector<std::string> bounded_source_context;
    std::vector<std::string> known_call_sites;
    std::string suggested_ai_prompt;
};
using DocGap = DocgenAiTask;

struct DocgenDiagnostic {
    DocgenSeverity severity = DocgenSeverity::Warning;
    std::string code;
    std::string message;
    std::optional<std::string> path;
    std::optional<uint64_t> line;
};

struct DocProject {
    std::optional<std::string> name;
    std::string root;
    std::vector<std::string> languages;
    std::vector<DocModule> modules;
    std::vector<DocSymbol> symbols;
    std::vector<DocgenAiTask> gaps;
    std::vector<DocgenDiagnostic> diagnostics;
};

struct DocgenCacheEntry {
    std::string schema_version;
    std::string adapter_version;
    std::string language;
    std::string relative_path;
    std::vector<DocSymbol> symbols;
};

struct AdapterHealth {
    uint64_t files_scanned = 0;
    uint64_t symbols_extracted = 0;
    uint64_t doc_blocks_attached = 0;
    uint64_t placeholders_emitted = 0;
};

// JSON forms. A path that is not UTF-8 fails with "path contains invalid
// UTF-8 characters" before anything is appended.
Status<std::string> write_doc_symbol_json(PrettyJsonWriter& w, const DocSymbol& symbol);
// The pretty document of docgen.json, gaps included, no trailing newline.
Result<std::string, std::string> doc_project_to_json(const DocProject& project);
// The same appended to `out`, offered to `drain` between entries; a path
// that is not UTF-8 fails it before anything is appended.
Status<std::string> append_doc_project_json(std::string& out, const DocProject& project, TextDrain* drain);
// The compact document of one cache entry.
Result<std::string, std::string> doc_cache_entry_to_json(const DocgenCacheEntry& entry);
// Reads one cache entry; only white space may follow it. Any fault (bad
// JSON, a repeated key, a missing field, another enum spelling, a short
// array) is an error.
Result<DocgenCacheEntry, std::string> read_doc_cache_entry(std::string_view json);

}  // namespace zorv
