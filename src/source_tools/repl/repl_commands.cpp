/*
 * Recognises and runs the session's command lines. The caller tests a line with is_repl_command
 * and then passes the same text to run_repl_command, whose chain of comparisons picks one handler.
 * Handlers build their text and send it through repl_write; only the reset handler changes the
 * session. The returned outcome tells the caller whether to keep reading.
 */
#include "source_tools/repl/repl_commands.hpp"

#include <string>
#include <vector>

#include "builtins/numbers.hpp"
#include "source_tools/repl/help_text.hpp"
#include "errors/sgr_writer.hpp"
#include "source_tools/repl/repl_output.hpp"
#include "support/text_chars.hpp"

namespace zorv {

namespace {

// Splits on runs of Unicode whitespace, so leading and repeated spaces give no empty words. The
// views point into `text` and last only as long as its storage. `start` is npos between words: for
// " ab c" it becomes 1, the space at 3 pushes "ab", and "c" is pushed after the loop.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t start = std::string_view::npos;
    for (size_t i = 0; i < text.size();) {
        // next_char moves `i` past the character it decodes, so the first byte is kept here and a
        // word ends right before a multi-byte space.
        size_t at = i;
        bool space = is_unicode_space(next_char(text, i));
        if (space && start != std::string_view::npos) {
            words.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) words.push_back(text.substr(start));
    return words;
}

void builtin_help(std::string_view trimmed) {
    std::vector<std::string_view> words = split_words(trimmed);
    std::string out;
    // The command itself is words[0], so one function name makes two words; ".help" alone or
    // ".help a b" prints the usage line.
    if (words.size() != 2) {
        out = sgr::paint(sgr::bright_red, "Error:") + " Use " + sgr::paint(sgr::bright_yellow, ".help") +
              sgr::paint(sgr::bright_blue, " <function>") + "\n";
    } else {
        out = "\n" + sgr::paint(sgr::bold_bright_cyan, "Function help:") + " " +
              sgr::paint(sgr::bright_yellow, words[1]) + "\n";
        out += "  " + sgr::paint(sgr::bright_white, repl_builtin_help(words[1])) + "\n\n";
    }
    repl_write(out);
}

void show_variables() {
    std::string out = "\n" + sgr::paint(sgr::bold_bright_cyan, "Defined Variables:") + "\n\n";
    out += "  " + sgr::paint(sgr::dimmed, "(Variable inspection not yet fully implemented)") + "\n";
    out += "  " + sgr::paint(sgr::dimmed, "Tip: You can still use variables normally in the REPL") + "\n\n";
    repl_write(out);
}

void reset_environment(ReplSession& session) {
    // The new interpreter is built before the assignment destroys the old one; the editor is left
    // as it is.
    session.interpreter = new_repl_interpreter();
    repl_write(sgr::paint(sgr::bright_green, "✓ Environment reset") + "\n");
}

void clear_screen() {
    repl_write("\x1b[2J\x1b[1;1H");
    print_repl_banner();
}

void unknown_command(std::string_view trimmed) {
    std::string out = sgr::paint(sgr::bright_red, "Error:") + " Unknown command: " +
                      sgr::paint(sgr::bright_yellow, trimmed) + ". Type " + sgr::paint(sgr::bright_blue, ":") +
                      sgr::paint(sgr::bright_yellow, "help") + sgr::paint(sgr::bright_blue, " for available commands.") +
                      "\n";
    repl_write(out);
}

}  // namespace

bool is_repl_command(std::string_view trimmed) { return trimmed.starts_with(':') || trimmed.starts_with(".help"); }

CommandOutcome run_repl_command(ReplSession& session, std::string_view t) {
    // Only this branch matches a prefix, since a function name follows it. The ":" commands must
    // match whole, so ":quit now" is reported as unknown.
    if (t.starts_with(".help")) {
        builtin_help(t);
    } else if (t == ":h" || t == ":help") {
        repl_write(repl_help_text());
    } else if (t == ":q" || t == ":quit" || t == ":exit") {
        repl_write(sgr::paint(sgr::bright_cyan, "Goodbye!") + "\n");
        return CommandOutcome::Quit;
    } else if (t == ":c" || t == ":clear") {
        clear_screen();
    } else if (t == ":v" || t == ":vars") {
        show_variables();
    } else if (t == ":r" || t == ":reset") {
        reset_environment(session);
    } else {
        unknown_command(t);
    }
    return CommandOutcome::Continue;
}

}  // namespace zorv
