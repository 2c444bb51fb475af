// The interpreter's methods of `ArgParser` structs: add_argument, help and
// parse. Methods never change the receiver; add_argument returns a new one.
#include "builtins/env.hpp"
#include "interpreter/arg_parser.hpp"

namespace zorv {

namespace {

// Options after the long name come in name/value pairs; a non-text in a
// name's place is skipped on its own, a dangling name ends the list.
void read_option_pairs(ArgumentSpec& spec, std::span<const Value> args) {
    for (size_t p = 1; p < args.size();) {
        if (!args[p].is(ValueTag::Str)) {
            p += 1;
            continue;
        }
        if (p + 1 >= args.size()) break;
        set_argument_option(spec, args[p].text(), args[p + 1]);
        p += 2;
    }
}

Value add_argument(const RecordObject& parser, std::span<const Value> args) {
    if (args.empty()) return value_error("add_argument requires at least a long argument name");
    ArgumentSpec spec;
    if (args[0].is(ValueTag::Str)) spec.long_name = args[0].text();
    read_option_pairs(spec, args);
    return parser_with_argument(parser, spec);
}

Value help(const RecordObject& parser) {
    std::vector<ArgumentSpec> specs = argument_specs_of(parser);
    return value_string_from_owned(argparser_help_text(specs, parser_text_field(parser, "_app_name", "program"),
                                                       parser_text_field(parser, "_description", "")));
}

// Always the script's own arguments: a parser is never handed a list.
Value parse(const RecordObject& parser) {
    std::vector<ArgumentSpec> specs = argument_specs_of(parser);
    std::vector<std::string> arguments = script_arguments();
    auto parsed = argparser_parse(specs, arguments);
    if (!parsed) return value_error_object(std::move(parsed).error(), {}, std::nullopt, std::nullopt);
    return Value::new_dict(std::move(*parsed));
}

}  // namespace

Value call_arg_parser_method(const RecordObject& parser, std::string_view method, std::span<const Value> args) {
    if (method == "add_argument") return add_argument(parser, args);
    if (method == "help") return help(parser);
    if (method == "parse") return parse(parser);
    return value_error("ArgParser has no method '" + std::string(method) + "'");
}

}  // namespace zorv
