// Reading a cache entry back: simdjson checks and indexes the whole entry
// at once, and each field is read from that index into its record. A
// repeated key, a missing required field, an enum spelling other than the
// variant name, an array form of the wrong length or a value of the wrong
// type makes the whole entry unreadable; unknown keys are passed over.
#include <simdjson.h>

#include <span>

#include "docgen/records.hpp"
#include "lazy_libraries/json_library.hpp"

namespace zorv {

namespace {

using simdjson::dom::element;

// Records nest four levels; a document nested deeper than this, even in a
// value that is only passed over, is refused as the usual JSON readers do.
constexpr size_t kMaxDepth = 128;

// A record's keys in field order and which of them may be left out.
struct FieldInfo {
    std::string_view name;
    bool optional = false;
};

constexpr FieldInfo kEntryFields[] = {
    {"schema_version"}, {"adapter_version"}, {"language"}, {"relative_path"}, {"symbols"},
};
constexpr FieldInfo kSymbolFields[] = {
    {"id"},   {"language"}, {"kind"},     {"name"}, {"qualified_name"}, {"signature", true},  {"visibility"},
    {"source_path"}, {"line"}, {"docs"}, {"examples"}, {"gaps"}, {"parent", true},
};
constexpr FieldInfo kCommentFields[] = {{"lines"}, {"summary", true}, {"placeholder"}};
constexpr FieldInfo kExampleFields[] = {{"language", true}, {"code"}};

bool read_text(element e, std::string& out) {
    std::string_view text;
    if (e.get_string().get(text) != simdjson::SUCCESS) return false;
    out.assign(text);
    return true;
}

bool read_optional_text(element e, std::optional<std::string>& out) {
    if (e.is_null()) {
        out.reset();
        return true;
    }
    return read_text(e, out.emplace());
}

bool read_flag(element e, bool& out) { return e.get_bool().get(out) == simdjson::SUCCESS; }

// A non-negative integer; a fraction or an exponent is not one.
bool read_count(element e, uint64_t& out) {
    if (e.type() == simdjson::dom::element_type::UINT64) return e.get_uint64().get(out) == simdjson::SUCCESS;
    int64_t value = 0;
    if (e.type() != simdjson::dom::element_type::INT64 || e.get_int64().get(value) != simdjson::SUCCESS) return false;
    if (value < 0) return false;
    out = static_cast<uint64_t>(value);
    return true;
}

template <typename Enum>
bool read_variant(element e, size_t count, std::string_view (*name_of)(Enum), Enum& out) {
    std::string_view text;
    if (e.get_string().get(text) != simdjson::SUCCESS) return false;
    for (size_t i = 0; i < count; ++i) {
        if (name_of(static_cast<Enum>(i)) == text) {
            out = static_cast<Enum>(i);
            return true;
        }
    }
    return false;
}

template <typename Item, typename ReadItem>
bool read_list(element e, std::vector<Item>& out, ReadItem&& read_item) {
    simdjson::dom::array items;
    if (e.get_array().get(items) != simdjson::SUCCESS) return false;
    out.clear();
    out.reserve(items.size());
    for (element item : items) {
        if (!read_item(item, out.emplace_back())) return false;
    }
    return true;
}

// Either form of a record: an object with its fields by key, or an array
// of every field in order. `read_field(i, value)` fills field i.
template <typename ReadField>
bool read_record(element e, std::span<const FieldInfo> fields, ReadField&& read_field) {
    simdjson::dom::array items;
    if (e.get_array().get(items) == simdjson::SUCCESS) {
        size_t i = 0;
        for (element item : items) {
            if (i >= fields.size() || !read_field(i, item)) return false;
            ++i;
        }
        return i == fields.size();
    }
    simdjson::dom::object members;
    if (e.get_object().get(members) != simdjson::SUCCESS) return false;
    uint32_t seen = 0;
    for (simdjson::dom::key_value_pair member : members) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name != member.key) continue;
            uint32_t bit = 1u << i;
            if ((seen & bit) != 0 || !read_field(i, member.value)) return false;
            seen |= bit;
            break;
        }
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!fields[i].optional && (seen & (1u << i)) == 0) return false;
    }
    return true;
}

bool read_example(element e, DocExample& x) {
    return read_record(e, kExampleFields, [&](size_t i, element v) {
        return i == 0 ? read_optional_text(v, x.language) : read_text(v, x.code);
    });
}

bool read_comment(element e, DocComment& c) {
    return read_record(e, kCommentFields, [&](size_t i, element v) {
        switch (i) {
            case 0: return read_list(v, c.lines, read_text);
            case 1: return read_optional_text(v, c.summary);
            default: return read_flag(v, c.placeholder);
        }
    });
}

bool read_gap(element e, DocGapKind& gap) { return read_variant(e, 3, doc_gap_kind_name, gap); }

bool read_symbol(element e, DocSymbol& s) {
    return read_record(e, kSymbolFields, [&](size_t i, element v) {
        switch (i) {
            case 0: return read_text(v, s.id);
            case 1: return read_text(v, s.language);
            case 2: return read_variant(v, 15, doc_symbol_kind_name, s.kind);
            case 3: return read_text(v, s.name);
            case 4: return read_text(v, s.qualified_name);
            case 5: return read_optional_text(v, s.signature);
            case 6: return read_variant(v, 5, doc_visibility_name, s.visibility);
            case 7: return read_text(v, s.source_path);
            case 8: return read_count(v, s.line);
            case 9: return read_comment(v, s.docs);
            case 10: return read_list(v, s.examples, read_example);
            case 11: return read_list(v, s.gaps, read_gap);
            default: return read_optional_text(v, s.parent);
        }
    });
}

bool read_entry(element e, DocgenCacheEntry& entry) {
    return read_record(e, kEntryFields, [&](size_t i, element v) {
        switch (i) {
            case 0: return read_text(v, entry.schema_version);
            case 1: return read_text(v, entry.adapter_version);
            case 2: return read_text(v, entry.language);
            case 3: return read_text(v, entry.relative_path);
            default: return read_list(v, entry.symbols, read_symbol);
        }
    });
}

// One parser per thread keeps its buffers from entry to entry.
simdjson::dom::parser& entry_parser() {
    thread_local simdjson::dom::parser parser = [] {
        simdjson::dom::parser made;
        // Refused room only means the first parse asks again, at the default depth.
        [[maybe_unused]] simdjson::error_code refused = made.allocate(1 << 16, kMaxDepth);
        return made;
    }();
    return parser;
}

}  // namespace

Result<DocgenCacheEntry, std::string> simdjson_read_doc_cache_entry(std::string_view json) {
    DocgenCacheEntry entry;
    element root;
    if (entry_parser().parse(json.data(), json.size()).get(root) != simdjson::SUCCESS || !read_entry(root, entry)) {
        return fail(std::string("unreadable docgen cache entry"));
    }
    return entry;
}

}  // namespace zorv
