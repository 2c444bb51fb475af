// parse_xml_bounded: an XML text to a nested record under six hard limits.
#include "interpreter/native_functions/web_data/xml.hpp"

#include <array>
#include <unordered_set>
#include <vector>

#include "builtins/unicode_props.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

constexpr std::string_view kXmlSchema = "dev.zorv.xml-document.v1";

// One accepted option name with its ceiling. read_xml_limits refuses a key that has no row in the
// table of these, so a new limit needs a row there as well as a field in XmlLimits.
struct LimitOption {
    std::string_view key;
    uint64_t maximum;
};

// In the order they are read; the default of each is its maximum.
constexpr std::array<LimitOption, 6> kLimitOptions{{
    {"max_input_bytes", 8388608},
    {"max_depth", 64},
    {"max_nodes", 100000},
    {"max_attributes", 200000},
    {"max_text_bytes", 8388608},
    {"max_tree_bytes", 16777216},
}};

// The fields stand in the order of kLimitOptions, because read_xml_limits fills them by position:
// entry 0, max_input_bytes, becomes input_bytes and entry 1, max_depth, becomes depth. Reordering
// one list without the other would swap limits with no compile error.
struct XmlLimits {
    uint64_t input_bytes, depth, nodes, attributes, text_bytes, tree_bytes;
};

// Adds `amount` to `counter`; false when it overflows or passes `limit`.
bool add_within(uint64_t& counter, uint64_t amount, uint64_t limit) {
    // The first test keeps `limit - amount` from wrapping below zero, and comparing by subtraction
    // keeps the sum from overflowing. With a limit of 10 and a counter of 7, adding 3 is accepted
    // (7 is not above 7) and adding 4 is refused (7 is above 6), leaving the counter at 7.
    if (amount > limit || counter > limit - amount) return false;
    counter += amount;
    return true;
}

// Flattens both dictionary kinds into one list of names and value pointers, so the later checks
// need no case for each kind. The entries point into `options` and own nothing, so they must not
// outlive it.
Result<std::vector<std::pair<std::string_view, const Value*>>, std::string> option_entries(const Value& options) {
    std::vector<std::pair<std::string_view, const Value*>> entries;
    if (options.is(ValueTag::Dict)) {
        for (const auto& entry : options.dict()) entries.emplace_back(entry.key->text, &entry.value);
        return entries;
    }
    if (!options.is(ValueTag::FixedDict)) return fail(std::string("parse_xml_bounded requires an options dictionary"));
    const auto& fixed = options.payload<FixedDictObject>();
    // Keys and values of a fixed dictionary are parallel arrays. The loop below indexes both with
    // one counter, so unequal lengths have to be refused first.
    if (fixed.values.size() != fixed.keys->keys.size()) {
        return fail(std::string("parse_xml_bounded options dictionary is malformed"));
    }
    for (size_t i = 0; i < fixed.values.size(); ++i) entries.emplace_back(fixed.keys->keys[i]->text, &fixed.values[i]);
    return entries;
}

// One option as an unsigned limit: absent gives the default, else an Int
// from 1 to the maximum.
Result<uint64_t, std::string> read_xml_limit_option(
    const std::vector<std::pair<std::string_view, const Value*>>& options, std::string_view key,
    uint64_t default_value, uint64_t maximum) {
    const Value* found = nullptr;
    for (const auto& [name, value] : options) {
        // The search goes on after a hit, so the last entry of a repeated name would decide.
        if (name == key) found = value;
    }
    if (found == nullptr) return default_value;
    if (!found->is(ValueTag::Int)) {
        return fail("parse_xml_bounded option '" + std::string(key) + "' must be an integer");
    }
    int64_t number = found->as_int();
    // Zero and negative numbers fail the first test, so the cast is reached with a positive
    // number. For max_depth, 64 passes and 65 gives "must be between 1 and 64".
    if (number < 1 || static_cast<uint64_t>(number) > maximum) {
        return fail("parse_xml_bounded option '" + std::string(key) + "' must be between 1 and " +
                    std::to_string(maximum));
    }
    return static_cast<uint64_t>(number);
}

}  // namespace

