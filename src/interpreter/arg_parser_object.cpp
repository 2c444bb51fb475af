// Reading and extending the declarations held by an `ArgParser` struct.
#include "interpreter/arg_parser.hpp"

namespace zorv {

namespace {

// A missing key and a value that is not a Str both come back as nullopt, so `spec_of` treats a
// wrongly typed entry as if it were absent.
std::optional<std::string> text_entry(const DictMap& entry, std::string_view key) {
    const Value* found = entry.find(key);
    if (!found || !found->is(ValueTag::Str)) return std::nullopt;
    return found->text();
}

// One `_args` element; nothing for an element `add_argument` never writes.
std::optional<ArgumentSpec> spec_of(const Value& element) {
    if (!element.is(ValueTag::Dict)) return std::nullopt;
    const DictMap& entry = element.dict();
    std::optional<std::string> long_name = text_entry(entry, "long");
    // The long name is the one entry a spec cannot do without; the others fall back to the
    // defaults of `ArgumentSpec`, such as "string" for the type.
    if (!long_name) return std::nullopt;
    ArgumentSpec spec;
    spec.long_name = std::move(*long_name);
    spec.short_name = text_entry(entry, "short");
    spec.default_text = text_entry(entry, "default");
    if (std::optional<std::string> type = text_entry(entry, "type")) spec.type = std::move(*type);
    if (std::optional<std::string> help = text_entry(entry, "help")) spec.help = std::move(*help);
    const Value* required = entry.find("required");
    // The null test has to come first. An absent or non-Bool entry reads as not required.
    spec.required = required && required->is(ValueTag::Bool) && required->as_bool();
    return spec;
}

}  // namespace

std::vector<ArgumentSpec> argument_specs_of(const RecordObject& parser) {
    std::vector<ArgumentSpec> specs;
    const Value* declared = parser.fields.find("_args");
    if (!declared || !declared->is(ValueTag::Array)) return specs;
    for (const Value& element : declared->items()) {
        // Array order and duplicates are kept: `matching_spec` takes the first match, and the help
        // text lists the specs in this order.
        if (std::optional<ArgumentSpec> spec = spec_of(element)) specs.push_back(std::move(*spec));
    }
    return specs;
}

// An empty Str counts as found, so the fallback does not replace it.
std::string parser_text_field(const RecordObject& parser, std::string_view field, std::string_view fallback) {
    const Value* found = parser.fields.find(field);
    if (found && found->is(ValueTag::Str)) return found->text();
    return std::string(fallback);
}

void set_argument_option(ArgumentSpec& spec, std::string_view option, const Value& value) {
    if (option == "required") {
        if (value.is(ValueTag::Bool)) spec.required = value.as_bool();
        // Returns even when the value was not a Bool, so a Str given for "required" is ignored.
        return;
    }
    // Defaults are kept as text whatever the type: "default" with the Int 5 is dropped here, while
    // "5" is stored and `absent_value` converts it during parsing.
    if (!value.is(ValueTag::Str)) return;
    if (option == "type") spec.type = value.text();
    else if (option == "help") spec.help = value.text();
    else if (option == "short") spec.short_name = value.text();
    else if (option == "default") spec.default_text = value.text();
}

// Writes the keys `spec_of` reads back. An unset short name or default gets no key, so it returns
// as nullopt, and a default of "" stays distinct from none.
Value argument_dict(const ArgumentSpec& spec) {
    DictMap entry;
    dict_insert(entry, "long", value_string_from_str(spec.long_name));
    if (spec.short_name) dict_insert(entry, "short", value_string_from_str(*spec.short_name));
    dict_insert(entry, "type", value_string_from_str(spec.type));
    dict_insert(entry, "required", Value::from_bool(spec.required));
    dict_insert(entry, "help", value_string_from_str(spec.help));
    if (spec.default_text) dict_insert(entry, "default", value_string_from_str(*spec.default_text));
    return Value::new_dict(std::move(entry));
}

// The old `_args` array is left as it is: other holders of the parser
// keep their declarations.
Value parser_with_argument(const RecordObject& parser, const ArgumentSpec& spec) {
    DictMap fields = parser.fields;
    if (Value* declared = fields.find("_args"); declared && declared->is(ValueTag::Array)) {
        std::vector<Value> items;
        items.reserve(declared->items().size() + 1);
        items.insert(items.end(), declared->items().begin(), declared->items().end());
        items.push_back(argument_dict(spec));
        *declared = value_array(std::move(items));
    }
    // Keeping the struct's name lets the result take further parser methods, so `add_argument`
    // calls can be chained.
    return value_struct(parser.name, std::move(fields));
}

}  // namespace zorv
