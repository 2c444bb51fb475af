#include "source_tools/repl/evaluation.hpp"

#include "builtins/numbers.hpp"
#include "main/interrupt_flags.hpp"
#include "parser/lexer.hpp"
#include "parser/parser.hpp"
#include "source_tools/repl/result_display.hpp"
#include "errors/sgr_writer.hpp"
#include "source_tools/repl/repl_output.hpp"

namespace zorv {

namespace {

void print_position_error(uint64_t line, uint64_t column, std::string_view message) {
    std::string out = sgr::paint(sgr::bright_red, "Error:");
    out += ' ';
    out += std::to_string(line);
    out += ':';
    out += std::to_string(column);
    out += ' ';
    out += message;
    out += '\n';
    repl_write(out);
}

std::string error_message(const Value& error) {
    if (error.is(ValueTag::Error)) return error.text();
    return error.payload<ErrorObjectPayload>().message;
}

bool is_error(const Value& value) { return is_raised_error(value); }

void report_runtime_error(const Interpreter& interpreter, std::string_view message) {
    ErrorReport report = add_diagnostic_hints(message, SourceLocation{});
    print_repl_error(std::move(report).with_call_stack(interpreter.diagnostic_call_stack()));
}

// Expression statements show their value; every other statement runs and
// leaves an error it raised in the pending slot. A statement stopped by
// Ctrl+C reports nothing: the caller says it was interrupted.
void run_statement(Interpreter& interpreter, const Stmt& stmt) {
    interpreter.error_stack.clear();
    if (const auto* expression = stmt.get_if<st::ExprStmt>()) {
        Value value = interpreter.evaluate(expression->expr);
        // A failed call also leaves its error pending; it is reported here
        // once, not again after the next statement.
        if (interpreter.has_pending_error()) interpreter.pending.reset();
        if (interpreter.cancelled()) return;
        // `?` at the prompt ends the line with the Err or None it met.
        if (interpreter.try_return) {
            Value returned = std::exchange(interpreter.try_return, std::nullopt)->inner();
            print_repl_result(returned);
            return;
        }
        if (is_error(value)) {
            report_runtime_error(interpreter, error_message(value));
        } else {
            print_repl_result(value);
        }
        return;
    }
    interpreter.execute(stmt);
    if (interpreter.cancelled()) {
        interpreter.pending.reset();
        return;
    }
    if (interpreter.pending && is_error(*interpreter.pending)) {
        std::string message = error_message(*interpreter.pending);
        interpreter.pending.reset();
        report_runtime_error(interpreter, message);
    }
}

}  // namespace

void print_repl_error(const ErrorReport& report) {
    std::string text = runtime_error_text(report, sgr::colour_on());
    std::string out = sgr::paint(sgr::bold_bright_red, "Error:");
    out += ' ';
    if (sgr::colour_on()) {
        // Red again after every reset inside the rendered report.
        std::string red = "\x1b[" + std::string(sgr::bright_red) + "m";
        std::string recoloured;
        size_t from = 0;
        for (size_t at; (at = text.find(sgr::reset, from)) != std::string::npos; from = at + sgr::reset.size()) {
            recoloured.append(text, from, at + sgr::reset.size() - from);
            recoloured += red;
        }
        recoloured.append(text, from);
        sgr::append_painted(out, sgr::bright_red, recoloured);
    } else {
        out += text;
    }
    out += '\n';
    repl_write(out);
}

void evaluate_repl_input(ReplSession& session, std::string_view text) {
    if (trim_unicode_space(text).empty()) return;
    LexResult lexed = tokenize(text, std::nullopt);
    if (!lexed.errors.empty()) {
        for (const LexError& error : lexed.errors) print_position_error(error.line, error.column, error.message);
        return;
    }
    ParserState parser = ParserState::make(std::move(lexed.tokens));
    parser.record_spans = false;
    ParsedProgram parsed = parse_program(parser);
    if (!parsed.errors.empty()) {
        for (const SyntaxError& error : parsed.errors) print_position_error(error.line, error.column, error.message);
        return;
    }
    Interpreter& interpreter = *session.interpreter;
    // Ctrl+C stops the input at its next statement; the session keeps
    // everything defined before.
    arm_input_interrupt();
    for (const Stmt& stmt : parsed.statements) {
        run_statement(interpreter, stmt);
        std::fflush(stdout);
        if (interpreter.cancelled()) break;
    }
    if (disarm_input_interrupt()) {
        interpreter.pending.reset();
        interpreter.loop_signal = LoopSignal::None;
        repl_write(sgr::paint(sgr::bright_yellow, "Interrupted") + "\n");
    }
}

}  // namespace zorv
