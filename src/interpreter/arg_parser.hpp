#pragma once
// Argument parser objects: the declarations a script makes on an
// `ArgParser` struct, the parsing of the script's own arguments against
// them and the help text. Both runtimes share everything but the method
// entry points, which differ only in how `add_argument` reads its options.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

// One declared script argument, as read back from a parser's `_args`.
struct ArgumentSpec {
    std::string long_name;  // dashes included, as declared
    std::string type = "string";
    std::string help;
    std::optional<std::string> short_name;
    std::optional<std::string> default_text;
    bool required = false;
};

// The name an argument's value is stored under: `long_name` without its
// leading "--" pairs.
std::string argument_key(std::string_view long_name);

// Turns the arguments into typed values by the specs; the first problem's
// message on failure. Positional arguments land in `_positional`.
Result<DictMap, std::string> argparser_parse(std::span<const ArgumentSpec> specs,
                                             std::span<const std::string> arguments);

// The usage text: a head of app name and description, then one block per
// spec in declaration order.
std::string argparser_help_text(std::span<const ArgumentSpec> specs, std::string_view app_name,
                                std::string_view description);

// The specs of a parser struct's `_args`; malformed entries are skipped.
std::vector<ArgumentSpec> argument_specs_of(const RecordObject& parser);
// A Str field's text, else the fallback.
std::string parser_text_field(const RecordObject& parser, std::string_view field, std::string_view fallback);

// One option pair of `add_argument`: "required" takes a Bool, "type",
// "help", "short" and "default" a Str; anything else changes nothing.
void set_argument_option(ArgumentSpec& spec, std::string_view option, const Value& value);

// The dictionary `add_argument` appends for one spec.
Value argument_dict(const ArgumentSpec& spec);
// A copy of the parser with the spec appended to `_args`; without an
// `_args` array the copy is unchanged.
Value parser_with_argument(const RecordObject& parser, const ArgumentSpec& spec);

// The interpreter's three parser methods on a struct named `ArgParser`.
Value call_arg_parser_method(const RecordObject& parser, std::string_view method, std::span<const Value> args);

}  // namespace zorv
