// The text forms of the record enumerations and the JSON forms of the
// records: keys in field order, absent optionals as null.
#include <array>

#include <nlohmann/json.hpp>

#include "docgen/records.hpp"
#include "main/pretty_json_writer.hpp"
#include "main/report_serialization.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

constexpr std::array<std::string_view, 15> kSymbolKindNames = {
    "Module", "Function",  "Method",   "Class",    "Struct",   "Enum",    "EnumVariant", "Interface",
    "Trait",  "TypeAlias", "Constant", "Variable", "Property", "Builtin", "Unknown",
};

constexpr std::array<std::string_view, 15> kSymbolKindLabels = {
    "module", "function",   "method",   "class",    "struct",   "enum",    "enum_variant", "interface",
    "trait",  "type_alias", "constant", "variable", "property", "builtin", "unknown",
};

constexpr std::array<std::string_view, 15> kSymbolKindWords = {
    "module", "function",   "method",   "class",    "struct",   "enum",    "enum variant", "interface",
    "trait",  "type alias", "constant", "variable", "property", "builtin", "symbol",
};

constexpr std::array<std::string_view, 5> kVisibilityNames = {"Public", "Private", "Protected", "Internal",
                                                              "Unknown"};

constexpr std::array<std::string_view, 3> kGapKindNames = {"MissingSummary", "MissingExamples", "MissingDocs"};

constexpr std::array<std::string_view, 3> kSeverityNames = {"Info", "Warning", "Error"};

constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";

const std::string* optional_text(const std::optional<std::string>& value) { return value ? &*value : nullptr; }

void write_example(PrettyJsonWriter& w, const DocExample& example) {
    w.begin_object();
    w.optional_member("language", optional_text(example.language));
    w.member("code", example.code);
    w.end_object();
}

void write_comment(PrettyJsonWriter& w, const DocComment& docs) {
    w.begin_object();
    w.string_array_member("lines", docs.lines);
    w.optional_member("summary", optional_text(docs.summary));
    w.key("placeholder");
    w.boolean(docs.placeholder);
    w.end_object();
}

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
        if (d.path && !is_valid_utf8(*d.path)) return false;
    }
    return true;
}

// Reading keeps every member as written, so a repeated key is seen; the
// typed decoders below then refuse whatever the record forms do not allow.
struct JsonNode {
    enum class Kind : uint8_t { Null, Bool, Unsigned, Other, String, Array, Object };
    Kind kind = Kind::Null;
    bool flag = false;
    uint64_t number = 0;
    std::string text;
    std::vector<JsonNode> items;
    std::vector<std::pair<std::string, JsonNode>> members;
};

class NodeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    JsonNode root;

    bool null() override { return add(JsonNode{}); }
    bool boolean(bool value) override {
        JsonNode n;
        n.kind = JsonNode::Kind::Bool;
        n.flag = value;
        return add(std::move(n));
    }
    bool number_integer(number_integer_t value) override {
        JsonNode n;
        n.kind = value < 0 ? JsonNode::Kind::Other : JsonNode::Kind::Unsigned;
        n.number = value < 0 ? 0 : static_cast<uint64_t>(value);
        return add(std::move(n));
    }
    bool number_unsigned(number_unsigned_t value) override {
        JsonNode n;
        n.kind = JsonNode::Kind::Unsigned;
        n.number = value;
        return add(std::move(n));
    }
    bool number_float(number_float_t, const string_t&) override {
        JsonNode n;
        n.kind = JsonNode::Kind::Other;
        return add(std::move(n));
    }
    bool string(string_t& value) override {
        JsonNode n;
        n.kind = JsonNode::Kind::String;
        n.text = std::move(value);
        return add(std::move(n));
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(JsonNode::Kind::Object); }
    bool key(string_t& value) override {
        pending_keys_.push_back(std::move(value));
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JsonNode::Kind::Array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    std::vector<JsonNode> open_;
    std::vector<std::string> pending_keys_;

    // Records nest a few levels; a deeper entry is refused before its tree
    // could exhaust the stack when dropped.
    static constexpr size_t kMaxDepth = 64;

    bool open(JsonNode::Kind kind) {
        if (open_.size() >= kMaxDepth) return false;
        JsonNode n;
        n.kind = kind;
        open_.push_back(std::move(n));
        return true;
    }
    bool close() {
        JsonNode done = std::move(open_.back());
        open_.pop_back();
        return add(std::move(done));
    }
    bool add(JsonNode node) {
        if (open_.empty()) {
            root = std::move(node);
            return true;
        }
        JsonNode& parent = open_.back();
        if (parent.kind == JsonNode::Kind::Array) {
            parent.items.push_back(std::move(node));
        } else {
            parent.members.emplace_back(std::move(pending_keys_.back()), std::move(node));
            pending_keys_.pop_back();
        }
        return true;
    }
};

