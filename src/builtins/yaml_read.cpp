// Reading YAML text: libfyaml's event parser feeds a small node arena (the
// document tree), which is then turned into values. The arena lets aliases
// share their anchored node instead of copying it, and lets the reader
// refuse documents that nest too deeply, repeat a key, or expand aliases
// without bound before any value is built.
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <libfyaml.h>

#include "builtins/toml_yaml.hpp"
#include "builtins/yaml_scalar.hpp"
#include "builtins/yaml_tree.hpp"
#include "lazy_libraries/yaml_library.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

// Aliases may expand a document to at most this many times its events.
constexpr uint64_t kYamlRepetitionFactor = 100;

// A 0-based line and column, as the reader marks them.
struct Mark {
    int line = 0;
    int column = 0;
};

std::string at_mark(Mark mark) {
    return " at line " + std::to_string(mark.line + 1) + " column " + std::to_string(mark.column + 1);
}

bool is_core_tag(std::string_view tag) { return tag.rfind("tag:yaml.org,2002:", 0) == 0; }

// ---- debug text of keys that are not strings --------------------------------

void append_quoted_debug(std::string& out, std::string_view text) {
    out.push_back('"');
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    out += "\\u{";
                    if (static_cast<unsigned char>(c) >= 0x10) out.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
                    out.push_back(kHex[c & 0xF]);
                    out.push_back('}');
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

std::string number_text(const YamlScalar& scalar) {
    switch (scalar.kind) {
        case YamlScalarKind::Unsigned: return std::to_string(scalar.unsigned_value);
        case YamlScalarKind::Negative: return std::to_string(scalar.negative_value);
        default: return yaml_float_text(scalar.float_value);
    }
}


// ---- the arena and its builder ---------------------------------------------

std::string_view token_text(fy_token* token) {
    if (token == nullptr) return {};
    size_t length = 0;
    const char* text = fy_token_get_text(token, &length);
    return text == nullptr ? std::string_view{} : std::string_view(text, length);
}

// An application tag kept on the node; core-schema tags and the
// non-specific "!" only steer how a scalar reads.
std::string application_tag(fy_token* tag) {
    std::string_view text = token_text(tag);
    if (text.empty() || text == "!" || is_core_tag(text)) return "";
    return std::string(text);
}

class YamlDocument {
public:
    std::vector<YamlNode> nodes;
    std::optional<uint32_t> root;
    uint64_t events = 0;
    size_t documents = 0;
    bool refuse_duplicate_keys = true;

    // One parser event into the arena; a fault ends the parse.
    Status<std::string> add(fy_event* event) {
        ++events;
        switch (event->type) {
            case FYET_DOCUMENT_START:
                if (++documents > 1) {
                    return fail(std::string("deserializing from YAML containing more than one document is not supported"));
                }
                return Unit{};
            case FYET_SCALAR: return scalar(event);
            case FYET_ALIAS: return alias(event);
            case FYET_SEQUENCE_START:
                return open(YamlKind::Sequence, event, event->sequence_start.tag, event->sequence_start.anchor);
            case FYET_MAPPING_START:
                return open(YamlKind::Mapping, event, event->mapping_start.tag, event->mapping_start.anchor);
            case FYET_SEQUENCE_END:
            case FYET_MAPPING_END: return close();
            default: return Unit{};
        }
    }

private:
    struct Open {
        uint32_t node;
        std::string anchor;
    };

    static Mark event_mark(fy_event* event) {
        const fy_mark* mark = fy_event_start_mark(event);
        if (mark == nullptr) return {};
        return {mark->line, mark->column};
    }

    static YamlNode node_at(Mark mark) {
        YamlNode node;
        node.line = mark.line;
        node.column = mark.column;
        return node;
    }

    Status<std::string> scalar(fy_event* event) {
        const auto& data = event->scalar;
        YamlNode node = node_at(event_mark(event));
        std::string_view value = token_text(data.value);
        std::string_view tag = token_text(data.tag);
        bool plain = fy_token_scalar_style(data.value) == FYSS_PLAIN;
        if (tag == "!" || tag == "tag:yaml.org,2002:str" || (tag.empty() && !plain)) {
            node.scalar.kind = YamlScalarKind::String;
        } else {
            node.scalar = resolve_plain_yaml_scalar(value);
        }
        if (node.scalar.kind == YamlScalarKind::String) node.text = std::string(value);
        node.written = std::string(value);
        node.plain = plain;
        if (is_core_tag(tag)) node.core_tag = std::string(tag);
        node.tag = application_tag(data.tag);
        place(std::move(node), token_text(data.anchor));
        return Unit{};
    }

    Status<std::string> alias(fy_event* event) {
        auto found = anchors_.find(std::string(token_text(event->alias.anchor)));
        if (found == anchors_.end()) return fail("unknown anchor" + at_mark(event_mark(event)));
        uint32_t target = found->second;
        nodes[target].aliased = true;
        auto fits = check_height(nodes[target].height, event_mark(event));
        if (!fits) return fits;
        attach(target);
        return Unit{};
    }

    // Nesting the open containers and a node of this height would reach.
    Status<std::string> check_height(uint32_t height, Mark mark) const {
        if (open_.size() + height >= kDocumentMaxDepth) return fail("recursion limit exceeded" + at_mark(mark));
        return Unit{};
    }

    void remember_anchor(std::string_view anchor, uint32_t node) {
        if (!anchor.empty()) anchors_[std::string(anchor)] = node;
    }

    void attach(uint32_t index) {
        if (open_.empty()) {
            root = index;
            return;
        }
        nodes[open_.back().node].children.push_back(index);
    }

    void place(YamlNode node, std::string_view anchor) {
        uint32_t index = static_cast<uint32_t>(nodes.size());
        nodes.push_back(std::move(node));
        remember_anchor(anchor, index);
        attach(index);
    }

    Status<std::string> open(YamlKind kind, fy_event* event, fy_token* tag, fy_token* anchor) {
        Mark mark = event_mark(event);
        auto fits = check_height(1, mark);
        if (!fits) return fits;
        YamlNode node = node_at(mark);
        node.kind = kind;
        node.tag = application_tag(tag);
        uint32_t index = static_cast<uint32_t>(nodes.size());
        nodes.push_back(std::move(node));
        attach(index);
        // The anchor names the container once it is complete: an alias
        // inside it cannot refer to it.
        open_.push_back({index, std::string(token_text(anchor))});
        return Unit{};
    }

    Status<std::string> close() {
        Open done = std::move(open_.back());
        open_.pop_back();
        YamlNode& node = nodes[done.node];
        uint32_t height = 0;
        uint64_t expanded = 1;
        for (uint32_t child : node.children) {
            height = std::max(height, nodes[child].height);
            expanded = std::min<uint64_t>(expanded + nodes[child].expanded, UINT64_MAX / 2);
        }
        node.height = height + 1;
        node.expanded = expanded;
        if (node.expanded > kYamlRepetitionFactor * events + 10000) return fail(std::string("repetition limit exceeded"));
        if (node.kind == YamlKind::Mapping && refuse_duplicate_keys) {
            auto unique = check_duplicate_keys(node);
            if (!unique) return unique;
        }
        remember_anchor(done.anchor, done.node);
        return Unit{};
    }

    Status<std::string> check_duplicate_keys(const YamlNode& mapping);

    std::vector<Open> open_;
    std::unordered_map<std::string, uint32_t> anchors_;
};

// The debug form of a node, the text of a mapping key that is not a string.
void append_debug(const YamlDocument& doc, uint32_t index, std::string& out) {
    const YamlNode& node = doc.nodes[index];
    if (!node.tag.empty()) out += "TaggedValue { tag: " + node.tag + ", value: ";
    switch (node.kind) {
        case YamlKind::Scalar:
            switch (node.scalar.kind) {
                case YamlScalarKind::Null: out += "Null"; break;
                case YamlScalarKind::Bool: out += node.scalar.boolean ? "Bool(true)" : "Bool(false)"; break;
                case YamlScalarKind::String:
                    out += "String(";
                    append_quoted_debug(out, node.text);
                    out += ")";
                    break;
                default: out += "Number(" + number_text(node.scalar) + ")"; break;
            }
            break;
        case YamlKind::Sequence:
            out += "Sequence [";
            for (size_t i = 0; i < node.children.size(); ++i) {
                if (i > 0) out += ", ";
                append_debug(doc, node.children[i], out);
            }
            out += "]";
            break;
        case YamlKind::Mapping:
            out += "Mapping {";
            for (size_t i = 0; i + 1 < node.children.size(); i += 2) {
                if (i > 0) out += ", ";
                append_debug(doc, node.children[i], out);
                out += ": ";
                append_debug(doc, node.children[i + 1], out);
            }
            out += "}";
            break;
    }
    if (!node.tag.empty()) out += " }";
}

bool is_plain_string(const YamlNode& node) {
    return node.kind == YamlKind::Scalar && node.scalar.kind == YamlScalarKind::String && node.tag.empty();
}

// The Dict key a mapping key becomes: a string as it is, anything else by
// its debug form.
std::string key_text(const YamlDocument& doc, uint32_t index) {
    const YamlNode& node = doc.nodes[index];
    if (is_plain_string(node)) return node.text;
    std::string out;
    append_debug(doc, index, out);
    return out;
}

Status<std::string> YamlDocument::check_duplicate_keys(const YamlNode& mapping) {
    if (mapping.children.size() <= 2) return Unit{};
    std::unordered_set<std::string> seen;
    for (size_t i = 0; i + 1 < mapping.children.size(); i += 2) {
        uint32_t key = mapping.children[i];
        const YamlNode& node = nodes[key];
        // Strings and debug forms cannot collide: debug forms never start
        // with a lower-case letter.
        std::string identity = is_plain_string(node) ? "s" + node.text : key_text(*this, key);
        if (!seen.insert(identity).second) {
            std::string shown;
            if (is_plain_string(node)) {
                append_quoted_debug(shown, node.text);
            } else {
                shown = key_text(*this, key);
            }
            return fail("duplicate entry with key " + shown + at_mark({node.line, node.column}));
        }
    }
    return Unit{};
}

// ---- arena to values ---------------------------------------------------------

class ValueMaker {
public:
    explicit ValueMaker(const YamlDocument& doc) : doc_(doc), shared_(doc.nodes.size()) {}

    Value make(uint32_t index) {
        const YamlNode& node = doc_.nodes[index];
        if (node.aliased && shared_[index]) return *shared_[index];
        Value value = build(node);
        if (node.aliased) shared_[index] = value;
        return value;
    }

private:
    static Value scalar_value(const YamlNode& node) {
        const YamlScalar& s = node.scalar;
        switch (s.kind) {
            case YamlScalarKind::Null: return Value::null();
            case YamlScalarKind::Bool: return Value::from_bool(s.boolean);
            case YamlScalarKind::Unsigned:
                if (s.unsigned_value <= static_cast<uint64_t>(INT64_MAX)) {
                    return Value::from_int(static_cast<int64_t>(s.unsigned_value));
                }
                return Value::from_float(static_cast<double>(s.unsigned_value));
            case YamlScalarKind::Negative: return Value::from_int(s.negative_value);
            case YamlScalarKind::Float: return Value::from_float(std::isnan(s.float_value) ? NAN : s.float_value);
            case YamlScalarKind::String: return value_string_from_str(node.text);
        }
        return Value::null();
    }

    Value build(const YamlNode& node) {
        switch (node.kind) {
            case YamlKind::Scalar: return scalar_value(node);
            case YamlKind::Sequence: {
                std::vector<Value> items;
                items.reserve(node.children.size());
                for (uint32_t child : node.children) items.push_back(make(child));
                return value_array(std::move(items));
            }
            case YamlKind::Mapping: {
                DictMap map;
                map.reserve(node.children.size() / 2);
                for (size_t i = 0; i + 1 < node.children.size(); i += 2) {
                    map.insert_or_assign(make_text(key_text(doc_, node.children[i])), make(node.children[i + 1]));
                }
                return Value::new_dict(std::move(map));
            }
        }
        return Value::null();
    }

    const YamlDocument& doc_;
    std::vector<std::optional<Value>> shared_;
};

// The 0-based line and column of a byte of the text.
Mark mark_of(std::string_view text, size_t offset) {
    Mark mark;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++mark.line;
            mark.column = 0;
        } else {
            ++mark.column;
        }
    }
    return mark;
}

