#pragma once
// The REPL's line editor: the terminal editor (source_tools/repl/terminal_editor.hpp)
// when standard input is a terminal, plain line reading otherwise.
#include <memory>
#include <string>
#include <string_view>

#include "source_tools/repl/repl_helper.hpp"
#include "support/result.hpp"

namespace zorv {

struct ReadOutcome {
    enum class Kind { Line, Interrupted, EndOfInput, Failed };
    Kind kind = Kind::EndOfInput;
    std::string text;  // the input of a Line, the message of a Failed
};

class LineEditor {
public:
    // Fails when standard input is a terminal that cannot be set up.
    static Result<std::unique_ptr<LineEditor>, std::string> create();
    ~LineEditor();
    LineEditor(const LineEditor&) = delete;
    LineEditor& operator=(const LineEditor&) = delete;

    void attach_helper(ReplHelper helper);
    // One whole input: on a terminal the validator keeps it open across
    // lines; from a pipe lines are gathered until it answers complete.
    ReadOutcome read_line(std::string_view prompt);
    // Blank lines and a repeat of the newest entry are not stored.
    void add_history_entry(std::string_view line);

    struct Impl;

private:
    explicit LineEditor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Strips the final line end (and a carriage return before it).
void drop_line_end(std::string& text);

}  // namespace zorv
