// The text forms of the record enumerations and the JSON forms of the
// records: keys in field order, absent optionals as null.
#include <array>

#include "docgen/records.hpp"
#include "main/pretty_json_writer.hpp"
#include "main/report_serialization.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Indexed by the enumerator's value, so the order must follow DocSymbolKind: EnumVariant is 6 and
// finds "EnumVariant". The cache reader matches these spellings too, so changing one makes stored
// entries that use it unreadable.
constexpr std::array<std::string_view, 15> kSymbolKindNames = {
    "Module", "Function",  "Method",   "Class",    "Struct",   "Enum",    "EnumVariant", "Interface",
    "Trait",  "TypeAlias", "Constant", "Variable", "Property", "Builtin", "Unknown",
};

// Same order as the enumeration. A list that is too short would still compile and give empty text
// for the last kinds.
constexpr std::array<std::string_view, 15> kSymbolKindLabels = {
    "module", "function",   "method",   "class",    "struct",   "enum",    "enum_variant", "interface",
    "trait",  "type_alias", "constant", "variable", "property", "builtin", "unknown",
};

// Differs from the labels above in three entries: "enum variant" and "type alias" have spaces, and
// Unknown reads "symbol".
constexpr std::array<std::string_view, 15> kSymbolKindWords = {
    "module", "function",   "method",   "class",    "struct",   "enum",    "enum variant", "interface",
    "trait",  "type alias", "constant", "variable", "property", "builtin", "symbol",
};

// In DocVisibility order. The cache reader tries the first 5 values against these names, so a new
// visibility needs its count raised there as well.
constexpr std::array<std::string_view, 5> kVisibilityNames = {"Public", "Private", "Protected", "Internal",
                                                              "Unknown"};

// In DocGapKind order; read_gap in the cache reader counts 3 of them.
constexpr std::array<std::string_view, 3> kGapKindNames = {"MissingSummary", "MissingExamples", "MissingDocs"};

constexpr std::array<std::string_view, 3> kSeverityNames = {"Info", "Warning", "Error"};

// Shared by the project, symbol and cache entry checks, so a refused path gives the same message
// from each.
constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";

// Null stands for an absent value, while a present but empty string gives a real pointer, so the
// two stay distinct. The pointer reaches into the record and lasts only as long as the optional
// keeps its value.
const std::string* optional_text(const std::optional<std::string>& value) { return value ? &*value : nullptr; }

void write_example(PrettyJsonWriter& w, const DocExample& example) {
    w.begin_object();
    w.optional_member("language", optional_text(example.language));
    w.member("code", example.code);
    w.end_object();
}

// The keys must match kCommentFields in the cache reader. Placeholder is a required field there,
// so it is written even when false.
void write_comment(PrettyJsonWriter& w, const DocComment& docs) {
    w.begin_object();
    w.string_array_member("lines", docs.lines);
    w.optional_member("summary", optional_text(docs.summary));
    w.key("placeholder");
    w.boolean(docs.placeholder);
    w.end_object();
}

// One layout serves single symbols, the project document and cache entries. A field added, renamed
// or moved here needs the same change in the reader's kSymbolFields and in the indexes of
// read_symbol. The path is not checked here; callers do that before they start writing.
void write_symbol_fields(PrettyJsonWriter& w, const DocSymbol& s) {
    w.begin_object();
    w.member("id", s.id);
    w.member("language", s.language);
    w.member("kind", doc_symbol_kind_name(s.kind));
    w.member("name", s.name);
    w.member("qualified_name", s.qualified_name);
    w.optional_member("signature", optional_text(s.signature));
    w.member("visibility", doc_visibility_name(s.visibility));
    w.member("source_path", s.source_path);
    w.member("line", s.line);
    w.key("docs");
    write_comment(w, s.docs);
    w.key("examples");
    w.begin_array();
    for (const auto& example : s.examples) {
        w.element();
        write_example(w, example);
    }
    w.end_array();
    w.key("gaps");
    w.begin_array();
    // A symbol lists its gaps by kind name only; the full tasks stand in the project's own gaps
    // array.
    for (DocGapKind gap : s.gaps) {
        w.element();
        w.string(doc_gap_kind_name(gap));
    }
    w.end_array();
    w.optional_member("parent", optional_text(s.parent));
    w.end_object();
}

void write_module(PrettyJsonWriter& w, const DocModule& m) {
    w.begin_object();
    w.member("name", m.name);
    w.member("language", m.language);
    w.member("path", m.path);
    // Symbols are listed by id, so their full records appear only once, in the project's symbols
    // array.
    w.string_array_member("symbols", m.symbols);
    w.end_object();
}

void write_diagnostic(PrettyJsonWriter& w, const DocgenDiagnostic& d) {
    w.begin_object();
    w.member("severity", docgen_severity_name(d.severity));
    w.member("code", d.code);
    w.member("message", d.message);
    w.optional_member("path", optional_text(d.path));
    w.key("line");
    // optional_text serves strings only, so the number is handled by hand; an absent line becomes
    // null rather than 0, which would look like a real value.
    if (d.line) w.integer(*d.line);
    else w.null();
    w.end_object();
}

