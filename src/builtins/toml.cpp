// TOML text of script values: values are converted into a toml++ tree,
// whose tables keep their keys in byte order, so written documents list
// keys sorted whatever the order of the dictionary; toml++ also reads
// documents. TOML has no null: Null is written as an empty string.
#include <sstream>

#include <toml++/toml.h>

#include "builtins/toml_nesting.hpp"
#include "builtins/toml_write.hpp"
#include "builtins/toml_yaml.hpp"
#include "errors/errors.hpp"
#include "interpreter/value_ops.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

// Inputs up to this size get the parser's full report with the source line.
constexpr size_t kTomlFullReportBytes = 512;

// Where a converted node goes: under a key of a table, or at the end of an
// array. Returns the placed node so containers can be filled in place.
struct TomlSink {
    // A sink uses either table with key, or array; put looks at table first. The key is a view,
    // copied into the tree when the node is placed.
    toml::table* table = nullptr;
    std::string_view key;
    toml::array* array = nullptr;

    template <typename Node>
    toml::node& put(Node&& node) {
        // A key already in the table has its value replaced. The reference returned is to the node
        // stored in the tree, not to the argument.
        if (table != nullptr) return table->insert_or_assign(std::string(key), std::forward<Node>(node)).first->second;
        array->push_back(std::forward<Node>(node));
        return array->back();
    }
};

// Declared ahead because this function and dict_to_toml call each other for nested values.
Status<std::string> value_to_toml_value(const Value& value, size_t depth, TomlSink sink);

// The writer would escape stray bytes as code points and change the text.
Status<std::string> not_utf8() { return fail(std::string("TOML serialization error: text is not valid UTF-8")); }

Status<std::string> cannot_convert(const Value& value) {
    // Rendering the value for the message can itself fail; that error is then returned instead.
    auto debug = value.debug_string();
    if (!debug) return fail(std::move(debug).error());
    return fail("Cannot convert " + debug.value() + " to TOML");
}

Status<std::string> dict_to_toml(const Value& value, size_t depth, toml::table& table) {
    auto entries = dict_entries(value);
    for (const auto& [key, entry] : *entries) {
        // The key is checked before its value is converted. A failure leaves the table partly
        // filled, which does no harm because to_toml_text then drops the whole tree.
        if (!is_valid_utf8(key)) return not_utf8();
        auto converted = value_to_toml_value(entry, depth + 1, TomlSink{&table, key, nullptr});
        if (!converted) return converted;
    }
    return Unit{};
}

// Depth first; the first value without a TOML form ends the conversion.
Status<std::string> value_to_toml_value(const Value& value, size_t depth, TomlSink sink) {
    // The root has depth 0 and each array or dictionary adds one, so depth kDocumentMaxDepth
    // itself is still accepted. The check also bounds the recursion, and it applies to plain
    // values as well as containers.
    if (depth > kDocumentMaxDepth) {
        return fail("TOML value exceeds maximum nesting depth of " + std::to_string(kDocumentMaxDepth));
    }
    switch (value.tag()) {
        case ValueTag::Int: sink.put(toml::value<int64_t>(value.as_int())); return Unit{};
        case ValueTag::Float: sink.put(toml::value<double>(value.as_float())); return Unit{};
        case ValueTag::Str:
            if (!is_valid_utf8(value.text())) return not_utf8();
            sink.put(toml::value<std::string>(value.text()));
            return Unit{};
        // The secret's text never enters the tree; the document shows only the mask.
        case ValueTag::Secret: sink.put(toml::value<std::string>("***")); return Unit{};
        case ValueTag::Bool: sink.put(toml::value<bool>(value.as_bool())); return Unit{};
        case ValueTag::Null: sink.put(toml::value<std::string>("")); return Unit{};
        case ValueTag::Array: {
            // The empty array is placed first and then filled through the reference to the stored
            // node, so a finished subtree is not built elsewhere and moved in.
            toml::array& array = *sink.put(toml::array{}).as_array();
            for (const Value& item : value.items()) {
                auto converted = value_to_toml_value(item, depth + 1, TomlSink{nullptr, {}, &array});
                if (!converted) return converted;
            }
            return Unit{};
        }
        default:
            // Several tags may count as dictionaries, so they are tested here by is_dict_kind
            // instead of having cases of their own.
            if (is_dict_kind(value.tag())) return dict_to_toml(value, depth, *sink.put(toml::table{}).as_table());
            return cannot_convert(value);
    }
}

Value toml_value_to_value(const toml::node& node);

// Recurses with toml_value_to_value once per nested container and has no depth check of its own;
// parse_toml_text bounds the nesting before the tree exists. Keys arrive in the tree's order, not
// the document's.
Value toml_table_to_value(const toml::table& table) {
    DictMap map;
    map.reserve(table.size());
    for (const auto& [key, node] : table) map.insert_or_assign(make_text(std::string(key.str())), toml_value_to_value(node));
    return Value::new_dict(std::move(map));
}