// An unbound name is a success with an empty view, so callers can store or compare it like a real
// URI. An unknown prefix is the one failing case: it leaves the switch and reaches the error
// below.
Result<std::string_view, std::string> namespace_uri_text(const XmlNameResolution& resolution) {
    switch (resolution.kind) {
        case XmlNameResolution::Kind::Bound: return resolution.namespace_uri;
        case XmlNameResolution::Kind::Unbound: return std::string_view{};
        case XmlNameResolution::Kind::UnknownPrefix: break;
    }
    return fail("XML_NAMESPACE_PREFIX_UNKNOWN:" + std::string(resolution.prefix));
}

// Empty text counts as white space. The test uses the Unicode property, which is wider than XML's
// own four white space characters: a no-break space (U+00A0) passes too.
bool is_xml_white_space_text(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (!is_unicode_white_space(byte)) return false;
            ++i;
            continue;
        }
        // A length of zero marks a sequence that cannot be decoded. It must be tested before
        // decoding, and it would also stop the index from moving.
        size_t len = utf8_sequence_length(text, i);
        if (len == 0 || !is_unicode_white_space(utf8_decode(text, i, len))) return false;
        i += len;
    }
    return true;
}

// Walks the last tag's attributes in written order and stops at the first fault. Either callback
// may be empty: without `counted` nothing is tallied, and without `kept` the values are still
// normalized, so their errors surface although the results are dropped.
Status<std::string> check_xml_attributes(const XmlPullReader& reader, const XmlAttributeVisitor& visit,
                                          const XmlAttributeFaults& faults) {
    const auto& attributes = reader.attributes();
    // Expanded names seen so far; a set only for tags with many attributes.
    std::vector<std::pair<std::string_view, std::string_view>> seen;
    std::unordered_set<std::string> seen_set;
    for (const XmlAttribute& attribute : attributes) {
        std::string_view name = attribute.name;
        bool declaration = name == "xmlns" || name.substr(0, 6) == "xmlns:";
        // Counting comes before the declaration test, so `xmlns` attributes use up the caller's
        // attribute limit even though they are not kept.
        auto counted = visit.counted ? visit.counted() : Status<std::string>(Unit{});
        if (!counted) return counted;
        if (declaration) continue;
        XmlNameResolution resolution = reader.resolve_attribute(name);
        auto uri = namespace_uri_text(resolution);
        if (!uri) return fail(std::move(uri).error());
        // Repeats are judged by namespace and local name, not by spelling: with prefixes p and q
        // bound to the same URI, `p:x` and `q:x` on one tag are duplicates.
        bool duplicate = false;
        // The first 16 kept attributes are compared by a linear scan that allocates no key
        // strings. The 17th finds `seen` full, copies those 16 into the set and from then on the
        // set decides, which keeps a tag with thousands of attributes from costing quadratic time.
        if (seen.size() < 16 && seen_set.empty()) {
            for (const auto& [ns, local] : seen) duplicate = duplicate || (ns == *uri && local == resolution.local_name);
            seen.emplace_back(*uri, resolution.local_name);
        } else {
            if (seen_set.empty()) {
                // The zero byte separates the two parts, so "ab" with "c" and "a" with "bc" give
                // different keys.
                for (const auto& [ns, local] : seen) seen_set.insert(std::string(ns) + '\0' + std::string(local));
            }
            duplicate = !seen_set.insert(std::string(*uri) + '\0' + std::string(resolution.local_name)).second;
        }
        if (duplicate) return fail(faults.duplicate);
        std::string value;
        auto normalized = append_xml_attribute_value(value, attribute.raw_value);
        if (!normalized) return fail(faults.value_prefix + normalized.error());
        if (visit.kept) {
            auto kept = visit.kept(resolution.local_name, name, *uri, std::move(value));
            if (!kept) return kept;
        }
    }
    // The list's own syntax error is read last, so a fault in an attribute the reader did deliver
    // is reported ahead of it.
    if (reader.attribute_error()) return fail(faults.syntax_prefix + *reader.attribute_error());
    return Unit{};
}

namespace {

// Names repeat throughout a document, so each distinct one (and each short
// attribute value) becomes one Str shared by every record that holds it;
// texts are immutable, so the sharing cannot be seen.
class SharedTexts {
public:
    // Longer texts get a fresh Str at each call and are not stored, so long attribute values
    // neither fill the map nor get hashed. A text of exactly 64 bytes is still shared.
    static constexpr size_t kLongest = 64;

