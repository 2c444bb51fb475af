// Reading a cache entry back, decoded straight from the parser's events:
// no tree is built, each value lands in its record field as it is read.
// A repeated key, a missing required field, an enum spelling other than
// the variant name, an array form of the wrong length or a value of the
// wrong type makes the whole entry unreadable.
#include <nlohmann/json.hpp>

#include "docgen/records.hpp"

namespace zorv {

namespace {

enum class FieldType : uint8_t {
    Text,
    OptionalText,
    Flag,
    Count,
    Kind,
    Visibility,
    Gap,
    Comment,
    Example,
    Symbol,
    TextList,
    GapList,
    ExampleList,
    SymbolList,
};

struct FieldInfo {
    std::string_view name;
    FieldType type;
};

constexpr FieldInfo kEntryFields[] = {
    {"schema_version", FieldType::Text}, {"adapter_version", FieldType::Text}, {"language", FieldType::Text},
    {"relative_path", FieldType::Text},  {"symbols", FieldType::SymbolList},
};
constexpr FieldInfo kSymbolFields[] = {
    {"id", FieldType::Text},
    {"language", FieldType::Text},
    {"kind", FieldType::Kind},
    {"name", FieldType::Text},
    {"qualified_name", FieldType::Text},
    {"signature", FieldType::OptionalText},
    {"visibility", FieldType::Visibility},
    {"source_path", FieldType::Text},
    {"line", FieldType::Count},
    {"docs", FieldType::Comment},
    {"examples", FieldType::ExampleList},
    {"gaps", FieldType::GapList},
    {"parent", FieldType::OptionalText},
};
constexpr FieldInfo kCommentFields[] = {
    {"lines", FieldType::TextList}, {"summary", FieldType::OptionalText}, {"placeholder", FieldType::Flag}};
constexpr FieldInfo kExampleFields[] = {{"language", FieldType::OptionalText}, {"code", FieldType::Text}};

// What an open container decodes into.
enum class FrameKind : uint8_t { Entry, Symbol, Comment, Example, TextList, GapList, ExampleList, SymbolList, Skip };

struct Frame {
    FrameKind kind;
    void* target;
    bool array_form = false;
    int field = -1;          // object form: the field of the last key, -1 for an unknown one
    uint32_t seen = 0;       // object form: the fields given so far
    size_t position = 0;     // array form: the fields given so far
    uint32_t skip_depth = 0;  // Skip: containers open inside the skipped value
};

std::span<const FieldInfo> fields_of(FrameKind kind) {
    switch (kind) {
        case FrameKind::Entry: return kEntryFields;
        case FrameKind::Symbol: return kSymbolFields;
        case FrameKind::Comment: return kCommentFields;
        case FrameKind::Example: return kExampleFields;
        default: return {};
    }
}

bool is_record(FrameKind kind) { return kind <= FrameKind::Example; }

// The address of field `i` of the record a frame decodes.
void* field_address(const Frame& f, int i) {
    switch (f.kind) {
        case FrameKind::Entry: {
            auto* e = static_cast<DocgenCacheEntry*>(f.target);
            void* fields[] = {&e->schema_version, &e->adapter_version, &e->language, &e->relative_path, &e->symbols};
            return fields[i];
        }
        case FrameKind::Symbol: {
            auto* s = static_cast<DocSymbol*>(f.target);
            void* fields[] = {&s->id,        &s->language,    &s->kind, &s->name, &s->qualified_name,
                              &s->signature, &s->visibility, &s->source_path,     &s->line,
                              &s->docs,      &s->examples,    &s->gaps, &s->parent};
            return fields[i];
        }
        case FrameKind::Comment: {
            auto* c = static_cast<DocComment*>(f.target);
            void* fields[] = {&c->lines, &c->summary, &c->placeholder};
            return fields[i];
        }
        case FrameKind::Example: {
            auto* x = static_cast<DocExample*>(f.target);
            void* fields[] = {&x->language, &x->code};
            return fields[i];
        }
        default: return nullptr;
    }
}

template <typename Enum>
bool variant_named(std::string_view text, size_t count, std::string_view (*name_of)(Enum), Enum& out) {
    for (size_t i = 0; i < count; ++i) {
        if (name_of(static_cast<Enum>(i)) == text) {
            out = static_cast<Enum>(i);
            return true;
        }
    }
    return false;
}

// One scalar JSON value, as the parser reports it.
struct Scalar {
    enum class Kind : uint8_t { Null, Bool, Unsigned, Other, String } kind;
    bool flag = false;
    uint64_t number = 0;
    std::string* text = nullptr;
};

// Records nest four levels; a document nested deeper than this, even in a
// value that is only skipped, is refused as the usual JSON readers do.
constexpr size_t kMaxDepth = 128;

class EntryDecoder : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit EntryDecoder(DocgenCacheEntry& entry) : entry_(entry) {}

