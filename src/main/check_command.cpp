// The check command: load the program (failures exit inside the loader),
// then print the success line or the JSON result.
#include "main/check_command.hpp"

#include <iostream>

#include "json_value.hpp"
#include "main/diagnostic_output.hpp"
#include "main/source_loading.hpp"

namespace zorv {

static JsonValue check_result(const LoadedProgram& program) {
    JsonValue result = JsonValue::object();
    result.set("command", "check");
    result.set("file", program.path_text);
    result.set("statement_count", uint64_t{program.statements.size()});
    result.set("status", "ok");
    return result;
}

static void print_success(const cmd::Check& args, const LoadedProgram& program) {
    if (args.json) {
        print_json_report(check_result(program));
        return;
    }
    if (args.quiet) return;
    std::string line = "check passed: " + args.file;
    if (args.verbose) line += " (statements=" + std::to_string(program.statements.size()) + ")";
    line.push_back('\n');
    std::cout << line;
}

void run_check_command(const cmd::Check& args) {
    LoadedProgram program = load_program_source(args.file);
    print_debug_ast_if_requested(program.statements);
    print_success(args, program);
    // The tree of a large program takes a while to free, and nothing runs
    // after check: end here instead of tearing it down.
    exit_process(0);
}

}  // namespace zorv