// Every path of the project is checked first, so nothing half-written
// ever comes out.
bool project_paths_are_utf8(const DocProject& p) {
    if (!is_valid_utf8(p.root)) return false;
    for (const auto& m : p.modules) {
        if (!is_valid_utf8(m.path)) return false;
    }
    for (const auto& s : p.symbols) {
        if (!is_valid_utf8(s.source_path)) return false;
    }
    for (const auto& d : p.diagnostics) {
        // An absent path passes, since it is written as null.
        if (d.path && !is_valid_utf8(*d.path)) return false;
    }
    return true;
}


}  // namespace

// The lookups here have no bounds check, so the value must be a declared enumerator. The cache
// reader keeps to this by casting only indexes below its counts. The returned views point at
// constants and do not expire.
std::string_view doc_symbol_kind_name(DocSymbolKind kind) { return kSymbolKindNames[static_cast<size_t>(kind)]; }
std::string_view as_str(DocSymbolKind kind) { return kSymbolKindLabels[static_cast<size_t>(kind)]; }
std::string_view label(DocSymbolKind kind) { return kSymbolKindWords[static_cast<size_t>(kind)]; }
std::string_view doc_visibility_name(DocVisibility v) { return kVisibilityNames[static_cast<size_t>(v)]; }
std::string_view doc_gap_kind_name(DocGapKind kind) { return kGapKindNames[static_cast<size_t>(kind)]; }
std::string_view docgen_severity_name(DocgenSeverity s) { return kSeverityNames[static_cast<size_t>(s)]; }

Status<std::string> write_doc_symbol_json(PrettyJsonWriter& w, const DocSymbol& symbol) {
    // Checked before the writer is touched, so a refused symbol leaves the caller's document as it
    // was.
    if (!is_valid_utf8(symbol.source_path)) return fail(std::string(kInvalidPath));
    write_symbol_fields(w, symbol);
    return Unit{};
}

Status<std::string> append_doc_project_json(std::string& out, const DocProject& p, TextDrain* drain) {
    // Has to come before the first write: with a drain, text may already have left `out` by the
    // time a bad path is met, and could not be taken back.
    if (!project_paths_are_utf8(p)) return fail(std::string(kInvalidPath));
    PrettyJsonWriter w(out);
    // Attached before the first write. Null, as doc_project_to_json passes, keeps the whole
    // document in `out`.
    w.drain_into(drain);
    w.begin_object();
    w.optional_member("name", optional_text(p.name));
    w.member("root", p.root);
    w.string_array_member("languages", p.languages);
    w.key("modules");
    w.begin_array();
    for (const auto& m : p.modules) {
        w.element();
        write_module(w, m);
    }
    w.end_array();
    w.key("symbols");
    w.begin_array();
    for (const auto& s : p.symbols) {
        w.element();
        write_symbol_fields(w, s);
    }
    w.end_array();
    w.key("gaps");
    // The writer supplies the key and this call the value, both into the same `out`, so it must
    // stay directly between the gaps key and the diagnostics key.
    auto gaps = append_doc_gaps_json(out, p.gaps, 1, drain);
    if (!gaps) return fail(std::move(gaps).error());
    w.key("diagnostics");
    w.begin_array();
    for (const auto& d : p.diagnostics) {
        w.element();
        write_diagnostic(w, d);
    }
    w.end_array();
    w.end_object();
    return Unit{};
}

Result<std::string, std::string> doc_project_to_json(const DocProject& p) {
    // Pretty symbols run to a kilobyte or two; reserving up front spares
    // the copies of a growing buffer, and untouched pages cost nothing.
    std::string out;
    // An estimate, not a limit: 10 symbols and 5 gaps reserve 4096 + 2048 * 15 = 34816 bytes, and
    // a longer document still grows the string.
    out.reserve(4096 + 2048 * (p.symbols.size() + p.gaps.size()));
    if (auto written = append_doc_project_json(out, p, nullptr); !written) return fail(std::move(written).error());
    return out;
}

Result<std::string, std::string> doc_cache_entry_to_json(const DocgenCacheEntry& e) {
    // All symbols are checked before the writer exists, so one bad source path refuses the entry
    // as a whole.
    for (const auto& s : e.symbols) {
        if (!is_valid_utf8(s.source_path)) return fail(std::string(kInvalidPath));
    }
    std::string out;
    PrettyJsonWriter w = PrettyJsonWriter::compact(out);
    w.begin_object();
    // Keys and order follow the reader's kEntryFields, none of which may be left out. An entry
    // without symbols therefore still writes an empty array.
    w.member("schema_version", e.schema_version);
    w.member("adapter_version", e.adapter_version);
    w.member("language", e.language);
    w.member("relative_path", e.relative_path);
    w.key("symbols");
    w.begin_array();
    for (const auto& s : e.symbols) {
        w.element();
        write_symbol_fields(w, s);
    }
    w.end_array();
    w.end_object();
    return out;
}

}  // namespace zorv
