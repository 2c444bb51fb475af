// Editing on a terminal with libedit: Emacs keys, an in-memory history of
// 100 entries, Tab cycling through completions, Enter checked by the
// validator.
#include "source_tools/repl/terminal_editor.hpp"

#include <histedit.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lazy_libraries/line_editor_library.hpp"

namespace zorv {

namespace {

// Marks the prompt's escape sequences so that the editor draws them but
// leaves them out of the prompt's width.
constexpr char kPromptIgnore = '\1';

// Bound to ed-newline: the accept function pushes it once an input is
// complete, so that the editor itself finishes the line and moves below it.
constexpr const char* kFinishKey = "^X^A";
constexpr const char* kFinishBytes = "\x18\x01";

// The Tab cycle: which candidate is shown and the line as it was left, so
// that a Tab after any other edit starts a new cycle.
struct CompletionCycle {
    bool active = false;
    std::string word;  // the text before the first Tab
    std::vector<std::string> candidates;
    size_t shown = 0;  // candidates.size() while the original word is shown
    std::string left_line;
    size_t left_cursor = 0;
};

std::string mark_escape_sequences(std::string_view prompt) {
    std::string marked;
    for (size_t i = 0; i < prompt.size();) {
        if (prompt[i] != '\x1b') {
            marked.push_back(prompt[i++]);
            continue;
        }
        size_t end = prompt.find('m', i);
        if (end == std::string_view::npos) end = prompt.size() - 1;
        marked.push_back(kPromptIgnore);
        marked.append(prompt.substr(i, end + 1 - i));
        marked.push_back(kPromptIgnore);
        i = end + 1;
    }
    return marked;
}

// The editor's state; libedit hands it back to the key functions.
class EditedTerminal final : public TerminalEditor {
public:
    explicit EditedTerminal(const ReplHelper& helper) : helper(helper) {}
    ~EditedTerminal() override {
        if (editor) el_end(editor);
        if (history) history_end(history);
        if (locale) freelocale(locale);
    }

    ReadOutcome read(std::string_view prompt) override;
    void add_history_entry(std::string_view line) override;

    EditLine* editor = nullptr;
    History* history = nullptr;
    locale_t locale = static_cast<locale_t>(0);
    const ReplHelper& helper;
    std::string prompt;
    bool interrupted = false;
    CompletionCycle cycle;
};

EditedTerminal& impl_of(EditLine* editor) {
    void* data = nullptr;
    el_get(editor, EL_CLIENTDATA, &data);
    return *static_cast<EditedTerminal*>(data);
}

char* prompt_text(EditLine* editor) { return impl_of(editor).prompt.data(); }

std::string_view edited_text(const LineInfo* line) {
    return std::string_view(line->buffer, static_cast<size_t>(line->lastchar - line->buffer));
}

// Enter: a complete input is accepted, else a line end goes in at the cursor.
unsigned char accept_or_continue(EditLine* editor, int) {
    EditedTerminal& impl = impl_of(editor);
    impl.cycle.active = false;
    if (impl.helper.validate(edited_text(el_line(editor))) == InputValidity::Complete) {
        el_cursor(editor, static_cast<int>(el_line(editor)->lastchar - el_line(editor)->cursor));
        el_push(editor, kFinishBytes);
        return CC_REFRESH;
    }
    el_insertstr(editor, "\n");
    return CC_REFRESH;
}

// Ctrl+C: the text being edited is dropped after the line is finished.
unsigned char interrupt_input(EditLine* editor, int) {
    EditedTerminal& impl = impl_of(editor);
    impl.interrupted = true;
    impl.cycle.active = false;
    el_cursor(editor, static_cast<int>(el_line(editor)->lastchar - el_line(editor)->cursor));
    el_push(editor, kFinishBytes);
    return CC_REFRESH;
}

// Tab: the next candidate in place of the word; past the last one the
// word as typed comes back with the bell.
unsigned char complete_word(EditLine* editor, int) {
    EditedTerminal& impl = impl_of(editor);
    CompletionCycle& cycle = impl.cycle;
    const LineInfo* info = el_line(editor);
    std::string line(edited_text(info));
    size_t cursor = static_cast<size_t>(info->cursor - info->buffer);
    if (!cycle.active || line != cycle.left_line || cursor != cycle.left_cursor) {
        Completion completion = impl.helper.complete(line, cursor);
        cycle.active = false;
        if (completion.candidates.empty()) return CC_ERROR;
        cycle.word = line.substr(completion.start, cursor - completion.start);
        cycle.candidates.clear();
        for (auto& candidate : completion.candidates) cycle.candidates.push_back(std::move(candidate.replacement));
        cycle.shown = cycle.candidates.size();
        cycle.active = true;
    }
    const std::string& shown = cycle.shown == cycle.candidates.size() ? cycle.word : cycle.candidates[cycle.shown];
    cycle.shown = cycle.shown == cycle.candidates.size() ? 0 : cycle.shown + 1;
    bool wrapped = cycle.shown == cycle.candidates.size();
    const std::string& next = wrapped ? cycle.word : cycle.candidates[cycle.shown];
    // Words are ASCII, so their characters are their bytes.
    el_deletestr(editor, static_cast<int>(shown.size()));
    el_insertstr(editor, next.c_str());
    info = el_line(editor);
    cycle.left_line.assign(edited_text(info));
    cycle.left_cursor = static_cast<size_t>(info->cursor - info->buffer);
    return wrapped ? CC_REFRESH_BEEP : CC_REFRESH;
}

// Editing needs the user's character set (UTF-8 input); it is installed on
// this thread only, around the editor's own calls.
struct ScopedLocale {
    locale_t previous = static_cast<locale_t>(0);
    explicit ScopedLocale(locale_t locale) {
        if (locale) previous = uselocale(locale);
    }
    ~ScopedLocale() {
        if (previous) uselocale(previous);
    }
};

// The user's character set when it is UTF-8, else C.UTF-8: Zorv text is
// UTF-8 whatever the environment says.
locale_t utf8_locale() {
    locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user && std::strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0) return user;
    locale_t fallback = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!fallback) return user;
    if (user) freelocale(user);
    return fallback;
}

