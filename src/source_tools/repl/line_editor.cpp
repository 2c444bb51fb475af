/*
 * Reads one whole input for the session, by one of two paths chosen once in create(). On a
 * terminal the editing library is loaded and its editor does the reading; if it starts without an
 * editor, or input is not a terminal, lines are read with getline. The plain path asks the
 * helper's validator after each line, so the helper should be attached before the first read.
 */
#include "source_tools/repl/line_editor.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lazy_libraries/line_editor_library.hpp"
#include "lazy_libraries/loader.hpp"

namespace zorv {

// Members are destroyed in reverse order, so the terminal editor goes before the helper it was
// started with.
struct LineEditor::Impl {
    ReplHelper helper;
    std::unique_ptr<TerminalEditor> terminal;  // absent when input is read without editing
    bool prompt_without_editing = false;

    ReadOutcome read_plain(std::string_view prompt);
};

void drop_line_end(std::string& text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
}

LineEditor::LineEditor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
LineEditor::~LineEditor() = default;

Result<std::unique_ptr<LineEditor>, std::string> LineEditor::create() {
    auto impl = std::make_unique<Impl>();
    if (isatty(STDIN_FILENO) == 1) {
        auto library = lazy_library<LineEditorLibrary>("line_editor", zorv_lazy_line_editor);
        if (!library) return fail(std::move(library).error());
        auto terminal = (*library)->start(impl->helper);
        if (!terminal) return fail(std::move(terminal).error());
        impl->terminal = std::move(*terminal);
        // A start that succeeds without an editor means a person may still be typing, so
        // read_plain has to show the prompt. Piped input leaves this false and gets no prompt.
        impl->prompt_without_editing = !impl->terminal;
    }
    return std::unique_ptr<LineEditor>(new LineEditor(std::move(impl)));
}

void LineEditor::attach_helper(ReplHelper helper) { impl_->helper = std::move(helper); }

ReadOutcome LineEditor::read_line(std::string_view prompt) {
    std::fflush(stdout);
    if (impl_->terminal) return impl_->terminal->read(prompt);
    return impl_->read_plain(prompt);
}

// Lines are gathered, each with its line end, until the input is complete;
// an input the end of the stream cuts short is dropped.
ReadOutcome LineEditor::Impl::read_plain(std::string_view shown_prompt) {
    if (prompt_without_editing) {
        std::fwrite(shown_prompt.data(), 1, shown_prompt.size(), stdout);
        std::fflush(stdout);
    }
    std::string text;
    char* buffer = nullptr;
    size_t capacity = 0;
    ReadOutcome outcome{ReadOutcome::Kind::EndOfInput, {}};
    while (true) {
        // Cleared so that a failure reports the error of this read and not an older one.
        errno = 0;
        ssize_t got = ::getline(&buffer, &capacity, stdin);
        if (got < 0) {
            if (std::ferror(stdin)) outcome = {ReadOutcome::Kind::Failed, std::strerror(errno)};
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
        // The whole text so far is validated, not just the new line. Inner line ends stay in the
        // result and only the last one is dropped.
        if (helper.validate(text) == InputValidity::Complete) {
            drop_line_end(text);
            outcome = {ReadOutcome::Kind::Line, std::move(text)};
            break;
        }
    }
    // getline allocates the buffer and reuses it between lines, so the loop leaves by break to
    // reach this one release.
    std::free(buffer);
    return outcome;
}

// Blank lines are never stored; only an edited terminal keeps a history.
void LineEditor::add_history_entry(std::string_view line) {
    if (line.empty() || !impl_->terminal) return;
    impl_->terminal->add_history_entry(line);
}

}  // namespace zorv