    Value get(std::string_view text) {
        if (text.size() > kLongest) return value_string_from_str(text);
        auto found = texts_.find(text);
        if (found != texts_.end()) return found->second;
        return texts_.emplace(std::string(text), value_string_from_str(text)).first->second;
    }

private:
    // The transparent hash, together with std::equal_to<>, lets `find` take a string_view
    // directly; a std::string key is built just when a new text is stored.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, Value, Hash, std::equal_to<>> texts_;
};

// An element while it is open; it becomes its record when it closes.
struct XmlElementNode {
    Value local_name, qualified_name, namespace_name;
    std::vector<Value> attributes;
    // Where its children begin on the parse's list of finished records.
    size_t children_start = 0;
    // Text directly inside this element, joined across child elements; a child's text goes to the
    // child's own node.
    std::string text;
};

// Makes the element and attribute records from two key templates, so no
// record hashes its keys again.
class RecordBuilder {
public:
    // The insertion order here fixes the positions that `attribute` and `element` write through
    // value_at: "name" is 0 and "children" is 5. Adding or moving a key means changing those
    // indexes too.
    RecordBuilder() {
        for (std::string_view key : {"name", "qualified_name", "namespace", "text", "attributes", "children"}) {
            dict_insert(element_, key, Value::null());
        }
        for (std::string_view key : {"name", "qualified_name", "namespace", "value"}) {
            dict_insert(attribute_, key, Value::null());
        }
    }

    Value attribute(std::string_view local, std::string_view qualified, std::string_view ns, std::string_view value) {
        // Copies the template with its keys in place, then overwrites the null values by position.
        DictMap map = attribute_;
        map.value_at(0) = texts.get(local);
        map.value_at(1) = texts.get(qualified);
        map.value_at(2) = texts.get(ns);
        map.value_at(3) = texts.get(value);
        return Value::new_dict(std::move(map));
    }

    // xml_element_to_value, one level at a time: the children are records already.
    Value element(XmlElementNode& node, std::vector<Value> children) {
        DictMap map = element_;
        map.value_at(0) = std::move(node.local_name);
        map.value_at(1) = std::move(node.qualified_name);
        map.value_at(2) = std::move(node.namespace_name);
        // Empty text, common for elements that just hold children, uses the shared empty Str;
        // other text is moved out of the node without a copy. The node is spent after this call.
        map.value_at(3) = node.text.empty() ? texts.get("") : value_string_from_owned(std::move(node.text));
        map.value_at(4) = value_array(std::move(node.attributes));
        map.value_at(5) = value_array(std::move(children));
        return Value::new_dict(std::move(map));
    }

    SharedTexts texts;

private:
    DictMap element_;
    DictMap attribute_;
};

// Carries the sizes of one element beside its node, so that open_element can charge them to the
// document's totals.
struct BuiltElement {
    XmlElementNode node;
    uint64_t attribute_count = 0;
    uint64_t byte_size = 0;
};

// Resolves the element's name, then lets check_xml_attributes feed its attributes in through the
// two callbacks. The reader must still stand on this tag, since its attribute list belongs to the
// last tag read.
Result<BuiltElement, std::string> build_xml_element(std::string_view tag_name, const XmlPullReader& reader,
                                                    RecordBuilder& records) {
    BuiltElement built;
    XmlNameResolution resolution = reader.resolve_element(tag_name);
    auto uri = namespace_uri_text(resolution);
    if (!uri) return fail(std::move(uri).error());
    built.node.local_name = records.texts.get(resolution.local_name);
    built.node.qualified_name = records.texts.get(tag_name);
    built.node.namespace_name = records.texts.get(*uri);
    // Tree bytes count name, namespace and value texts, not markup. `<a:b xmlns:a="u" x="12">`
    // gives 1 + 3 + 1 for the element and 1 + 1 + 0 + 2 for x, 9 in all, with an attribute count
    // of 2 because the declaration is counted but not kept.
    built.byte_size = resolution.local_name.size() + tag_name.size() + uri->size();
    built.node.attributes.reserve(reader.attributes().size());
    XmlAttributeVisitor visit;
    visit.counted = [&]() -> Status<std::string> {
        // With UINT64_MAX as limit this guards against overflow alone; the configured limits are
        // applied by open_element to the sum over the document.
        if (!add_within(built.attribute_count, 1, UINT64_MAX)) return fail(std::string("XML_ATTRIBUTE_LIMIT"));
        return Unit{};
    };
    visit.kept = [&](std::string_view local, std::string_view qualified, std::string_view ns,
                     std::string value) -> Status<std::string> {
        uint64_t size = local.size() + qualified.size() + ns.size() + value.size();
        if (!add_within(built.byte_size, size, UINT64_MAX)) return fail(std::string("XML_TREE_SIZE_LIMIT"));
        built.node.attributes.push_back(records.attribute(local, qualified, ns, value));
        return Unit{};
    };
    XmlAttributeFaults faults{"XML_ATTRIBUTE_DUPLICATE_EXPANDED_NAME", "XML_ATTRIBUTE_VALUE_INVALID:",
                              "XML_ATTRIBUTE_INVALID:"};
    auto checked = check_xml_attributes(reader, visit, faults);
    if (!checked) return fail(std::move(checked).error());
    return built;
}

// The state of one parse: open elements, the finished root and counters.
class BoundedXmlParse {
public:
    explicit BoundedXmlParse(const XmlLimits& limits) : limits_(limits) {}

