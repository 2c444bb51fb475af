/*
 * Turns a value into the line the REPL prints for it. print_repl_result starts the line, and
 * append_top_level picks the form by tag, opening one level of a struct, array or dictionary.
 * Their members go through format_repl_nested_value, which returns plain text and puts short
 * placeholders for inner structs, arrays and dicts instead of descending into them.
 */
#include "source_tools/repl/result_display.hpp"

#include "interpreter/value_display.hpp"
#include "errors/sgr_writer.hpp"
#include "source_tools/repl/repl_output.hpp"

namespace zorv {

namespace {

// When debug_string fails, its error text stands in for the value, so the caller has something to
// show either way.
std::string debug_text_of(const Value& value) {
    auto text = value.debug_string();
    return text ? std::move(text).value() : std::move(text).error();
}

// An empty `out` marks the first parameter: a and b give "a, b", and no parameters give an empty
// string.
std::string joined_params(const Value& function) {
    std::string out;
    for (const std::string& param : function.payload<FunctionObject>().params) {
        if (!out.empty()) out += ", ";
        out += param;
    }
    return out;
}

// The text between the quotes is copied as it is, without escaping.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    out += text;
    out += '"';
    return out;
}

// Call this only for Int or Float: whatever is not Int is read as a float.
std::string scalar_text(const Value& value) {
    std::string out;
    if (value.is(ValueTag::Int)) {
        append_decimal(out, value.as_int());
    } else {
        append_display_float(out, value.as_float());
    }
    return out;
}

void append_struct(std::string& out, const Value& value) {
    const auto& record = value.payload<RecordObject>();
    sgr::append_painted(out, sgr::bright_cyan, record.name + " { ");
    // A flag is needed because `out` already holds text before the first field, so testing it for
    // emptiness would not work.
    bool first = true;
    for (const auto& field : record.fields) {
        if (!first) out += ", ";
        first = false;
        sgr::append_painted(out, sgr::bright_yellow, field.key->text);
        out += ": ";
        out += format_repl_nested_value(field.value);
    }
    sgr::append_painted(out, sgr::bright_cyan, " }");
}

void append_array(std::string& out, const Value& value) {
    sgr::append_painted(out, sgr::bright_white, "[");
    bool first = true;
    for (const Value& item : value.items()) {
        if (!first) out += ", ";
        first = false;
        out += format_repl_nested_value(item);
    }
    sgr::append_painted(out, sgr::bright_white, "]");
}

// Serves Dict and FixedDict alike, since entries_by_key gives both the same entry type. One entry
// a with the value 1 shows as {"a": 1}, its key quoted and painted, its value plain.
void append_entries(std::string& out, const TextEntries& entries) {
    sgr::append_painted(out, sgr::bright_white, "{");
    bool first = true;
    for (const auto& [key, item] : entries) {
        if (!first) out += ", ";
        first = false;
        sgr::append_painted(out, sgr::bright_yellow, quoted(key));
        out += ": ";
        out += format_repl_nested_value(*item);
    }
    sgr::append_painted(out, sgr::bright_white, "}");
}

void append_top_level(std::string& out, const Value& value) {
    switch (value.tag()) {
        case ValueTag::Int:
        case ValueTag::Float: return sgr::append_painted(out, sgr::bright_white, scalar_text(value));
        case ValueTag::Str: return sgr::append_painted(out, sgr::bright_green, quoted(value.text()));
        // The mask is fixed, so neither the secret's text nor its length is shown;
        // format_repl_nested_value has to keep the same mask for secrets inside collections.
        case ValueTag::Secret: return sgr::append_painted(out, sgr::bright_green, "\"***\"");
        case ValueTag::Bool: return sgr::append_painted(out, sgr::bright_magenta, value.as_bool() ? "true" : "false");
        case ValueTag::Function:
            return sgr::append_painted(out, sgr::bright_cyan, "<function(" + joined_params(value) + ")>");
        case ValueTag::Struct: return append_struct(out, value);
        case ValueTag::Array: return append_array(out, value);
        case ValueTag::Dict: return append_entries(out, entries_by_key(value.dict()));
        case ValueTag::FixedDict: return append_entries(out, entries_by_key(value.payload<FixedDictObject>()));
        // Tags without a case above fall back to their debug text, added without paint.
        default: out += debug_text_of(value); return;
    }
}

}  // namespace

void print_repl_result(const Value& value) {
    std::string line = sgr::paint(sgr::bright_blue, "=>");
    line += ' ';
    append_top_level(line, value);
    line += '\n';
    repl_write(line);
}

// Called for each member of an opened collection, so the array [1, "a", [2]] shows as [1, "a",
// [...]].
std::string format_repl_nested_value(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Int:
        case ValueTag::Float: return scalar_text(value);
        case ValueTag::Str: return quoted(value.text());
        case ValueTag::Secret: return "\"***\"";
        case ValueTag::Bool: return value.as_bool() ? "true" : "false";
        // Shorter than the top-level form: parameters a and b give <fn(a, b)> here and
        // <function(a, b)> there.
        case ValueTag::Function: return "<fn(" + joined_params(value) + ")>";
        case ValueTag::Struct: return "<" + value.payload<RecordObject>().name + ">";
        case ValueTag::Array: return "[...]";
        case ValueTag::Dict: return "{...}";
        default: return debug_text_of(value);
    }
}

}  // namespace zorv