// The reader's 1-based position of a fault, kept inside the text: a fault
// past the end of a line or of the input is shown on its last byte.
Mark fault_mark(std::string_view text, int line, int column) {
    if (text.empty()) return {};
    size_t offset = 0;
    for (int l = 1; l < line; ++l) {
        size_t newline = text.find('\n', offset);
        if (newline == std::string_view::npos || newline + 1 == text.size()) return mark_of(text, text.size() - 1);
        offset = newline + 1;
    }
    size_t line_end = std::min(text.find('\n', offset), text.size() - 1);
    return mark_of(text, std::min(offset + static_cast<size_t>(std::max(column - 1, 0)), line_end));
}

struct ParserDeleter {
    void operator()(fy_parser* parser) const { fy_parser_destroy(parser); }
};

struct DiagDeleter {
    void operator()(fy_diag* diag) const { fy_diag_destroy(diag); }
};

// Faults are collected for the message; the library never writes them out.
// The few it reports without a position arrive here as text.
void keep_diagnostic(fy_diag*, void* user, const char* text, size_t length) {
    auto& kept = *static_cast<std::string*>(user);
    if (kept.empty()) kept.assign(text, length);
}

// "[ERR]: indentation indicator 0\n" as its description.
std::string bare_diagnostic(std::string_view text) {
    if (text.rfind("[ERR]: ", 0) == 0) text.remove_prefix(7);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    return text.empty() ? "invalid YAML" : std::string(text);
}

