// Text forms of failures: the located Diagnostic lines of the driver and the
// coloured multi-line block of an ErrorReport.
#include <unistd.h>

#include <cstdlib>
#include <ostream>

#include "errors/errors.hpp"
#include "process/env.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

std::string format_diagnostic_location(const SourceLocation& location) {
    std::string out;
    if (location.file) {
        out += *location.file;
        out.push_back(':');
    }
    out += std::to_string(location.line);
    out.push_back(':');
    out += std::to_string(location.column);
    return out;
}

// Covers DEL and the C1 range as well as C0: U+009B alone can open a control sequence just as ESC
// and "[" do. Carriage return is escaped too, since it would let later text overwrite the start of
// the line.
static bool needs_escape(uint32_t cp) {
    return (cp < 0x20 && cp != '\n' && cp != '\t') || (cp >= 0x7F && cp <= 0x9F);
}

static void append_escape(std::string& out, uint32_t cp) {
    static const char hex[] = "0123456789abcdef";
    out += "\\u{";
    bool started = false;
    for (int shift = 20; shift >= 0; shift -= 4) {
        unsigned digit = (cp >> shift) & 0xF;
        if (digit != 0 || started || shift == 0) {
            out.push_back(hex[digit]);
            started = true;
        }
    }
    out.push_back('}');
}

