// Running statement lists and registered bodies, script output, and what a
// failed run hands to its reporter.
#include <cstdio>

#include "interpreter/call_profiler.hpp"
#include "interpreter/mod.hpp"
#include "parser/take_shape.hpp"
#include "interpreter/value_display.hpp"

namespace zorv {

namespace {

bool is_function_declaration(const Stmt& stmt) {
    if (stmt.is<st::FuncDef>()) return true;
    const auto* exported = stmt.get_if<st::Export>();
    return exported && exported->stmt->is<st::FuncDef>();
}

bool must_stop(const Interpreter& in) { return in.pending.has_value() || in.loop_signal != LoopSignal::None; }

}  // namespace

// At the global scope function declarations run first, so a top-level
// function can be called from code above it; nested lists run in order.
void Interpreter::run_program(const StmtList& program) {
    if (call_depth == 0) error_stack.clear();
    if (cancelled()) {
        pending = value_error("Task was cancelled");
        return;
    }
    if (environment.scope_count() != 1) {
        for (size_t i = 0; i < program.size() && !must_stop(*this);) i += execute_from(program, i);
        return;
    }
    for (const Stmt& stmt : program) {
        if (!is_function_declaration(stmt)) continue;
        execute(stmt);
        // A refused declaration stops the run before any other statement.
        if (must_stop(*this)) return;
    }
    for (size_t i = 0; i < program.size() && !must_stop(*this);) {
        if (is_function_declaration(program[i])) {
            ++i;
        } else {
            i += execute_from(program, i);
        }
    }
}

size_t Interpreter::execute_from(const StmtList& statements, size_t at) {
    TakeShape shape = take_shape_at(statements, at);
    if (!shape || cancelled() || !take_in_place(*shape.let, shape.builtin, shape.collection)) {
        execute(statements[at]);
        return 1;
    }
    for (size_t i = at + 1; i < at + shape.length; ++i) {
        if (must_stop(*this)) return i - at;
        execute(statements[i]);
    }
    // The pair holds q's collection too; a p of a nested list is read no
    // more and lets it go, so q's next update needs no copy.
    if (shape.pair_dies && !must_stop(*this) && environment.scope_count() != 1) environment.set(shape.pair, Value::null());
    return shape.length;
}

void Interpreter::execute_block(const StmtList& block) {
    environment.push_scope();
    run_program(block);
    environment.pop_scope();
}

// The depth limit guards the runner thread's stack against runaway
// recursion; the caller keeps the frame label and the pending completion.
Value Interpreter::call_function_body_by_handle(std::string_view call_name, const FunctionBodyHandle& body,
                                                std::string_view frame) {
    if (call_depth > kMaxCallDepth - 1 || call_stack.size() > kMaxCallDepth - 1) {
        return value_error("Maximum call stack depth of " + std::to_string(kMaxCallDepth) +
                           " exceeded while calling " + std::string(call_name));
    }
    ++call_depth;
    if (profiler) {
        profiler->enter(frame.empty() ? call_name : frame);
        run_function_body(body);
        profiler->leave();
    } else {
        run_function_body(body);
    }
    if (has_pending_error() && error_stack.empty()) error_stack = call_stack;
    if (call_depth > 0) --call_depth;
    return Value::null();
}

void Interpreter::run_function_body(const FunctionBodyHandle& body) {
    SharedFunctionBody statements = body.get();
    if (statements) run_program(statements->statements);
}

// Taken where the error first left a call, so the lines show where it arose.
std::vector<std::string> Interpreter::diagnostic_call_stack() const {
    return error_stack.empty() ? call_stack : error_stack;
}

// A thrown value carries the calls it was thrown in; any other failure is
// given those it arose in, as the VM gives every caught error.
Value Interpreter::caught_error(const Value& failure) const {
    DictMap fields;
    if (failure.is(ValueTag::ErrorObject)) {
        const auto& e = failure.payload<ErrorObjectPayload>();
        std::vector<Value> stack;
        stack.reserve(e.stack.size());
        for (const std::string& label : e.stack) stack.push_back(value_string_from_str(label));
        dict_insert(fields, "message", value_string_from_str(e.message));
        dict_insert(fields, "stack", value_array(std::move(stack)));
        dict_insert(fields, "line", Value::from_int(e.line ? static_cast<int64_t>(*e.line) : 0));
        if (e.cause) dict_insert(fields, "cause", *e.cause);
    } else if (failure.is(ValueTag::Error)) {
        std::vector<Value> stack;
        for (const std::string& label : diagnostic_call_stack()) stack.push_back(value_string_from_str(label));
        dict_insert(fields, "message", value_string_from_str(failure.text()));
        dict_insert(fields, "stack", value_array(std::move(stack)));
        dict_insert(fields, "line", Value::from_int(0));
    } else {
        return failure;
    }
    return value_struct("Error", std::move(fields));
}

std::optional<std::string> Interpreter::pending_error_text() const {
    if (!has_pending_error()) return std::nullopt;
    auto text = value_to_display_string(*pending);
    if (!text) return text.error();
    return std::move(text).value();
}

void write_output_line(const CapturedOutputHandle& output, std::string_view text) {
    if (output) {
        std::lock_guard lock(output->mutex);
        output->text.append(text);
        output->text.push_back('\n');
        return;
    }
    // Held across both writes, so lines printed by tasks never interleave.
    flockfile(stdout);
    fwrite_unlocked(text.data(), 1, text.size(), stdout);
    putc_unlocked('\n', stdout);
    funlockfile(stdout);
}

}  // namespace zorv