    // Pulls events until the reader reports the end or something fails, and the first failure ends
    // the parse. Reader errors get the XML_DOCUMENT_INVALID prefix, while errors from `handle`
    // already carry their own code. A parse object serves one run, since `finish` moves the root
    // out.
    Result<Value, std::string> run(std::string_view text) {
        XmlPullReader reader(text);
        for (;;) {
            auto event = reader.next();
            if (!event) return fail("XML_DOCUMENT_INVALID:" + event.error());
            if (event->kind == XmlEventKind::End) return finish();
            // Set before the event is handled, so even a comment ahead of the XML declaration
            // makes that declaration invalid.
            if (event->kind != XmlEventKind::Declaration) content_seen_ = true;
            auto handled = handle(*event, reader);
            if (!handled) return fail(std::move(handled).error());
        }
    }

private:
    Status<std::string> handle(const XmlEvent& event, const XmlPullReader& reader) {
        switch (event.kind) {
            case XmlEventKind::StartTag:
            case XmlEventKind::EmptyTag: return open_element(event, reader);
            case XmlEventKind::EndTag: return close_element();
            case XmlEventKind::Text: {
                scratch_.clear();
                // Normalized first, so the byte limits measure the text as it will be stored, not
                // as it was written.
                append_xml_line_normalized(scratch_, event.text);
                if (stack_.empty()) {
                    if (!is_xml_white_space_text(scratch_)) return fail(std::string("XML_TEXT_OUTSIDE_ROOT"));
                    return Unit{};
                }
                return append_text(scratch_);
            }
            case XmlEventKind::CData:
                if (stack_.empty()) return fail(std::string("XML_TEXT_OUTSIDE_ROOT"));
                scratch_.clear();
                append_xml_line_normalized(scratch_, event.text);
                return append_text(scratch_);
            case XmlEventKind::Reference: {
                std::string name;
                append_xml_line_normalized(name, event.text);
                scratch_.clear();
                // Tested before the position, so an unresolvable reference outside the root is
                // reported as denied and a resolvable one as text outside the root.
                if (!append_xml_reference(scratch_, name)) return fail(std::string("XML_ENTITY_REFERENCE_DENIED"));
                if (stack_.empty()) return fail(std::string("XML_TEXT_OUTSIDE_ROOT"));
                return append_text(scratch_);
            }
            case XmlEventKind::Declaration: return declaration(reader);
            // Refusing the document type outright means that no entity declared by the document
            // itself can come into use.
            case XmlEventKind::Doctype: return fail(std::string("XML_DOCTYPE_DENIED"));
            case XmlEventKind::Comment:
            case XmlEventKind::ProcessingInstruction:
            case XmlEventKind::End: return Unit{};
        }
        return Unit{};
    }

