/*
 * Builds the help texts of the session from constant tables. The overview exists in two forms: a
 * plain one joined from a flat list of lines, and a coloured one put together from rows whose
 * parts are painted separately. The two forms share no text, so a change to a command, key or
 * example has to be made in both. Help for a single builtin is a lookup in its own small table.
 */
#include "source_tools/repl/help_text.hpp"

#include <array>
#include <utility>

#include "errors/sgr_writer.hpp"

namespace zorv {

namespace {

// The array size is part of the type: an extra line does not compile until it is raised, and a
// size too large adds empty entries that print as blank lines.
constexpr std::array<std::string_view, 29> kPlainHelpLines = {
    "",
    "REPL Commands:",
    "",
    "  :help or :h      Display this help message",
    "  :quit or :q      Exit the REPL",
    "  :clear or :c     Clear the screen",
    "  :vars or :v      Show defined variables",
    "  :reset or :r     Reset environment",
    "  .help <function> Show builtin docs",
    "",
    "Navigation:",
    "",
    "  ↑/↓ arrows  Navigate command history",
    "  Ctrl+C      Interrupt current input",
    "  Ctrl+D      Exit REPL",
    "",
    "Multi-line Input:",
    "",
    "  Leave braces, brackets, or parentheses unclosed to continue",
    "  on the next line. Close them to execute the statement.",
    "",
    "Examples:",
    "",
    "  zorv> let x := 42",
    "  zorv> func greet(name) {",
    "  ....>     print(\"Hello, \" + name)",
    "  ....> }",
    "  zorv> greet(\"World\")",
    "",
};

// A row is split where the colour changes. The spacing between the columns is part of the strings,
// since coloured_help adds only the indent of two spaces.
struct CommandRow {
    std::string_view command;
    std::string_view aliases;
    std::string_view description;
};

constexpr std::array<CommandRow, 6> kCommandRows = {{
    {":help", " or :h     ", "  Display this help message"},
    {":quit", " or :q     ", "  Exit the REPL"},
    {":clear", " or :c    ", "  Clear the screen"},
    {":vars", " or :v    ", "  Show defined variables"},
    {":reset", " or :r   ", "  Reset environment"},
    {".help", " <function>", "  Show builtin docs"},
}};

// Each key fills ten columns, trailing spaces included. An arrow takes three bytes but one column,
// so byte length is no guide when padding a new row.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kKeyRows = {{
    {"↑/↓ arrows", "  Navigate command history"},
    {"Ctrl+C    ", "  Interrupt current input"},
    {"Ctrl+D    ", "  Exit REPL"},
}};

constexpr std::array<std::string_view, 5> kExamples = {
    "zorv> let x := 42", "zorv> func greet(name) {", "....>     print(\"Hello, \" + name)", "....> }",
    "zorv> greet(\"World\")",
};

// Separate from the command tables: a builtin not listed here still gets an answer, the fallback
// line of repl_builtin_help.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kBuiltinHelp = {{
    {"print", "print(value) -> Writes a value to stdout."},
    {"input", "input(prompt) -> Reads a line from stdin."},
    {"len", "len(value) -> Returns length for strings, arrays, and dictionaries."},
    {"range", "range(start?, end, step?) -> Produces an integer sequence."},
    {"read_file", "read_file(path) -> Reads a UTF-8 file and returns content."},
    {"http_get", "http_get(url) -> Performs an HTTP GET request and returns response data."},
}};

std::string plain_help() {
    std::string out;
    for (size_t i = 0; i < kPlainHelpLines.size(); ++i) {
        // The line end goes between entries, and one more follows the loop. The empty first and
        // last entries thus become a blank line above and below the text.
        if (i > 0) out += '\n';
        out += kPlainHelpLines[i];
    }
    out += '\n';
    return out;
}

// The line end is added after painting, so it stays outside the coloured part.
std::string heading(std::string_view text) { return sgr::paint(sgr::bold_bright_cyan, text) + "\n"; }

// Descriptions are appended unpainted; only commands, aliases, keys, headings and examples get a
// colour.
std::string coloured_help() {
    std::string out = "\n" + heading("REPL Commands:") + "\n";
    for (const CommandRow& row : kCommandRows) {
        out += "  " + sgr::paint(sgr::bright_yellow, row.command) + sgr::paint(sgr::dimmed, row.aliases);
        out += row.description;
        out += '\n';
    }
    out += "\n" + heading("Navigation:") + "\n";
    for (const auto& [key, description] : kKeyRows) {
        out += "  " + sgr::paint(sgr::bright_blue, key);
        out += description;
        out += '\n';
    }
    out += "\n" + heading("Multi-line Input:") + "\n";
    out += "  Leave braces, brackets, or parentheses unclosed to continue\n";
    out += "  on the next line. Close them to execute the statement.\n";
    out += "\n" + heading("Examples:") + "\n";
    for (std::string_view example : kExamples) out += "  " + sgr::paint(sgr::dimmed, example) + "\n";
    out += '\n';
    return out;
}

}  // namespace

std::string repl_help_text() { return sgr::no_color_set() ? plain_help() : coloured_help(); }

// The name is compared exactly: "len" is found, "Len" or "len " gets the fallback. The views point
// to string literals, so the result stays valid after the call.
std::string_view repl_builtin_help(std::string_view function) {
    for (const auto& [name, help] : kBuiltinHelp) {
        if (name == function) return help;
    }
    return "No dedicated help text yet for this function.";
}

}  // namespace zorv
