// Selecting the text of named elements from an XML file under byte limits,
// streaming: no tree is built and the file may be gzip-compressed.
#include <memory>

#include "builtins/json.hpp"
#include "interpreter/native_functions/web_data/web_data.hpp"
#include "interpreter/native_functions/web_data/bounded.hpp"
#include "interpreter/native_functions/web_data/gzip.hpp"
#include "interpreter/native_functions/web_data/xml.hpp"

namespace zorv {
namespace {

// 512 MiB. It is both the highest max_bytes a caller may ask for and the bound passed when the
// file is opened.
constexpr uint64_t kSelectMaxBytes = 536870912;
constexpr uint64_t kSelectMaxMatches = 1000000;
constexpr uint64_t kSelectMaxDepth = 64;
// 32 MiB for the text of all selected elements together, not for one of them.
constexpr uint64_t kSelectedTextMax = 33554432;

// A member of the options as their JSON form has it (the last of a
// repeated name stands); nothing when the options are not an object.
const Value* option_member(const Value& options, std::string_view key) {
    if (options.is(ValueTag::Dict)) {
        for (const auto& entry : options.dict()) {
            // Returning at the first hit is enough for a Dict, while the fixed kind below is
            // searched to its end so that the last match stands.
            if (entry.key->text == key) return &entry.value;
        }
        return nullptr;
    }
    if (!options.is(ValueTag::FixedDict)) return nullptr;
    const auto& fixed = options.payload<FixedDictObject>();
    const Value* found = nullptr;
    for (size_t i = 0; i < fixed.entry_count(); ++i) {
        if (fixed.keys->keys[i]->text == key) found = &fixed.values[i];
    }
    return found;
}

// A JSON unsigned integer within 1..maximum.
std::optional<uint64_t> unsigned_option(const Value* value, uint64_t maximum) {
    // No default is supplied: a missing member, one that is not an integer and one out of range
    // all give nothing. This makes max_bytes and max_matches required, unlike the limits of
    // parse_xml_bounded.
    if (value == nullptr || !value->is(ValueTag::Int)) return std::nullopt;
    int64_t number = value->as_int();
    if (number < 1 || static_cast<uint64_t>(number) > maximum) return std::nullopt;
    return static_cast<uint64_t>(number);
}

// A JSON string: a Secret is written as its mask.
std::optional<std::string> string_option(const Value* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is(ValueTag::Str)) return std::string(value->text());
    // The secret's content is not used even for comparison: a Secret given as "compression" is
    // compared as "***" and refused as invalid.
    if (value->is(ValueTag::Secret)) return std::string("***");
    return std::nullopt;
}

// The checked options of one selection. `gzip` starts out false and is set after the file has been
// opened, when the compression member is read.
struct SelectOptions {
    uint64_t max_bytes;
    uint64_t max_matches;
    std::string element;
    bool gzip;
};

class XmlSelection {
public:
    XmlSelection(const SelectOptions& options) : options_(options) {}

    // Reads the document to its end even after max_matches is reached, so a later syntax error
    // still fails the call and `finish` can tell whether matches were left out.
    Result<Value, std::string> run(XmlPullReader& reader) {
        for (;;) {
            auto event = reader.next();
            if (!event) return fail(std::move(event).error());
            if (event->kind == XmlEventKind::End) return finish();
            if (event->kind != XmlEventKind::Declaration) content_seen_ = true;
            auto handled = handle(*event, reader);
            if (!handled) return fail(std::move(handled).error());
        }
    }

private:
    // Routes an event to the depth and capture state. Depth 0 means outside the root, where white
    // space, comments and processing instructions are tolerated but other text, CDATA and
    // references are not.
    Status<std::string> handle(const XmlEvent& event, const XmlPullReader& reader) {
        switch (event.kind) {
            case XmlEventKind::StartTag:
            case XmlEventKind::EmptyTag: return open_element(event, reader);
            case XmlEventKind::EndTag: return close_element();
            case XmlEventKind::Text:
                scratch_.clear();
                append_xml_line_normalized(scratch_, event.text);
                if (depth_ == 0) {
                    if (!is_xml_white_space_text(scratch_)) return fail(std::string("text outside XML root"));
                    return Unit{};
                }
                return capture(scratch_);
            case XmlEventKind::CData:
                if (depth_ == 0) return fail(std::string("CDATA outside XML root"));
                scratch_.clear();
                append_xml_line_normalized(scratch_, event.text);
                return capture(scratch_);
            case XmlEventKind::Reference: {
                if (depth_ == 0) return fail(std::string("entity outside XML root"));
                std::string name;
                append_xml_line_normalized(name, event.text);
                scratch_.clear();
                auto resolved = append_xml_reference(scratch_, name);
                if (!resolved) return resolved;
                return capture(scratch_);
            }
            case XmlEventKind::Declaration: return declaration(reader);
            case XmlEventKind::Doctype: return fail(std::string("XML document types are prohibited"));
            case XmlEventKind::Comment:
            case XmlEventKind::ProcessingInstruction:
            case XmlEventKind::End: return Unit{};
        }
        return Unit{};
    }

