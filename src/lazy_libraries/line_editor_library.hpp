#pragma once
// The line editor's table: libedit is loaded only for a REPL on a terminal.
#include "source_tools/repl/terminal_editor.hpp"

namespace zorv {

struct LineEditorLibrary {
    Result<std::unique_ptr<TerminalEditor>, std::string> (*start)(const ReplHelper& helper);
};

}  // namespace zorv

extern "C" const void* zorv_lazy_line_editor() __attribute__((weak));