    bool null() override { return scalar({Scalar::Kind::Null}); }
    bool boolean(bool value) override { return scalar({Scalar::Kind::Bool, value}); }
    bool number_integer(number_integer_t value) override {
        if (value < 0) return scalar({Scalar::Kind::Other});
        return scalar({Scalar::Kind::Unsigned, false, static_cast<uint64_t>(value)});
    }
    bool number_unsigned(number_unsigned_t value) override {
        return scalar({Scalar::Kind::Unsigned, false, value});
    }
    bool number_float(number_float_t, const string_t&) override { return scalar({Scalar::Kind::Other}); }
    bool string(string_t& value) override { return scalar({Scalar::Kind::String, false, 0, &value}); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }
    bool key(string_t& name) override;
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    bool complete() const { return done_; }

private:
    DocgenCacheEntry& entry_;
    std::vector<Frame> frames_;
    bool done_ = false;

    // The type and address of the slot the next value fills; false when
    // the value has no place (an array form that is too long). A value
    // under an unknown key has type nullopt and is skipped.
    bool next_slot(std::optional<FieldType>& type, void*& address);
    bool store(FieldType type, void* address, const Scalar& value);
    bool push(FrameKind kind, void* target, bool array_form);
    bool scalar(const Scalar& value);
    bool open(bool array);
    bool close();
};

bool EntryDecoder::key(string_t& name) {
    Frame& f = frames_.back();
    if (f.kind == FrameKind::Skip) return true;
    f.field = -1;
    auto fields = fields_of(f.kind);
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != name) continue;
        uint32_t bit = 1u << i;
        if (f.seen & bit) return false;
        f.seen |= bit;
        f.field = static_cast<int>(i);
        break;
    }
    return true;
}

bool EntryDecoder::next_slot(std::optional<FieldType>& type, void*& address) {
    Frame& f = frames_.back();
    switch (f.kind) {
        case FrameKind::TextList: {
            auto* list = static_cast<std::vector<std::string>*>(f.target);
            type = FieldType::Text;
            address = &list->emplace_back();
            return true;
        }
        case FrameKind::GapList: {
            auto* list = static_cast<std::vector<DocGapKind>*>(f.target);
            type = FieldType::Gap;
            address = &list->emplace_back();
            return true;
        }
        case FrameKind::ExampleList: {
            auto* list = static_cast<std::vector<DocExample>*>(f.target);
            type = FieldType::Example;
            address = &list->emplace_back();
            return true;
        }
        case FrameKind::SymbolList: {
            auto* list = static_cast<std::vector<DocSymbol>*>(f.target);
            type = FieldType::Symbol;
            address = &list->emplace_back();
            return true;
        }
        default: break;
    }
    auto fields = fields_of(f.kind);
    int index;
    if (f.array_form) {
        if (f.position >= fields.size()) return false;
        index = static_cast<int>(f.position++);
    } else {
        index = f.field;
        f.field = -1;
        if (index < 0) {
            type.reset();
            return true;
        }
    }
    type = fields[static_cast<size_t>(index)].type;
    address = field_address(f, index);
    return true;
}