    Status<std::string> open_element(const XmlEvent& event, const XmlPullReader& reader) {
        std::string_view name = event.text;
        size_t colon = name.find(':');
        // The name after the first colon. Selection goes by this part alone, so "item" matches
        // both `<item>` and `<x:item>`, whatever their namespaces.
        std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
        // The URI itself is not used; resolving it serves to reject a tag with an undeclared
        // prefix.
        auto uri = namespace_uri_text(reader.resolve_element(name));
        if (!uri) return fail(std::move(uri).error());
        // With no callbacks the attributes are checked and dropped. The empty prefixes pass the
        // value and syntax errors on unchanged.
        auto checked = check_xml_attributes(reader, {}, {"duplicate XML attribute", "", ""});
        if (!checked) return checked;
        if (depth_ == 0) {
            // A root name that is set while the depth is 0 means an earlier root has closed, or
            // was an empty-element tag.
            if (root_name_) return fail(std::string("multiple XML roots"));
            root_name_ = std::string(local);
        }
        if (depth_ >= kSelectMaxDepth) return fail(std::string("XML depth limit exceeded"));
        bool empty = event.kind == XmlEventKind::EmptyTag;
        if (local == options_.element) {
            // Matches beyond the limit are still counted but not captured. With max_matches 2 and
            // three matches, two values are returned and `truncated` is true; with exactly two
            // matches it is false.
            ++matches_;
            if (matches_ <= options_.max_matches) {
                capturing_ = true;
                buffer_.clear();
                if (empty) {
                    // An empty-element tag gets no end event, so its empty value is stored here
                    // and capturing ends at once.
                    values_.push_back(value_string_from_str(""));
                    capturing_ = false;
                } else {
                    // The depth its content will have once the counter rises below: an item
                    // directly under the root opens at depth 1 and is captured at depth 2.
                    capture_depth_ = depth_ + 1;
                }
            }
        }
        if (!empty) ++depth_;
        return Unit{};
    }

    Status<std::string> close_element() {
        if (depth_ == 0) return fail(std::string("unexpected XML end"));
        // Compared before the depth is lowered, while it still equals the level of the closing
        // element. Ends of its children stand deeper and do not match.
        if (capturing_ && capture_depth_ == depth_) {
            values_.push_back(value_string_from_owned(std::move(buffer_)));
            // A moved-from string has an unspecified value, so it is cleared before being used
            // again.
            buffer_.clear();
            capturing_ = false;
        }
        --depth_;
        return Unit{};
    }

    Status<std::string> capture(std::string_view text) {
        // Keeps the element's direct text and skips that of its children:
        // `<item>a<b>x</b>c</item>` gives "ac". Skipped text does not count towards the 32 MiB.
        if (!capturing_ || capture_depth_ != depth_) return Unit{};
        selected_bytes_ += text.size();
        if (selected_bytes_ > kSelectedTextMax) return fail(std::string("XML selected text exceeds 32 MiB"));
        buffer_.append(text);
        return Unit{};
    }