    Status<std::string> open_element(const XmlEvent& event, const XmlPullReader& reader) {
        // A stored root with no open element means the document element has already closed, so
        // another tag here would be a second root.
        if (root_ && stack_.empty()) return fail(std::string("XML_MULTIPLE_ROOTS"));
        // The stack holds the ancestors, so its size is compared before the push. With max_depth 1
        // the root is accepted and a child is refused, even an empty-element tag.
        if (stack_.size() >= limits_.depth) return fail(std::string("XML_DEPTH_LIMIT"));
        if (!add_within(node_count_, 1, limits_.nodes)) return fail(std::string("XML_NODE_LIMIT"));
        auto built = build_xml_element(event.text, reader, records_);
        if (!built) return fail(std::move(built).error());
        if (!add_within(attribute_count_, built->attribute_count, limits_.attributes)) {
            return fail(std::string("XML_ATTRIBUTE_LIMIT"));
        }
        if (!add_within(tree_bytes_, built->byte_size, limits_.tree_bytes)) {
            return fail(std::string("XML_TREE_SIZE_LIMIT"));
        }
        // Records finished from here on, until this element closes, are its children. This must be
        // taken before finish_element, which cuts the list at this mark.
        built->node.children_start = finished_.size();
        if (event.kind == XmlEventKind::StartTag) {
            stack_.push_back(std::move(built->node));
        } else {
            // An empty-element tag has no end tag to follow, so it is finished at once. Its mark
            // equals the end of the list, which gives it no children.
            finish_element(std::move(built->node));
        }
        return Unit{};
    }

    Status<std::string> close_element() {
        if (stack_.empty()) return fail(std::string("XML_END_WITHOUT_START"));
        XmlElementNode node = std::move(stack_.back());
        stack_.pop_back();
        // finish_element takes an empty stack to mean that the root has closed, so the node has to
        // be popped before that call.
        if (stack_.empty() && root_) return fail(std::string("XML_MULTIPLE_ROOTS"));
        finish_element(std::move(node));
        return Unit{};
    }

    // The children wait on one shared list until their parent closes, so
    // each element's list is allocated once, at its exact size.
    void finish_element(XmlElementNode node) {
        // For `<r><a/><b><c/></b></r>`, r starts at 0 and a finishes, giving [a]. Then b starts at
        // 1 and c finishes, giving [a, c]. Closing b takes c from index 1 and leaves [a, b], and
        // closing r takes both from index 0.
        auto first = finished_.begin() + static_cast<std::ptrdiff_t>(node.children_start);
        std::vector<Value> children(std::make_move_iterator(first), std::make_move_iterator(finished_.end()));
        finished_.erase(first, finished_.end());
        Value record = records_.element(node, std::move(children));
        if (stack_.empty()) {
            root_ = std::move(record);
        } else {
            finished_.push_back(std::move(record));
        }
    }

    Status<std::string> append_text(std::string_view text) {
        // Text is charged to two totals, its own and the tree's, so the tighter one stops the
        // parse. The caller must have an element open, because the text goes to the top of the
        // stack.
        if (!add_within(text_bytes_, text.size(), limits_.text_bytes)) return fail(std::string("XML_TEXT_LIMIT"));
        if (!add_within(tree_bytes_, text.size(), limits_.tree_bytes)) return fail(std::string("XML_TREE_SIZE_LIMIT"));
        stack_.back().text.append(text);
        return Unit{};
    }

    Status<std::string> declaration(const XmlPullReader& reader) {
        // The declaration has to be the first event and may occur once.
        if (content_seen_ || declaration_seen_ || root_ || !stack_.empty()) {
            return fail(std::string("XML_DECLARATION_INVALID"));
        }
        auto version = reader.declaration_version();
        if (!version) return fail("XML_DECLARATION_INVALID:" + version.error());
        if (*version != "1.0") return fail(std::string("XML_VERSION_UNSUPPORTED"));
        auto encoding = reader.declaration_encoding();
        if (!encoding) return fail("XML_DECLARATION_INVALID:" + encoding.error());
        // The encoding is optional, but when given it must name UTF-8, since the text is read as
        // UTF-8 whatever the declaration says.
        if (*encoding && !is_utf8_label(**encoding)) return fail(std::string("XML_ENCODING_UNSUPPORTED"));
        auto standalone = reader.declaration_standalone();
        if (!standalone) return fail("XML_DECLARATION_INVALID:" + standalone.error());
        if (*standalone && **standalone != "yes" && **standalone != "no") {
            return fail(std::string("XML_STANDALONE_INVALID"));
        }
        declaration_seen_ = true;
        content_seen_ = false;
        return Unit{};
    }