using Decoded = Status<std::string>;

Decoded bad(std::string what) { return fail("unreadable " + std::move(what)); }

// The fields of a record, from an object by name or an array by position.
class FieldSource {
public:
    static Result<FieldSource, std::string> of(const JsonNode& node, std::span<const std::string_view> names,
                                               std::string_view record) {
        FieldSource source;
        source.values_.assign(names.size(), nullptr);
        if (node.kind == JsonNode::Kind::Array) {
            if (node.items.size() != names.size()) return fail("wrong field count in " + std::string(record));
            for (size_t i = 0; i < names.size(); ++i) source.values_[i] = &node.items[i];
            return source;
        }
        if (node.kind != JsonNode::Kind::Object) return fail(std::string(record) + " is not a record");
        for (const auto& [key, value] : node.members) {
            auto found = std::find(names.begin(), names.end(), key);
            if (found == names.end()) continue;
            const JsonNode*& slot = source.values_[static_cast<size_t>(found - names.begin())];
            if (slot != nullptr) return fail("repeated key '" + key + "' in " + std::string(record));
            slot = &value;
        }
        return source;
    }
    // Nothing for a field that is missing.
    const JsonNode* at(size_t index) const { return values_[index]; }

private:
    std::vector<const JsonNode*> values_;
};

Decoded read_text(const JsonNode* node, std::string& out) {
    if (node == nullptr || node->kind != JsonNode::Kind::String) return bad("text");
    out = node->text;
    return Unit{};
}

Decoded read_optional_text(const JsonNode* node, std::optional<std::string>& out) {
    if (node == nullptr || node->kind == JsonNode::Kind::Null) {
        out.reset();
        return Unit{};
    }
    if (node->kind != JsonNode::Kind::String) return bad("optional text");
    out = node->text;
    return Unit{};
}

Decoded read_flag(const JsonNode* node, bool& out) {
    if (node == nullptr || node->kind != JsonNode::Kind::Bool) return bad("flag");
    out = node->flag;
    return Unit{};
}

Decoded read_count(const JsonNode* node, uint64_t& out) {
    if (node == nullptr || node->kind != JsonNode::Kind::Unsigned) return bad("line");
    out = node->number;
    return Unit{};
}

template <typename Item, typename ReadItem>
Decoded read_list(const JsonNode* node, std::vector<Item>& out, ReadItem read_item) {
    if (node == nullptr || node->kind != JsonNode::Kind::Array) return bad("list");
    out.clear();
    out.reserve(node->items.size());
    for (const auto& item : node->items) {
        Item value{};
        if (auto read = read_item(&item, value); !read) return read;
        out.push_back(std::move(value));
    }
    return Unit{};
}

template <typename Enum, size_t N>
Decoded read_variant(const JsonNode* node, const std::array<std::string_view, N>& names, Enum& out) {
    if (node == nullptr || node->kind != JsonNode::Kind::String) return bad("variant");
    auto found = std::find(names.begin(), names.end(), node->text);
    if (found == names.end()) return bad("variant '" + node->text + "'");
    out = static_cast<Enum>(found - names.begin());
    return Unit{};
}

#define ZORV_READ(expr)                     \
    if (auto read_ = (expr); !read_) return read_

constexpr std::array<std::string_view, 2> kExampleFields = {"language", "code"};
constexpr std::array<std::string_view, 3> kCommentFields = {"lines", "summary", "placeholder"};
constexpr std::array<std::string_view, 13> kSymbolFields = {
    "id",   "language",    "kind", "name",     "qualified_name", "signature", "visibility",
    "source_path", "line", "docs", "examples", "gaps",           "parent",
};
constexpr std::array<std::string_view, 5> kEntryFields = {"schema_version", "adapter_version", "language",
                                                          "relative_path", "symbols"};

Decoded read_example(const JsonNode* node, DocExample& out) {
    if (node == nullptr) return bad("example");
    auto fields = FieldSource::of(*node, kExampleFields, "example");
    if (!fields) return fail(std::move(fields).error());
    ZORV_READ(read_optional_text(fields->at(0), out.language));
    ZORV_READ(read_text(fields->at(1), out.code));
    return Unit{};
}

Decoded read_comment(const JsonNode* node, DocComment& out) {
    if (node == nullptr) return bad("docs");
    auto fields = FieldSource::of(*node, kCommentFields, "docs");
    if (!fields) return fail(std::move(fields).error());
    ZORV_READ(read_list(fields->at(0), out.lines, read_text));
    ZORV_READ(read_optional_text(fields->at(1), out.summary));
    ZORV_READ(read_flag(fields->at(2), out.placeholder));
    return Unit{};
}

Decoded read_gap_kind(const JsonNode* node, DocGapKind& out) { return read_variant(node, kGapKindNames, out); }