    Status<std::string> declaration(const XmlPullReader& reader) {
        // The declaration must come before other events and may appear once; `run` marks content
        // as seen for each other kind of event.
        if (content_seen_ || declaration_seen_) return fail(std::string("invalid XML declaration position"));
        auto version = reader.declaration_version();
        if (!version) return fail(std::move(version).error());
        if (*version != "1.0") return fail(std::string("unsupported XML version"));
        auto encoding = reader.declaration_encoding();
        if (!encoding) return fail(std::move(encoding).error());
        if (*encoding && !is_utf8_label(**encoding)) return fail(std::string("unsupported XML encoding"));
        auto standalone = reader.declaration_standalone();
        if (!standalone) return fail(std::move(standalone).error());
        if (*standalone && **standalone != "yes" && **standalone != "no") {
            return fail(std::string("invalid XML standalone declaration"));
        }
        declaration_seen_ = true;
        content_seen_ = false;
        return Unit{};
    }

    Result<Value, std::string> finish() {
        // Catches both a file with no element and one that ends while elements are still open.
        if (!root_name_ || depth_ != 0) return fail(std::string("incomplete XML document"));
        DictMap map;
        dict_insert(map, "root", value_string_from_str(*root_name_));
        dict_insert(map, "truncated", Value::from_bool(matches_ > options_.max_matches));
        dict_insert(map, "values", value_array(std::move(values_)));
        return Value::new_dict(std::move(map));
    }

    // A reference, so the options must outlive the selection.
    const SelectOptions& options_;
    uint64_t depth_ = 0;
    std::optional<std::string> root_name_;
    bool capturing_ = false;
    // Has meaning just while `capturing_` is true.
    uint64_t capture_depth_ = 0;
    std::string buffer_;
    uint64_t matches_ = 0;
    uint64_t selected_bytes_ = 0;
    std::vector<Value> values_;
    bool content_seen_ = false, declaration_seen_ = false;
    std::string scratch_;
};

// Checks the members in a fixed order and reports the first bad one. When the options are not a
// dictionary, the lookups find nothing and the error is "invalid max_bytes".
Result<SelectOptions, std::string> read_select_options(const Value& options) {
    auto max_bytes = unsigned_option(option_member(options, "max_bytes"), kSelectMaxBytes);
    if (!max_bytes) return fail(std::string("invalid max_bytes"));
    auto max_matches = unsigned_option(option_member(options, "max_matches"), kSelectMaxMatches);
    if (!max_matches) return fail(std::string("invalid max_matches"));
    auto element = string_option(option_member(options, "element"));
    if (!element) return fail(std::string("element must be string"));
    return SelectOptions{*max_bytes, *max_matches, std::move(*element), false};
}

}  // namespace

WebDataResult web_data_xml_file_select(std::string_view path, const Value& options) {
    // The options count as their JSON form: a value without one fails here.
    auto as_json = value_to_json_string(options);
    if (!as_json) return fail(std::move(as_json).error());
    auto selected = read_select_options(options);
    if (!selected) return fail(std::move(selected).error());
    // Opened before the compression member is looked at, so a file that cannot be opened is
    // reported ahead of an invalid compression name.
    auto file = open_bounded_regular_file(path, kSelectMaxBytes);
    if (!file) return fail(std::move(file).error());
    // Without this member the file is read as it is, the same as with "none".
    if (auto compression = string_option(option_member(options, "compression"))) {
        if (*compression == "gzip") {
            selected->gzip = true;
        } else if (*compression != "none") {
            return fail(std::string("invalid compression"));
        }
    }
    DescriptorSource descriptor(file->get());
    // Owns the decompressor until the function returns, because `source` is a plain pointer. It is
    // declared after the descriptor it reads from, so it is destroyed first.
    std::unique_ptr<GzipSource> gzip;
    ByteSource* source = &descriptor;
    if (selected->gzip) {
        gzip = std::make_unique<GzipSource>(descriptor);
        source = gzip.get();
    }
    // The caller's max_bytes sits on top of the chosen source, so for a gzip file it limits the
    // decompressed bytes, not the size on disk.
    ByteLimitedReader limited(*source, selected->max_bytes, kWebDataBufferBytes);
    XmlPullReader reader([&limited](std::string& out) -> Result<size_t, std::string> {
        auto filled = limited.fill();
        if (!filled) return fail(std::move(filled).error());
        // The bytes are copied into the reader's own string before they are consumed, so the
        // reader does not depend on the limiter's buffer afterwards.
        out.append(reinterpret_cast<const char*>(filled->data()), filled->size());
        limited.consume(filled->size());
        return filled->size();
    });
    XmlSelection selection(*selected);
    return selection.run(reader);
}

}  // namespace zorv