    Result<Value, std::string> finish() {
        // Input that ends with elements still open is reported as truncated, ahead of the test for
        // a missing root.
        if (!stack_.empty()) return fail(std::string("XML_DOCUMENT_TRUNCATED"));
        if (!root_) return fail(std::string("XML_ROOT_REQUIRED"));
        DictMap map;
        dict_insert(map, "ok", Value::from_bool(true));
        dict_insert(map, "code", value_string_from_str("XML_DOCUMENT_PARSED"));
        dict_insert(map, "schema", value_string_from_str(kXmlSchema));
        // Elements alone are counted as nodes; text and attributes have their own totals. The
        // counters stay within the table's maxima, so the casts to a signed integer lose nothing.
        dict_insert(map, "node_count", Value::from_int(static_cast<int64_t>(node_count_)));
        dict_insert(map, "attribute_count", Value::from_int(static_cast<int64_t>(attribute_count_)));
        dict_insert(map, "text_bytes", Value::from_int(static_cast<int64_t>(text_bytes_)));
        dict_insert(map, "tree_bytes", Value::from_int(static_cast<int64_t>(tree_bytes_)));
        dict_insert(map, "root", std::move(*root_));
        return Value::new_dict(std::move(map));
    }

    // Held by reference: the limits must outlive the parse, which they do as the caller's local.
    const XmlLimits& limits_;
    RecordBuilder records_;
    // Open elements from the root down to the innermost; its size is the current depth.
    std::vector<XmlElementNode> stack_;
    std::vector<Value> finished_;
    // Set when the outermost element closes, so it also serves as the mark that a root has been
    // seen.
    std::optional<Value> root_;
    uint64_t node_count_ = 0, attribute_count_ = 0, text_bytes_ = 0, tree_bytes_ = 0;
    bool content_seen_ = false, declaration_seen_ = false;
    // Reused for each piece of text to save allocations; its content is valid until the next event
    // is handled.
    std::string scratch_;
};

Result<Value, std::string> parse_xml_document_bounded(std::string_view text, const XmlLimits& limits) {
    // The size is checked before a reader exists, so oversized input costs no parsing. Empty input
    // gets the same error.
    if (text.empty() || text.size() > limits.input_bytes) return fail(std::string("XML_INPUT_SIZE_INVALID"));
    BoundedXmlParse parse(limits);
    return parse.run(text);
}

Result<XmlLimits, std::string> read_xml_limits(const Value& options) {
    auto entries = option_entries(options);
    if (!entries) return fail(std::move(entries).error());
    // Unknown names are refused before a value is read, so a misspelt option fails instead of
    // quietly leaving the maximum in force.
    for (const auto& [key, value] : *entries) {
        bool known = false;
        for (const LimitOption& option : kLimitOptions) known = known || option.key == key;
        if (!known) return fail("parse_xml_bounded unknown option '" + std::string(key) + "'");
    }
    std::array<uint64_t, 6> read{};
    for (size_t i = 0; i < kLimitOptions.size(); ++i) {
        auto limit = read_xml_limit_option(*entries, kLimitOptions[i].key, kLimitOptions[i].maximum,
                                           kLimitOptions[i].maximum);
        if (!limit) return fail(std::move(limit).error());
        read[i] = *limit;
    }
    return XmlLimits{read[0], read[1], read[2], read[3], read[4], read[5]};
}

}  // namespace

bool is_utf8_label(std::string_view label) {
    std::string lowered(label);
    for (char& c : lowered) {
        // Just A to Z are lowered, which keeps the result independent of the locale: "UTF-8" and
        // "Utf8" match, other labels do not.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return lowered == "utf-8" || lowered == "utf8";
}

NativeOutcome call_xml_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    // Another name is answered as not handled instead of as an error, which lets the caller go on
    // to look elsewhere.
    if (name != "parse_xml_bounded") return native_not_handled();
    if (args.size() != 2) {
        return native_failure("parse_xml_bounded expects 2 arguments, got " + std::to_string(args.size()));
    }
    if (!args[0].is(ValueTag::Str)) return native_failure("parse_xml_bounded requires an XML string");
    // Options are read before the document, so a bad option is reported even when the XML is
    // invalid too.
    auto limits = read_xml_limits(args[1]);
    if (!limits) return native_failure(std::move(limits).error());
    auto parsed = parse_xml_document_bounded(args[0].text(), *limits);
    if (!parsed) return native_failure(std::move(parsed).error());
    return std::move(parsed).value();
}

}  // namespace zorv
