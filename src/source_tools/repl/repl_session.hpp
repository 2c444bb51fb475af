#pragma once
// The interactive session of the `repl` command: its line editor and the
// one interpreter that every input of the session runs in.
#include <memory>
#include <string>

#include "interpreter/mod.hpp"
#include "source_tools/repl/line_editor.hpp"
#include "support/result.hpp"

namespace zorv {

struct ReplSession {
    std::unique_ptr<LineEditor> editor;
    std::unique_ptr<Interpreter> interpreter;
};

// The editor with its helper attached, and a fresh interpreter with every
// capability granted; fails when the editor cannot be created.
Result<ReplSession, std::string> create_repl_editor();
// Reads and runs inputs until :quit, the end of input or a read error.
void run_repl(ReplSession& session);
// The boxed title with the welcome and tip lines.
void print_repl_banner();

// An interpreter as every session and :reset start it.
std::unique_ptr<Interpreter> new_repl_interpreter();

}  // namespace zorv