bool EntryDecoder::store(FieldType type, void* address, const Scalar& value) {
    using K = Scalar::Kind;
    switch (type) {
        case FieldType::Text:
            if (value.kind != K::String) return false;
            *static_cast<std::string*>(address) = std::move(*value.text);
            return true;
        case FieldType::OptionalText: {
            auto* slot = static_cast<std::optional<std::string>*>(address);
            if (value.kind == K::Null) slot->reset();
            else if (value.kind == K::String) *slot = std::move(*value.text);
            else return false;
            return true;
        }
        case FieldType::Flag:
            if (value.kind != K::Bool) return false;
            *static_cast<bool*>(address) = value.flag;
            return true;
        case FieldType::Count:
            if (value.kind != K::Unsigned) return false;
            *static_cast<uint64_t*>(address) = value.number;
            return true;
        case FieldType::Kind:
            return value.kind == K::String &&
                   variant_named(*value.text, 15, doc_symbol_kind_name, *static_cast<DocSymbolKind*>(address));
        case FieldType::Visibility:
            return value.kind == K::String &&
                   variant_named(*value.text, 5, doc_visibility_name, *static_cast<DocVisibility*>(address));
        case FieldType::Gap:
            return value.kind == K::String &&
                   variant_named(*value.text, 3, doc_gap_kind_name, *static_cast<DocGapKind*>(address));
        default: return false;  // a record or a list, given as a scalar
    }
}

bool EntryDecoder::push(FrameKind kind, void* target, bool array_form) {
    if (frames_.size() >= kMaxDepth) return false;
    frames_.push_back(Frame{kind, target, array_form});
    return true;
}

bool EntryDecoder::scalar(const Scalar& value) {
    if (frames_.empty()) return false;  // the entry itself must be a record
    if (frames_.back().kind == FrameKind::Skip) return true;
    std::optional<FieldType> type;
    void* address = nullptr;
    if (!next_slot(type, address)) return false;
    if (!type) return true;
    return store(*type, address, value);
}

bool EntryDecoder::open(bool array) {
    if (frames_.empty()) {
        if (done_) return false;
        return push(FrameKind::Entry, &entry_, array);
    }
    if (frames_.back().kind == FrameKind::Skip) {
        frames_.back().skip_depth += 1;
        return frames_.back().skip_depth < kMaxDepth;
    }
    std::optional<FieldType> type;
    void* address = nullptr;
    if (!next_slot(type, address)) return false;
    if (!type) return push(FrameKind::Skip, nullptr, array);
    switch (*type) {
        case FieldType::Comment: return push(FrameKind::Comment, address, array);
        case FieldType::Example: return push(FrameKind::Example, address, array);
        case FieldType::Symbol: return push(FrameKind::Symbol, address, array);
        case FieldType::TextList:
        case FieldType::GapList:
        case FieldType::ExampleList:
        case FieldType::SymbolList: {
            if (!array) return false;
            FrameKind kind = *type == FieldType::TextList  ? FrameKind::TextList
                             : *type == FieldType::GapList ? FrameKind::GapList
                             : *type == FieldType::ExampleList ? FrameKind::ExampleList
                                                                : FrameKind::SymbolList;
            return push(kind, address, true);
        }
        default: return false;  // a scalar field given a container
    }
}

// A record closes only whole: every field of its array form, or every
// required field of its object form (a missing optional reads as absent).
bool EntryDecoder::close() {
    Frame& f = frames_.back();
    if (f.kind == FrameKind::Skip && f.skip_depth > 0) {
        f.skip_depth -= 1;
        return true;
    }
    if (is_record(f.kind)) {
        auto fields = fields_of(f.kind);
        if (f.array_form) {
            if (f.position != fields.size()) return false;
        } else {
            for (size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].type != FieldType::OptionalText && !(f.seen & (1u << i))) return false;
            }
        }
    }
    frames_.pop_back();
    if (frames_.empty()) done_ = true;
    return true;
}

}  // namespace

Result<DocgenCacheEntry, std::string> read_doc_cache_entry(std::string_view json) {
    DocgenCacheEntry entry;
    EntryDecoder decoder(entry);
    bool parsed = nlohmann::json::sax_parse(json.begin(), json.end(), &decoder,
                                            nlohmann::json::input_format_t::json, true, false);
    if (!parsed || !decoder.complete()) return fail(std::string("unreadable docgen cache entry"));
    return entry;
}

}  // namespace zorv