std::string escape_terminal_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (needs_escape(c)) {
                append_escape(out, c);
            } else {
                out.push_back(static_cast<char>(c));
            }
            ++i;
            continue;
        }
        size_t len = utf8_sequence_length(text, i);
        // Only one byte is replaced before decoding resumes, so a stray byte does not swallow the
        // valid text after it. A lone 0x9B byte ends here, while the pair C2 9B decodes to U+009B
        // and is escaped below.
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        uint32_t cp = utf8_decode(text, i, len);
        if (needs_escape(cp)) {
            append_escape(out, cp);
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

// Each quoted field is escaped on its own, before the fixed text around it is added. Line feeds
// survive the escaping, so a message may spread the header over several lines.
std::string diagnostic_text(const Diagnostic& diagnostic) {
    std::string out;
    out.reserve(96 + diagnostic.message.size());
    out += '[';
    out += diagnostic.code;
    out += "] [";
    out += subsystem_name(diagnostic.subsystem);
    out += "] ";
    out += diagnostic.kind ? error_kind_name(*diagnostic.kind) : severity_name(diagnostic.severity);
    out += ": ";
    out += escape_terminal_controls(diagnostic.message);
    // Both numbers must be known; a diagnostic with only a line prints no location at all, not
    // even its file.
    if (diagnostic.line != 0 && diagnostic.column != 0) {
        out += "\n  --> ";
        // The whole location is escaped because a file name can hold control characters as well.
        out += escape_terminal_controls(format_diagnostic_location(
            SourceLocation{diagnostic.file, diagnostic.line, diagnostic.column}));
    }
    if (diagnostic.help) {
        out += "\n  = help: ";
        out += escape_terminal_controls(*diagnostic.help);
    }
    if (diagnostic.suggestion) {
        out += "\n  = Did you mean '";
        out += escape_terminal_controls(*diagnostic.suggestion);
        out += "'?";
    }
    if (diagnostic.note) {
        out += "\n  = note: ";
        out += escape_terminal_controls(*diagnostic.note);
    }
    return out;
}

// ---- colour -----------------------------------------------------------------

bool decide_colour(const char* clicolor_force, const char* no_color, const char* clicolor,
                   bool stdout_is_terminal) {
    // The order of the tests is the precedence. CLICOLOR_FORCE with any value but "0" wins even
    // over NO_COLOR, while "0" only falls through to the next test. NO_COLOR counts by being set,
    // whatever its value. A CLICOLOR other than "0" does not force colour: the terminal check
    // still decides.
    if (clicolor_force && std::string_view(clicolor_force) != "0") return true;
    if (no_color) return false;
    if (clicolor && std::string_view(clicolor) == "0") return false;
    return stdout_is_terminal;
}

bool colour_enabled() {
    // The static is initialised on the first call, so later changes to the environment or to
    // stdout have no effect. The three optionals stay alive until decide_colour returns, which
    // keeps the c_str pointers valid.
    static const bool enabled = [] {
        auto force = env_get("CLICOLOR_FORCE");
        auto no_color = env_get("NO_COLOR");
        auto clicolor = env_get("CLICOLOR");
        return decide_colour(force ? force->c_str() : nullptr, no_color ? no_color->c_str() : nullptr,
                             clicolor ? clicolor->c_str() : nullptr, isatty(STDOUT_FILENO) == 1);
    }();
    return enabled;
}

namespace {

// SGR attribute lists, bold first.
constexpr const char* red_bold = "1;31";
constexpr const char* bright_green = "92";
constexpr const char* bright_yellow = "93";
constexpr const char* bright_blue = "94";
constexpr const char* magenta_bold = "1;95";
constexpr const char* bright_cyan = "96";
constexpr const char* white_bold = "1;97";
constexpr const char* bright_white = "97";
constexpr const char* bold = "1";

// Appends to a string owned by the caller, which must outlive the Painter. With colour off the
// attributes are dropped and nothing else changes, so both renderings have the same text and
// layout. Each painted piece carries its own reset, so no colour runs into the next one.
struct Painter {
    std::string& out;
    bool colour;

    void paint(std::string_view text, const char* attributes) {
        if (!colour) {
            out += text;
            return;
        }
        out += "\x1b[";
        out += attributes;
        out += 'm';
        out += text;
        out += "\x1b[0m";
    }
    void plain(std::string_view text) { out += text; }
};

// Needs report.source_line to be set, as it is dereferenced without a test here;
// runtime_error_text checks it before the call.
void write_snippet(Painter& p, const ErrorReport& report) {
    std::string number = std::to_string(report.location.line);
    size_t width = number.size() < 3 ? 3 : number.size();
    std::string gutter(width + 1, ' ');

    p.plain(gutter);
    p.paint("|", bright_blue);
    p.plain("\n");

    p.paint(std::string(width - number.size(), ' ') + number, bright_blue);
    p.plain(" ");
    p.paint("|", bright_blue);
    p.plain(" ");
    p.plain(escape_terminal_controls(*report.source_line));
    p.plain("\n");

    p.plain(gutter);
    p.paint("|", bright_blue);
    p.plain(" ");
    // Columns are 1-based: column 5 puts four spaces before the caret. The test also keeps an
    // unknown column 0 from wrapping around in the unsigned subtraction, so both 0 and 1 place the
    // caret at the start of the source line.
    if (report.location.column > 1) p.plain(std::string(report.location.column - 1, ' '));
    p.paint("^", red_bold);
    p.plain("\n");

    p.plain(gutter);
    p.paint("|", bright_blue);
    p.plain("\n");
}

// The text is written as it comes, so callers escape the quoted part first.
void write_note_line(Painter& p, std::string_view text, const char* attributes) {
    p.plain("   ");
    p.paint("=", attributes);
    p.plain(" ");
    p.paint(text, attributes);
    p.plain("\n");
}

}  // namespace

// Quoted texts are escaped before they are painted. The other way round, the escaping would turn
// the renderer's own SGR codes into visible text.
std::string runtime_error_text(const ErrorReport& report, bool colour) {
    std::string out;
    Painter p{out, colour};
    p.paint("[" + report.code + "]", magenta_bold);
    p.plain(" ");
    p.paint(std::string("[") + subsystem_name(report.subsystem) + "]", bright_cyan);
    p.plain(" ");
    p.paint(error_kind_name(report.kind), red_bold);
    p.plain(": ");
    p.paint(escape_terminal_controls(report.message), bold);
    p.plain("\n");

    // Unlike diagnostic_text, this line is printed even without a known position, and then reads
    // "0:0" after the file, if there is one.
    p.paint("  --> " + escape_terminal_controls(format_diagnostic_location(report.location)),
            bright_blue);
    p.plain("\n");

    if (report.source_line) write_snippet(p, report);
    if (report.help) write_note_line(p, "help: " + escape_terminal_controls(*report.help), bright_yellow);
    if (report.suggestion) {
        write_note_line(p, "Did you mean '" + escape_terminal_controls(*report.suggestion) + "'?",
                        bright_green);
    }
    if (report.note) write_note_line(p, "note: " + escape_terminal_controls(*report.note), bright_cyan);

    if (!report.call_stack.empty()) {
        p.plain("\n");
        p.paint("Call stack:", white_bold);
        p.plain("\n");
        size_t index = 0;
        // The stack is stored outermost first and printed in reverse, so frame 0 is the innermost
        // call: main, f, g comes out as 0 g, 1 f, 2 main.
        for (auto it = report.call_stack.rbegin(); it != report.call_stack.rend(); ++it, ++index) {
            p.plain("  ");
            p.paint(std::to_string(index), bright_blue);
            p.plain(" at ");
            p.paint(escape_terminal_controls(*it), bright_white);
            p.plain("\n");
        }
    }
    return out;
}

Status<std::string> format_runtime_error(const ErrorReport& report, std::ostream& sink) {
    std::string text = runtime_error_text(report, colour_enabled());
    // Line by line, so that a failing sink stops the rendering where it broke.
    std::string_view rest = text;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        // The line feed belongs to the piece it ends; a last piece without one is written whole.
        size_t len = end == std::string_view::npos ? rest.size() : end + 1;
        sink.write(rest.data(), static_cast<std::streamsize>(len));
        if (!sink) return fail(std::string("failed to write error report"));
        rest.remove_prefix(len);
    }
    return Unit{};
}

}  // namespace zorv
