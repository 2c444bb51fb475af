/*
 * Creates a session and drives its read loop. run_repl repeats ReplLoop::step, which reads one
 * line, runs it as a command or adds it to the pending text, and has that text evaluated once it
 * is complete. The session must already hold an editor when the loop starts.
 */
#include "source_tools/repl/repl_session.hpp"

#include <cstdio>

#include "builtins/numbers.hpp"
#include "main/interrupt_flags.hpp"
#include "source_tools/repl/evaluation.hpp"
#include "source_tools/repl/input_completeness.hpp"
#include "source_tools/repl/repl_commands.hpp"
#include "errors/sgr_writer.hpp"
#include "source_tools/repl/repl_output.hpp"

namespace zorv {

namespace {

// Lines are gathered in `pending` until they form a complete input; while
// one is pending, lines that look like commands are input too.
struct ReplLoop {
    ReplSession& session;
    std::string pending;

    std::string prompt() const {
        return pending.empty() ? sgr::paint(sgr::bright_green, "zorv> ") : sgr::paint(sgr::bright_blue, "....> ");
    }

    void take_input_line(const std::string& line) {
        pending += line;
        // Keeps the gathered lines apart: "a" and then "b" become "a\nb\n".
        pending += '\n';
        if (!is_input_complete(pending)) return;
        // A moved-from string has unspecified contents, and an empty `pending` is what marks a
        // fresh input, so it is cleared explicitly before evaluation.
        std::string input = std::move(pending);
        pending.clear();
        evaluate_repl_input(session, input);
    }

    // False when the loop ends.
    bool step() {
        ReadOutcome read = session.editor->read_line(prompt());
        switch (read.kind) {
            case ReadOutcome::Kind::Interrupted:
                repl_write(sgr::paint(sgr::bright_yellow, "^C (Ctrl+C to interrupt, :quit to exit)") + "\n");
                // Drops the unfinished input, so the next prompt is "zorv> " again and commands
                // are recognised.
                pending.clear();
                return true;
            case ReadOutcome::Kind::EndOfInput:
                repl_write(sgr::paint(sgr::bright_cyan, "\nGoodbye!") + "\n");
                return false;
            case ReadOutcome::Kind::Failed:
                repl_write_error(sgr::paint(sgr::bright_red, "Error:") + " " + read.text + "\n");
                return false;
            case ReadOutcome::Kind::Line: break;
        }
        // This comes before the command test, so commands and continuation lines enter the history
        // too.
        session.editor->add_history_entry(read.text);
        if (pending.empty()) {
            std::string_view trimmed = trim_unicode_space(read.text);
            if (is_repl_command(trimmed)) return run_repl_command(session, trimmed) == CommandOutcome::Continue;
        }
        take_input_line(read.text);
        return true;
    }
};

}  // namespace

std::unique_ptr<Interpreter> new_repl_interpreter() {
    auto interpreter = std::make_unique<Interpreter>(CapabilityFlags::all_granted());
    // Session creation and :reset both come through here, so a replacement interpreter gets its
    // cancel flag as well.
    interpreter->cancel_flag = input_interrupt_flag();
    return interpreter;
}

Result<ReplSession, std::string> create_repl_editor() {
    auto editor = LineEditor::create();
    if (!editor) return fail(std::move(editor).error());
    ReplSession session;
    session.editor = std::move(editor).value();
    session.editor->attach_helper(ReplHelper::make());
    session.interpreter = new_repl_interpreter();
    return session;
}

void run_repl(ReplSession& session) {
    install_input_interrupt_handler();
    print_repl_banner();
    ReplLoop loop{session, {}};
    while (loop.step()) {
    }
    // repl_write leaves text in the stdio buffer, so the last output is pushed out here.
    std::fflush(stdout);
}

}  // namespace zorv
