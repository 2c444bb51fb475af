// The check command: load the program (failures exit inside the loader),
// compile it, then print the success line or the JSON result.
#include "main/check_command.hpp"

#include <iostream>

#include "compiler/compiler.hpp"
#include "builtins/json_value.hpp"
#include "main/diagnostic_output.hpp"
#include "main/source_loading.hpp"

namespace zorv {

// A compile error ends the check with a text diagnostic, even under --json.
[[noreturn]] static void exit_with_compile_error(const std::string& message) {
    Diagnostic diagnostic;
    diagnostic.code = "ZORVVM001";
    diagnostic.message = "Compilation error: " + message;
    diagnostic.subsystem = DiagnosticSubsystem::Vm;
    render_cli_diagnostic({diagnostic}, 4);
}

static JsonValue check_result(const LoadedProgram& program, size_t instruction_count) {
    JsonValue result = JsonValue::object();
    result.set("bytecode_instruction_count", uint64_t{instruction_count});
    result.set("command", "check");
    result.set("file", program.path_text);
    result.set("statement_count", uint64_t{program.statements.size()});
    result.set("status", "ok");
    return result;
}

static void print_success(const cmd::Check& args, const LoadedProgram& program, size_t instruction_count) {
    if (args.json) {
        print_json_report(check_result(program, instruction_count));
        return;
    }
    if (args.quiet) return;
    std::string line = "check passed: " + args.file;
    if (args.verbose) {
        line += " (statements=" + std::to_string(program.statements.size()) +
                ", bytecode_instructions=" + std::to_string(instruction_count) + ")";
    }
    line.push_back('\n');
    std::cout << line;
}

void run_check_command(const cmd::Check& args) {
    LoadedProgram program = load_program_source(args.file);
    print_debug_ast_if_requested(program.statements);
    auto chunk = Compiler().compile_program(program.statements);
    if (!chunk) exit_with_compile_error(chunk.error());
    print_success(args, program, chunk->instructions.size());
    // The tree of a large program takes a while to free, and nothing runs
    // after check: end here instead of tearing it down.
    exit_process(0);
}

}  // namespace zorv