// Dates, times and date-times become text through the library's stream output, so a date read and
// written again comes out as a quoted string.
template <typename T>
Value datetime_text(const T& moment) {
    std::ostringstream out;
    out << moment;
    return value_string_from_owned(out.str());
}

Value toml_value_to_value(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string: return value_string_from_str(node.as_string()->get());
        case toml::node_type::integer: return Value::from_int(node.as_integer()->get());
        case toml::node_type::floating_point: return Value::from_float(node.as_floating_point()->get());
        case toml::node_type::boolean: return Value::from_bool(node.as_boolean()->get());
        case toml::node_type::date: return datetime_text(node.as_date()->get());
        case toml::node_type::time: return datetime_text(node.as_time()->get());
        case toml::node_type::date_time: return datetime_text(node.as_date_time()->get());
        case toml::node_type::array: {
            std::vector<Value> items;
            items.reserve(node.as_array()->size());
            for (const toml::node& item : *node.as_array()) items.push_back(toml_value_to_value(item));
            return value_array(std::move(items));
        }
        case toml::node_type::table: return toml_table_to_value(*node.as_table());
        default: return Value::null();
    }
}

// Byte offset of a 1-based line and code-point column (the parser's form).
size_t byte_offset(std::string_view text, const toml::source_position& position) {
    size_t i = 0;
    for (toml::source_index line = 1; line < position.line && i < text.size(); ++i) {
        if (text[i] == '\n') ++line;
    }
    for (toml::source_index column = 1; column < position.column && i < text.size(); ++column) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return std::min(i, text.size());
}

// The report for short inputs: position, the source line with a marker
// under the fault, then the description.
std::string full_report(std::string_view text, const toml::parse_error& error) {
    const toml::source_position& begin = error.source().begin;
    size_t start = byte_offset(text, begin);
    size_t line_start = start;
    while (line_start > 0 && text[line_start - 1] != '\n') --line_start;
    size_t line_end = text.find('\n', line_start);
    // The last line may have no line feed, in which case the view runs to the end of the text.
    std::string_view source_line = text.substr(line_start, line_end == std::string_view::npos ? text.npos : line_end - line_start);
    if (!source_line.empty() && source_line.back() == '\r') source_line.remove_suffix(1);

    std::string number = std::to_string(begin.line);
    std::string gutter(number.size(), ' ');
    std::string report = "TOML parse error at line " + number + ", column " + std::to_string(begin.column) + "\n";
    report += gutter + " |\n";
    report += number + " | " + std::string(source_line) + "\n";
    report += gutter + " | " + std::string(begin.column > 0 ? begin.column - 1 : 0, ' ') + "^\n";
    report += std::string(error.description()) + "\n";
    return report;
}

std::string parse_failure(std::string_view text, const toml::parse_error& error) {
    if (text.size() <= kTomlFullReportBytes) return "TOML parse error: " + full_report(text, error);
    std::string message = "TOML parse error";
    const toml::source_region& region = error.source();
    // A line of 0 means the parser gave no position, and the message then goes without a byte
    // range.
    if (region.begin.line > 0) {
        size_t start = byte_offset(text, region.begin);
        // An empty region is widened to one byte, so 20..20 is reported as 20..21, except at the
        // end of the text, where nothing is left to cover.
        size_t end = std::max(byte_offset(text, region.end), std::min(start + 1, text.size()));
        message += " at bytes " + std::to_string(start) + ".." + std::to_string(end);
    }
    return message + ": " + truncate_chars(error.description());
}

}  // namespace

Result<Value, std::string> parse_toml_text(std::string_view text) {
    // Must come before the parse: the parser recurses with the nesting, and running out of stack
    // is not an exception the handlers below could catch.
    if (toml_nesting_bound(text, kDocumentMaxDepth) != 0) {
        return fail("TOML parse error: document nests deeper than " + std::to_string(kDocumentMaxDepth) + " levels");
    }
    try {
        toml::table table = toml::parse(text);
        return toml_table_to_value(table);
    } catch (const toml::parse_error& error) {
        return fail(parse_failure(text, error));
    } catch (const std::exception& error) {
        return fail("TOML parse error: " + std::string(error.what()));
    }
}

Result<std::string, std::string> to_toml_text(const Value& value) {
    // A one-element array gives the root a place to go like any nested value. Every successful
    // conversion puts exactly one node here, so front() is valid after the check. The root pointer
    // refers into holder, which must outlive the write.
    toml::array holder;
    auto converted = value_to_toml_value(value, 0, TomlSink{nullptr, {}, &holder});
    if (!converted) return fail(std::move(converted).error());
    const toml::table* root = holder.front().as_table();
    // Only a dictionary can be a document; a number, text or array at the top converts well and is
    // refused here.
    if (root == nullptr) return fail(std::string("TOML serialization error: the document root must be a table"));
    return write_toml_document(*root);
}

}  // namespace zorv
