// Reading YAML text: yaml-cpp's event parser feeds a small node arena (the
// document tree), which is then turned into values. The arena lets aliases
// share their anchored node instead of copying it, and lets the reader
// refuse documents that nest too deeply, repeat a key, or expand aliases
// without bound before any value is built.
#include <cmath>
#include <optional>
#include <sstream>
#include <unordered_set>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include "builtins/toml_yaml.hpp"
#include "builtins/yaml_scalar.hpp"
#include "utf8_text.hpp"

namespace zorv {
namespace {

// Aliases may expand a document to at most this many times its events.
constexpr uint64_t kYamlRepetitionFactor = 100;

enum class YamlKind : uint8_t { Scalar, Sequence, Mapping };

struct YamlNode {
    YamlKind kind = YamlKind::Scalar;
    YamlScalar scalar;                // Scalar
    std::string text;                 // Scalar of the String kind
    std::string tag;                  // an explicit application tag, else empty
    std::vector<uint32_t> children;   // Sequence items; Mapping keys and values in turn
    int line = 0;                     // 0-based, as the parser marks it
    int column = 0;
    uint32_t height = 0;              // containers nested in the expansion, this one included
    uint64_t expanded = 1;            // nodes in the full expansion (saturating)
    bool aliased = false;             // the target of an alias: converted once, then shared
};

// A fault found while building; ends the parse.
struct YamlFault {
    std::string message;
};

std::string at_mark(const YAML::Mark& mark) {
    if (mark.is_null()) return "";
    return " at line " + std::to_string(mark.line + 1) + " column " + std::to_string(mark.column + 1);
}

bool is_core_tag(const std::string& tag) { return tag.rfind("tag:yaml.org,2002:", 0) == 0; }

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

class YamlDocument : public YAML::EventHandler {
public:
    std::vector<YamlNode> nodes;
    std::optional<uint32_t> root;
    uint64_t events = 0;
    size_t documents = 0;

    void OnDocumentStart(const YAML::Mark& mark) override {
        ++events;
        if (++documents > 1) throw YamlFault{"deserializing from YAML containing more than one document is not supported"};
    }
    void OnDocumentEnd() override { ++events; }

    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        YamlNode node = scalar_node(mark);
        node.scalar.kind = YamlScalarKind::Null;
        place(std::move(node), anchor);
    }

    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        ++events;
        if (anchor >= anchors_.size() || !anchors_[anchor]) throw YamlFault{"unknown anchor" + at_mark(mark)};
        uint32_t target = *anchors_[anchor];
        nodes[target].aliased = true;
        check_height(nodes[target].height, mark);
        attach(target);
    }

    void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  const std::string& value) override {
        YamlNode node = scalar_node(mark);
        if (tag == "!" || tag == "tag:yaml.org,2002:str") {
            node.scalar.kind = YamlScalarKind::String;
        } else {
            node.scalar = resolve_plain_yaml_scalar(value);
        }
        if (node.scalar.kind == YamlScalarKind::String) node.text = value;
        if (tag != "?" && tag != "!" && !is_core_tag(tag)) node.tag = tag;
        place(std::move(node), anchor);
    }

    void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        open(YamlKind::Sequence, mark, tag, anchor);
    }
    void OnSequenceEnd() override { close(); }

    void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        open(YamlKind::Mapping, mark, tag, anchor);
    }
    void OnMapEnd() override { close(); }

private:
    struct Open {
        uint32_t node;
        YAML::anchor_t anchor;
    };

    YamlNode scalar_node(const YAML::Mark& mark) {
        ++events;
        YamlNode node;
        node.line = mark.line;
        node.column = mark.column;
        return node;
    }

    // Nesting the open containers and a node of this height would reach.
    void check_height(uint32_t height, const YAML::Mark& mark) const {
        if (open_.size() + height >= kDocumentMaxDepth) throw YamlFault{"recursion limit exceeded" + at_mark(mark)};
    }

    void remember_anchor(YAML::anchor_t anchor, uint32_t node) {
        if (anchor == YAML::NullAnchor) return;
        if (anchors_.size() <= anchor) anchors_.resize(anchor + 1);
        anchors_[anchor] = node;
    }

    void attach(uint32_t index) {
        if (open_.empty()) {
            root = index;
            return;
        }
        YamlNode& parent = nodes[open_.back().node];
        parent.children.push_back(index);
    }

    void place(YamlNode node, YAML::anchor_t anchor) {
        uint32_t index = static_cast<uint32_t>(nodes.size());
        nodes.push_back(std::move(node));
        remember_anchor(anchor, index);
        attach(index);
    }

    void open(YamlKind kind, const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor) {
        YamlNode node = scalar_node(mark);
        node.kind = kind;
        if (tag != "?" && tag != "!" && !is_core_tag(tag)) node.tag = tag;
        check_height(1, mark);
        uint32_t index = static_cast<uint32_t>(nodes.size());
        nodes.push_back(std::move(node));
        attach(index);
        open_.push_back({index, anchor});
    }

    void close() {
        ++events;
        Open done = open_.back();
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
        if (node.expanded > kYamlRepetitionFactor * events + 10000) throw YamlFault{"repetition limit exceeded"};
        if (node.kind == YamlKind::Mapping) check_duplicate_keys(node);
        remember_anchor(done.anchor, done.node);
    }

    void check_duplicate_keys(const YamlNode& mapping);

    std::vector<Open> open_;
    std::vector<std::optional<uint32_t>> anchors_;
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

void YamlDocument::check_duplicate_keys(const YamlNode& mapping) {
    if (mapping.children.size() <= 2) return;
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
            YAML::Mark mark;
            mark.line = node.line;
            mark.column = node.column;
            throw YamlFault{"duplicate entry with key " + shown + at_mark(mark)};
        }
    }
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

}  // namespace

Result<Value, std::string> parse_yaml_text(std::string_view text) {
    if (!is_valid_utf8(text)) return fail(std::string("YAML parse error: input is not valid UTF-8"));
    YamlDocument doc;
    try {
        std::istringstream input{std::string(text)};
        YAML::Parser parser(input);
        if (!parser.HandleNextDocument(doc)) return fail(std::string("YAML parse error: EOF while parsing a value"));
        parser.HandleNextDocument(doc);  // a second document is refused by the builder
    } catch (const YamlFault& fault) {
        return fail("YAML parse error: " + fault.message);
    } catch (const YAML::Exception& error) {
        return fail("YAML parse error: " + error.msg + at_mark(error.mark));
    } catch (const std::exception& error) {
        return fail("YAML parse error: " + std::string(error.what()));
    }
    if (!doc.root) return Value::null();
    ValueMaker maker(doc);
    return maker.make(*doc.root);
}

}  // namespace zorv
