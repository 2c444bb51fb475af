#pragma once
// Editing on a terminal, behind the line editor: it runs in the line_editor
// library, so libedit is loaded only when standard input is a terminal.
#include <memory>
#include <string_view>

#include "source_tools/repl/line_editor.hpp"
#include "source_tools/repl/repl_helper.hpp"
#include "support/result.hpp"

namespace zorv {

class TerminalEditor {
public:
    virtual ~TerminalEditor() = default;
    // One whole input, kept open by the validator across lines.
    virtual ReadOutcome read(std::string_view prompt) = 0;
    virtual void add_history_entry(std::string_view line) = 0;
};

// The editor on standard input's terminal, or null when that terminal does
// not edit (its input is then read plainly after the prompt). The helper
// must outlive the editor.
Result<std::unique_ptr<TerminalEditor>, std::string> start_terminal_editor(const ReplHelper& helper);

}  // namespace zorv