// The first fault the parser collected, with its position.
std::string parser_fault(fy_diag* diag, const std::string& printed, std::string_view text) {
    void* iterator = nullptr;
    fy_diag_error* error = fy_diag_errors_iterate(diag, &iterator);
    if (error == nullptr || error->msg == nullptr) return bare_diagnostic(printed);
    return error->msg + at_mark(fault_mark(text, error->line, error->column));
}

// Runs the event parser over the text into the arena; the message of the
// first fault otherwise.
Status<std::string> read_document(std::string_view text, YamlDocument& doc) {
    fy_diag_cfg diag_config;
    fy_diag_cfg_default(&diag_config);
    diag_config.fp = nullptr;
    std::string printed;
    diag_config.output_fn = keep_diagnostic;
    diag_config.user = &printed;
    std::unique_ptr<fy_diag, DiagDeleter> diag(fy_diag_create(&diag_config));
    if (!diag) return fail(std::string("out of memory"));
    fy_diag_set_collect_errors(diag.get(), true);
    fy_parse_cfg config{};
    config.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_COLLECT_DIAG | FYPCF_DEFAULT_VERSION_1_2);
    config.diag = diag.get();
    // Declared after the diagnostics, so destroyed before them.
    std::unique_ptr<fy_parser, ParserDeleter> parser(fy_parser_create(&config));
    if (!parser) return fail(std::string("out of memory"));
    if (fy_parser_set_string(parser.get(), text.data(), text.size()) != 0) return fail(std::string("out of memory"));
    while (fy_event* event = fy_parser_parse(parser.get())) {
        auto added = doc.add(event);
        fy_parser_event_free(parser.get(), event);
        if (!added) return added;
    }
    if (fy_parser_get_stream_error(parser.get())) return fail(parser_fault(diag.get(), printed, text));
    return Unit{};
}

}  // namespace

