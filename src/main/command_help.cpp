// Help text: about line, usage line, then the commands, positional
// arguments and options of the command in definition order, in two
// aligned columns. Nothing wraps, so the text is the same on every
// terminal.
#include "main/command_help.hpp"

#include <vector>

namespace zorv::cli {

std::string long_name(const ArgSpec& arg) {
    std::string name = "--";
    for (char c : arg.id) name.push_back(c == '_' ? '-' : c);
    return name;
}

// Only a to z are changed, whatever the locale; digits and underscores pass through as they are.
std::string value_name(const ArgSpec& arg) {
    std::string name;
    for (char c : arg.id) name.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    return name;
}

std::string plain_name(const ArgSpec& arg) { return arg.is_positional() ? value_name(arg) : long_name(arg); }

namespace {

// The usage line names a required option with its value.
std::string usage_name(const ArgSpec& arg) {
    if (!arg.takes_value()) return long_name(arg);
    return long_name(arg) + " <" + value_name(arg) + ">";
}

}  // namespace

// Compares in place instead of building long_name for each candidate. The two must keep the same
// mapping, or help would show names the parser refuses: "line-length" matches the id line_length,
// "line_length" does not.
bool is_long_name_of(const ArgSpec& arg, std::string_view name) {
    if (name.size() != arg.id.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char expected = arg.id[i] == '_' ? '-' : arg.id[i];
        if (name[i] != expected) return false;
    }
    return true;
}

namespace {

// One line of a section; an empty text leaves the left part unpadded.
struct HelpRow {
    std::string left;
    std::string text;
    std::vector<std::string> extra_lines;  // shown under the text, aligned with it
};

struct HelpSection {
    std::string_view title;
    std::vector<HelpRow> rows;
};

constexpr std::string_view help_command_about = "Print this message or the help of the given subcommand(s)";

// A required id file gives "<FILE>", an optional one "[FILE]". The trailing list is written
// "[FILE]..." even when it is required, since its form is tested first.
std::string positional_left(const ArgSpec& arg) {
    std::string name = value_name(arg);
    if (arg.form == ArgForm::TrailingList) return "[" + name + "]...";
    return arg.required ? "<" + name + ">" : "[" + name + "]";
}

// Four spaces stand in for a missing "-x, ", so the long names line up.
std::string option_left(const ArgSpec& arg) {
    std::string left = arg.short_name ? std::string("-") + arg.short_name + ", " : std::string("    ");
    left += long_name(arg);
    if (arg.takes_value()) left += " <" + value_name(arg) + ">";
    return left;
}

// One choice with help is enough to move the whole list from the inline note to a line per word.
bool choices_have_help(const ArgSpec& arg) {
    for (const Choice& choice : arg.choices) {
        if (!choice.help.empty()) return true;
    }
    return false;
}

// The help text with the parser's annotations: the default of a valued
// argument, and the words a closed list allows.
HelpRow argument_row(const ArgSpec& arg) {
    HelpRow row{arg.is_positional() ? positional_left(arg) : option_left(arg), std::string(arg.help), {}};
    // The space is added only after existing text, so a row without help starts its note exactly
    // at the column.
    auto annotate = [&row](const std::string& note) {
        if (!row.text.empty()) row.text.push_back(' ');
        row.text += note;
    };
    if (arg.takes_value() && arg.default_text) annotate("[default: " + std::string(arg.default_text) + "]");
    if (arg.kind == ValueKind::Bool) annotate("[possible values: true, false]");
    if (arg.kind == ValueKind::Choice && !choices_have_help(arg)) {
        std::string words;
        for (const Choice& choice : arg.choices) words += (words.empty() ? "" : ", ") + std::string(choice.word);
        annotate("[possible values: " + words + "]");
    }
    if (arg.kind == ValueKind::Choice && choices_have_help(arg)) {
        row.extra_lines.emplace_back("Possible values:");
        for (const Choice& choice : arg.choices) {
            row.extra_lines.push_back("- " + std::string(choice.word) + ": " + std::string(choice.help));
        }
    }
    return row;
}

// Builds the line in a fixed order: options, required options by name, positionals, then the
// subcommand. A command with a required valued option out and a required positional file reads
// "[OPTIONS] --out <OUT> <FILE>" after its path.
std::string usage_line(const CommandSpec& command, std::string_view path) {
    std::string usage = "Usage: " + std::string(path);
    // The root shows [OPTIONS] even when its table lists none. Other commands need a
    // non-positional argument for it, although each accepts -h.
    bool has_options = command.is_root;
    for (const ArgSpec& arg : command.args) has_options = has_options || !arg.is_positional();
    if (has_options) usage += " [OPTIONS]";
    for (const ArgSpec& arg : command.args) {
        if (!arg.is_positional() && arg.required) usage += " " + usage_name(arg);
    }
    for (const ArgSpec& arg : command.args) {
        if (arg.is_positional()) usage += " " + positional_left(arg);
    }
    if (!command.subcommands.empty()) usage += command.is_root ? " [COMMAND]" : " <COMMAND>";
    return usage;
}

std::vector<HelpSection> help_sections(const CommandSpec& command) {
    HelpSection commands{"Commands", {}};
    for (const CommandSpec& sub : command.subcommands) {
        commands.rows.push_back({std::string(sub.name), std::string(sub.about), {}});
    }
    // The parser takes the word "help" as a subcommand only where subcommands exist, so the row
    // appears under the same condition.
    if (!command.subcommands.empty()) commands.rows.push_back({"help", std::string(help_command_about), {}});

    HelpSection arguments{"Arguments", {}};
    HelpSection options{"Options", {}};
    for (const ArgSpec& arg : command.args) {
        (arg.is_positional() ? arguments : options).rows.push_back(argument_row(arg));
    }
    // This row is added for each command, so the Options section is never empty and is always
    // printed.
    options.rows.push_back({"-h, --help", "Print help", {}});
    if (command.has_version) options.rows.push_back({"-V, --version", "Print version", {}});
    return {std::move(commands), std::move(arguments), std::move(options)};
}

void append_section(std::string& out, const HelpSection& section, size_t column) {
    out += "\n";
    out += section.title;
    out += ":\n";
    for (const HelpRow& row : section.rows) {
        std::string line = "  " + row.left;
        if (!row.text.empty()) {
            // Padding works because column exceeds the width of each left part; with a smaller
            // column, resize would cut the name short.
            line.resize(column, ' ');
            line += row.text;
        }
        out += line;
        out += "\n";
        for (const std::string& extra : row.extra_lines) {
            out += std::string(column, ' ');
            out += extra;
            out += "\n";
        }
    }
}

}  // namespace

std::string render_help(const CommandSpec& command, std::string_view path) {
    std::vector<HelpSection> sections = help_sections(command);
    // The width is measured over all sections together, so their help texts share one column.
    size_t widest = 0;
    for (const HelpSection& section : sections) {
        for (const HelpRow& row : section.rows) widest = std::max(widest, row.left.size());
    }
    // Two spaces of indent and two of gap: if "-V, --version" is the widest left part, at 13
    // characters, the text starts at column 17.
    size_t column = 2 + widest + 2;

    std::string out;
    out += command.about;
    out += "\n\n";
    out += usage_line(command, path);
    out += "\n";
    for (const HelpSection& section : sections) {
        if (!section.rows.empty()) append_section(out, section, column);
    }
    return out;
}

}  // namespace zorv::cli