void configure(EditLine* editor, History* entries, EditedTerminal* impl) {
    el_set(editor, EL_CLIENTDATA, impl);
    el_set(editor, EL_EDITOR, "emacs");
    el_set(editor, EL_HIST, history, entries);
    el_set(editor, EL_PROMPT_ESC, prompt_text, kPromptIgnore);
    // Ctrl+C must reach the editor as a key, not as a signal.
    el_set(editor, EL_SETTY, "-d", "-isig", nullptr);
    el_set(editor, EL_ADDFN, "zorv-accept", "Accept a complete input or open a new line", accept_or_continue);
    el_set(editor, EL_ADDFN, "zorv-complete", "Cycle through completions", complete_word);
    el_set(editor, EL_ADDFN, "zorv-interrupt", "Drop the input being edited", interrupt_input);
    el_set(editor, EL_BIND, "^M", "zorv-accept", nullptr);
    el_set(editor, EL_BIND, "^J", "zorv-accept", nullptr);
    el_set(editor, EL_BIND, "^I", "zorv-complete", nullptr);
    el_set(editor, EL_BIND, "^C", "zorv-interrupt", nullptr);
    el_set(editor, EL_BIND, kFinishKey, "ed-newline", nullptr);
}

// Null when the terminal does not edit.
Result<std::unique_ptr<TerminalEditor>, std::string> start(const ReplHelper& helper) {
    auto terminal = std::make_unique<EditedTerminal>(helper);
    terminal->history = history_init();
    if (!terminal->history) return fail(std::string("cannot create the input history"));
    HistEvent event;
    history(terminal->history, &event, H_SETSIZE, 100);
    history(terminal->history, &event, H_SETUNIQUE, 1);
    terminal->locale = utf8_locale();
    ScopedLocale scoped(terminal->locale);
    terminal->editor = el_init("zorv", stdin, stdout, stderr);
    if (!terminal->editor) return fail(std::string("cannot set up the terminal line editor: ") + std::strerror(errno));
    configure(terminal->editor, terminal->history, terminal.get());
    int editing = 0;
    if (el_get(terminal->editor, EL_EDITMODE, &editing) != 0 || !editing) return std::unique_ptr<TerminalEditor>();
    return std::unique_ptr<TerminalEditor>(std::move(terminal));
}

}  // namespace

ReadOutcome EditedTerminal::read(std::string_view shown_prompt) {
    prompt = mark_escape_sequences(shown_prompt);
    interrupted = false;
    cycle.active = false;
    int count = 0;
    const char* line = nullptr;
    {
        ScopedLocale scoped(locale);
        // The terminal may have been resized while the last input ran.
        el_resize(editor);
        errno = 0;
        line = el_gets(editor, &count);
    }
    if (interrupted) return {ReadOutcome::Kind::Interrupted, {}};
    if (!line) {
        if (count == 0 || errno == 0) return {ReadOutcome::Kind::EndOfInput, {}};
        return {ReadOutcome::Kind::Failed, std::strerror(errno)};
    }
    std::string text(line, static_cast<size_t>(count));
    drop_line_end(text);
    return {ReadOutcome::Kind::Line, std::move(text)};
}

void EditedTerminal::add_history_entry(std::string_view line) {
    std::string entry(line);
    HistEvent event;
    ::history(history, &event, H_ENTER, entry.c_str());
}

namespace {
const LineEditorLibrary kLineEditorLibrary{start};
}  // namespace

}  // namespace zorv

extern "C" const void* zorv_lazy_line_editor() { return &zorv::kLineEditorLibrary; }