namespace {

// The checked text into the arena; errors carry the reader's prefix.
Status<std::string> read_checked(std::string_view text, YamlDocument& doc) {
    if (!is_valid_utf8(text)) return fail(std::string("YAML parse error: input is not valid UTF-8"));
    // The parser would take a NUL byte for the end of the text; YAML has no
    // raw NUL anywhere (a quoted scalar writes it as \0).
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) {
        return fail("YAML parse error: invalid character U+0000 (NUL)" + at_mark(mark_of(text, nul)));
    }
    auto read = read_document(text, doc);
    if (!read) return fail("YAML parse error: " + std::move(read).error());
    return Unit{};
}

}  // namespace

Result<YamlTree, std::string> read_yaml_tree(std::string_view text, bool refuse_duplicate_keys) {
    YamlDocument doc;
    doc.refuse_duplicate_keys = refuse_duplicate_keys;
    auto read = read_checked(text, doc);
    if (!read) return fail(std::move(read).error());
    return YamlTree{std::move(doc.nodes), doc.root};
}

Result<Value, std::string> read_yaml_value(std::string_view text) {
    YamlDocument doc;
    auto read = read_checked(text, doc);
    if (!read) return fail(std::move(read).error());
    if (doc.documents == 0 || !doc.root) return fail(std::string("YAML parse error: EOF while parsing a value"));
    ValueMaker maker(doc);
    return maker.make(*doc.root);
}

}  // namespace zorv
