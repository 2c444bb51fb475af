// The help text of an argument parser.
#include "interpreter/arg_parser.hpp"

namespace zorv {

namespace {

// "  -c, --count <int> (required) [default: 1]": without a short form the
// long names still line up under two-character short names.
void append_option_line(std::string& out, const ArgumentSpec& spec) {
    if (spec.short_name) {
        out += "  ";
        out += *spec.short_name;
        out += ", ";
    } else {
        out += "      ";
    }
    out += spec.long_name;
    if (spec.type != "bool") {
        out += " <";
        out += spec.type;
        out += '>';
    }
    if (spec.required) out += " (required)";
    if (spec.default_text) {
        out += " [default: ";
        out += *spec.default_text;
        out += ']';
    }
    out += '\n';
}

}  // namespace

std::string argparser_help_text(std::span<const ArgumentSpec> specs, std::string_view app_name,
                                std::string_view description) {
    std::string out;
    out += app_name;
    out += "\n\n";
    out += description;
    out += "\n\nOptions:\n";
    for (const ArgumentSpec& spec : specs) {
        append_option_line(out, spec);
        if (spec.help.empty()) continue;
        out += "        ";
        out += spec.help;
        out += '\n';
    }
    return out;
}

}  // namespace zorv