Decoded read_symbol(const JsonNode* node, DocSymbol& out) {
    if (node == nullptr) return bad("symbol");
    auto fields = FieldSource::of(*node, kSymbolFields, "symbol");
    if (!fields) return fail(std::move(fields).error());
    ZORV_READ(read_text(fields->at(0), out.id));
    ZORV_READ(read_text(fields->at(1), out.language));
    ZORV_READ(read_variant(fields->at(2), kSymbolKindNames, out.kind));
    ZORV_READ(read_text(fields->at(3), out.name));
    ZORV_READ(read_text(fields->at(4), out.qualified_name));
    ZORV_READ(read_optional_text(fields->at(5), out.signature));
    ZORV_READ(read_variant(fields->at(6), kVisibilityNames, out.visibility));
    ZORV_READ(read_text(fields->at(7), out.source_path));
    ZORV_READ(read_count(fields->at(8), out.line));
    ZORV_READ(read_comment(fields->at(9), out.docs));
    ZORV_READ(read_list(fields->at(10), out.examples, read_example));
    ZORV_READ(read_list(fields->at(11), out.gaps, read_gap_kind));
    ZORV_READ(read_optional_text(fields->at(12), out.parent));
    return Unit{};
}

Result<DocgenCacheEntry, std::string> read_cache_entry_text(std::string_view json) {
    NodeBuilder builder;
    bool parsed = nlohmann::json::sax_parse(json.begin(), json.end(), &builder, nlohmann::json::input_format_t::json,
                                            true, false);
    if (!parsed) return fail(std::string("cache entry is not one JSON document"));
    auto fields = FieldSource::of(builder.root, kEntryFields, "cache entry");
    if (!fields) return fail(std::move(fields).error());
    DocgenCacheEntry entry;
    if (auto r = read_text(fields->at(0), entry.schema_version); !r) return fail(std::move(r).error());
    if (auto r = read_text(fields->at(1), entry.adapter_version); !r) return fail(std::move(r).error());
    if (auto r = read_text(fields->at(2), entry.language); !r) return fail(std::move(r).error());
    if (auto r = read_text(fields->at(3), entry.relative_path); !r) return fail(std::move(r).error());
    if (auto r = read_list(fields->at(4), entry.symbols, read_symbol); !r) return fail(std::move(r).error());
    return entry;
}

#undef ZORV_READ

}  // namespace

std::string_view doc_symbol_kind_name(DocSymbolKind kind) { return kSymbolKindNames[static_cast<size_t>(kind)]; }
std::string_view as_str(DocSymbolKind kind) { return kSymbolKindLabels[static_cast<size_t>(kind)]; }
std::string_view label(DocSymbolKind kind) { return kSymbolKindWords[static_cast<size_t>(kind)]; }
std::string_view doc_visibility_name(DocVisibility v) { return kVisibilityNames[static_cast<size_t>(v)]; }
std::string_view doc_gap_kind_name(DocGapKind kind) { return kGapKindNames[static_cast<size_t>(kind)]; }
std::string_view docgen_severity_name(DocgenSeverity s) { return kSeverityNames[static_cast<size_t>(s)]; }

Status<std::string> write_doc_symbol_json(PrettyJsonWriter& w, const DocSymbol& symbol) {
    if (!is_valid_utf8(symbol.source_path)) return fail(std::string(kInvalidPath));
    write_symbol_fields(w, symbol);
    return Unit{};
}

Result<std::string, std::string> doc_project_to_json(const DocProject& p) {
    if (!project_paths_are_utf8(p)) return fail(std::string(kInvalidPath));
    // Pretty symbols run to a kilobyte or two; reserving up front spares
    // the copies of a growing buffer, and untouched pages cost nothing.
    std::string out;
    out.reserve(4096 + 2048 * (p.symbols.size() + p.gaps.size()));
    PrettyJsonWriter w(out);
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
    auto gaps = append_doc_gaps_json(out, p.gaps, 1);
    if (!gaps) return fail(std::move(gaps).error());
    w.key("diagnostics");
    w.begin_array();
    for (const auto& d : p.diagnostics) {
        w.element();
        write_diagnostic(w, d);
    }
    w.end_array();
    w.end_object();
    return out;
}

Result<std::string, std::string> doc_cache_entry_to_json(const DocgenCacheEntry& e) {
    for (const auto& s : e.symbols) {
        if (!is_valid_utf8(s.source_path)) return fail(std::string(kInvalidPath));
    }
    std::string out;
    PrettyJsonWriter w = PrettyJsonWriter::compact(out);
    w.begin_object();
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

Result<DocgenCacheEntry, std::string> read_doc_cache_entry(std::string_view json) {
    return read_cache_entry_text(json);
}

}  // namespace zorv
