// One statement at a time: dispatch by node kind, then a short routine per
// kind. Outcomes travel through `pending` and `loop_signal`, never by
// unwinding.
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <variant>

#include "builtins/registry.hpp"
#include "compiler/compiler.hpp"
#include "interpreter/imports.hpp"
#include "interpreter/generators.hpp"
#include "interpreter/mod.hpp"
#include "interpreter/tasks.hpp"
#include "interpreter/value_copy.hpp"
#include "interpreter/value_display.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

bool is_error(const Value& v) { return is_raised_error(v); }

void fail_with(Interpreter& in, std::string message) { in.pending = value_error(std::move(message)); }

// ---- expression statements, print and throw ---------------------------------

// The line is written only when every argument evaluated and displayed.
void exec_print(Interpreter& in, const std::vector<Expr>& args) {
    std::string line;
    for (size_t i = 0; i < args.size(); ++i) {
        Value v = in.evaluate(args[i]);
        if (is_error(v)) {
            in.pending = std::move(v);
            return;
        }
        auto text = value_to_display_string(v);
        if (!text) return fail_with(in, std::move(text).error());
        if (i > 0) line.push_back(' ');
        if (line.empty()) {
            line = std::move(text).value();
        } else {
            line += *text;
        }
    }
    write_output_line(in.captured_output, line);
}

// A struct's or a dictionary's own message and cause come through.
void exec_throw(Interpreter& in, const std::vector<Expr>& args) {
    if (args.empty()) return;
    Value v = in.evaluate(args[0]);
    // An argument that failed raises its own failure, as on the VM.
    if (is_error(v)) {
        in.pending = std::move(v);
        return;
    }
    ThrownError thrown = thrown_error_of(v);
    in.pending = value_error_object(std::move(thrown.message), in.call_stack, std::nullopt, std::move(thrown.cause));
}

void exec_expr_stmt(Interpreter& in, const st::ExprStmt& s) {
    if (const auto* tag = s.expr.get_if<ex::Tag>()) {
        if (tag->name == "print") return exec_print(in, tag->args);
        if (tag->name == "throw") return exec_throw(in, tag->args);
    }
    Value v = in.evaluate(s.expr);
    // A yielded value leaves through `pending` to the generator machinery.
    if (v.is(ValueTag::Return) || is_error(v)) in.pending = std::move(v);
}

// ---- return and conditionals -------------------------------------------------

void exec_return(Interpreter& in, const st::Return& s) {
    Value v = s.value ? in.evaluate(*s.value) : Value::null();
    in.pending = is_error(v) ? std::move(v) : value_return(std::move(v));
}

void exec_if(Interpreter& in, const st::If& s) {
    Value cond = in.evaluate(s.condition);
    if (is_error(cond)) {
        in.pending = std::move(cond);
        return;
    }
    if (cond.is_truthy()) {
        in.execute_block(s.then_branch);
    } else if (s.else_branch) {
        in.execute_block(*s.else_branch);
    }
}

// ---- loops ---------------------------------------------------------------

// Counts a loop statement for break/continue however the loop ends.
struct LoopDepthGuard {
    Interpreter& in;
    explicit LoopDepthGuard(Interpreter& i) : in(i) { ++in.loop_depth; }
    ~LoopDepthGuard() {
        if (in.loop_depth > 0) --in.loop_depth;
    }
};

// One pass over the body in a scope of its own; false when the loop ends.
bool run_iteration(Interpreter& in, const StmtList& body, const std::string* var, Value element) {
    in.environment.push_scope();
    if (var) in.environment.define(*var, std::move(element), BindingKind::Mutable);
    in.run_program(body);
    in.environment.pop_scope();
    switch (in.loop_signal) {
        case LoopSignal::Continue:
            in.loop_signal = LoopSignal::None;
            // A completion that arrived with the signal still ends the loop.
            return !in.pending;
        case LoopSignal::Break:
            in.loop_signal = LoopSignal::None;
            return false;
        case LoopSignal::None:
            return !in.pending;
    }
    return false;
}

// While, and Loop with a condition: the condition is tested before each pass.
void run_conditional_loop(Interpreter& in, const Expr& condition, const StmtList& body) {
    for (;;) {
        Value cond = in.evaluate(condition);
        if (is_error(cond)) {
            in.pending = std::move(cond);
            return;
        }
        if (!cond.is_truthy()) return;
        if (!run_iteration(in, body, nullptr, Value::null())) return;
    }
}

void exec_while(Interpreter& in, const st::While& s) {
    LoopDepthGuard guard(in);
    run_conditional_loop(in, s.condition, s.body);
}

void exec_loop(Interpreter& in, const st::Loop& s) {
    LoopDepthGuard guard(in);
    if (s.condition) return run_conditional_loop(in, *s.condition, s.body);
    while (run_iteration(in, s.body, nullptr, Value::null())) {
    }
}

void report_to_stderr(const char* message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
}

int64_t float_iteration_count(double f) {
    if (std::isnan(f)) return 0;
    if (f > 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (f < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(std::trunc(f));
}

void for_over_count(Interpreter& in, const st::For& s, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        if (!run_iteration(in, s.body, &s.var, Value::from_int(i))) return;
    }
}

void for_over_text(Interpreter& in, const st::For& s, const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        size_t len = static_cast<unsigned char>(text[i]) < 0x80 ? 1 : utf8_sequence_length(text, i);
        if (len == 0) len = 1;
        Value ch = value_string_from_str(std::string_view(text).substr(i, len));
        i += len;
        if (!run_iteration(in, s.body, &s.var, std::move(ch))) return;
    }
}

void for_over_generator(Interpreter& in, const st::For& s, const Value& generator) {
    for (;;) {
        Value step = in.generator_next(generator);
        if (is_error(step)) {
            in.pending = std::move(step);
            return;
        }
        if (!step.is(ValueTag::Option)) {
            report_to_stderr("Unexpected value from generator iteration");
            return;
        }
        if (!step.flag()) return;
        if (!run_iteration(in, s.body, &s.var, step.inner())) return;
    }
}

// The element list is fixed at the start: the held copy of an array,
// dictionary or text is never changed by the body (copy on write).
void exec_for(Interpreter& in, const st::For& s) {
    LoopDepthGuard guard(in);
    Value iterable = in.evaluate(s.iterable);
    if (is_error(iterable)) {
        in.pending = std::move(iterable);
        return;
    }
    if (iterable.is(ValueTag::GeneratorDef)) iterable = in.call_function(iterable, {});
    switch (iterable.tag()) {
        case ValueTag::Int:
            return for_over_count(in, s, iterable.as_int());
        case ValueTag::Float:
            return for_over_count(in, s, float_iteration_count(iterable.as_float()));
        case ValueTag::Str:
            return for_over_text(in, s, iterable.text());
        case ValueTag::Array:
            for (const Value& item : iterable.items()) {
                if (!run_iteration(in, s.body, &s.var, item)) return;
            }
            return;
        case ValueTag::Dict:
            for (const auto& entry : iterable.dict()) {
                Value key = Value::from_object(ValueTag::Str, entry.key);
                if (!run_iteration(in, s.body, &s.var, std::move(key))) return;
            }
            return;
        case ValueTag::Generator:
            return for_over_generator(in, s, iterable);
        default:
            // Skipping the body silently would report a failed loop as done.
            fail_with(in, "Cannot iterate over non-iterable type");
            return;
    }
}

void exec_loop_control(Interpreter& in, LoopSignal signal, const char* message) {
    if (in.loop_depth > 0) {
        in.loop_signal = signal;
    } else {
        fail_with(in, message);
    }
}

// ---- bindings and assignment -------------------------------------------------

void exec_let(Interpreter& in, const st::Let& s) {
    Value v = in.evaluate(s.value);
    // A failed value is never bound: reading the name later must not
    // raise the same error again.
    if (is_error(v)) {
        in.pending = std::move(v);
        return;
    }
    auto kind = s.is_mutable ? BindingKind::Mutable : BindingKind::LetImmutable;
    auto bound = in.bind_pattern(s.pattern, std::move(v), kind);
    if (!bound) fail_with(in, std::move(bound).error());
}

void exec_const(Interpreter& in, const st::Const& s) {
    Value v = in.evaluate(s.value);
    if (is_error(v)) {
        in.pending = std::move(v);
        return;
    }
    auto defined = in.environment.define_unique(s.name, std::move(v), BindingKind::Const);
    if (!defined) fail_with(in, std::move(defined).error());
}

// The value is evaluated before anything of the target. A value that
// failed is never stored: the target keeps what it held, and its own
// expressions are not evaluated.
void exec_assign(Interpreter& in, const st::Assign& s) {
    Interpreter::PushOutcome pushed = in.push_in_place(s.target, s.value);
    if (pushed.done) return;
    Value v = pushed.applies ? std::move(pushed.value) : in.evaluate(s.value);
    if (is_error(v)) {
        in.pending = std::move(v);
        return;
    }
    Value outcome;
    if (const auto* id = s.target.get_if<ex::Identifier>()) {
        auto assigned = in.environment.assign(id->name, std::move(v));
        if (!assigned) outcome = value_error(std::move(assigned).error());
    } else if (const auto* field = s.target.get_if<ex::FieldAccess>()) {
        outcome = in.assign_field(*field->object, field->field, std::move(v));
    } else if (const auto* index = s.target.get_if<ex::IndexAccess>()) {
        outcome = in.assign_index(*index->object, *index->index, std::move(v));
    } else {
        outcome = value_error("Invalid assignment target");
    }
    if (is_error(outcome)) in.pending = std::move(outcome);
}

// ---- exceptions ------------------------------------------------------------

void exec_try(Interpreter& in, const st::TryExcept& s) {
    in.environment.push_scope();
    in.run_program(s.try_block);
    if (!in.has_pending_error()) {
        in.environment.pop_scope();
        return;
    }
    Value caught = std::move(*in.pending);
    in.environment.pop_scope();
    in.environment.push_scope();
    in.environment.define(s.except_var, in.caught_error(caught), BindingKind::Mutable);
    in.error_stack.clear();
    in.pending.reset();
    in.run_program(s.except_block);
    in.environment.pop_scope();
}

// ---- match -----------------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// "Head(name)": the trimmed head and the name without its parentheses.
struct CasePattern {
    std::string_view head;
    std::string_view binding;
};

CasePattern split_case(std::string_view text, size_t paren) {
    std::string_view binding = text.substr(paren);
    while (!binding.empty() && (binding.front() == '(' || binding.front() == ')')) binding.remove_prefix(1);
    while (!binding.empty() && (binding.back() == '(' || binding.back() == ')')) binding.remove_suffix(1);
    return {trim(text.substr(0, paren)), binding};
}

// Result and Option values match their short or qualified variant name.
void match_wrapper(Interpreter& in, const st::Match& s, const Value& v) {
    bool is_result = v.is(ValueTag::Result);
    std::string_view short_name = is_result ? (v.flag() ? "Ok" : "Err") : (v.flag() ? "Some" : "None");
    std::string_view key = is_result ? (v.flag() ? "Result::Ok" : "Result::Err")
                                     : (v.flag() ? "Option::Some" : "Option::None");
    bool has_inner = is_result || v.flag();
    for (const auto& [text, body] : s.cases) {
        size_t paren = text.find('(');
        if (paren != std::string::npos) {
            CasePattern p = split_case(text, paren);
            if (p.head != short_name && p.head != key) continue;
            if (has_inner) in.environment.define(std::string(p.binding), v.inner(), BindingKind::Mutable);
        } else {
            std::string_view whole = trim(text);
            if (whole != short_name && whole != key) continue;
        }
        in.run_program(body);
        return;
    }
    if (s.default_case) in.run_program(*s.default_case);
}

// Tagged, Str, Float and Enum values match by key text; a tagged value's
// fields "$0", "$1", ... bind as name, name_1, ...
void match_keyed(Interpreter& in, const st::Match& s, const Value& v, std::string_view key) {
    for (const auto& [text, body] : s.cases) {
        size_t paren = text.find('(');
        if (paren != std::string::npos) {
            CasePattern p = split_case(text, paren);
            if (p.head != key) continue;
            if (v.is(ValueTag::Tagged)) {
                const DictMap& fields = v.payload<RecordObject>().fields;
                for (size_t i = 0;; ++i) {
                    const Value* field = fields.find("$" + std::to_string(i));
                    if (!field) break;
                    std::string name(p.binding);
                    if (i > 0) name += "_" + std::to_string(i);
                    in.environment.define(std::move(name), *field, BindingKind::Mutable);
                }
            }
        } else if (text != key) {
            continue;
        }
        in.run_program(body);
        return;
    }
    if (s.default_case) in.run_program(*s.default_case);
}

void exec_match(Interpreter& in, const st::Match& s) {
    Value v = in.evaluate(s.value);
    if (is_error(v)) {
        in.pending = std::move(v);
        return;
    }
    switch (v.tag()) {
        case ValueTag::Result:
        case ValueTag::Option:
            return match_wrapper(in, s, v);
        case ValueTag::Tagged:
            return match_keyed(in, s, v, v.payload<RecordObject>().name);
        case ValueTag::Str:
        case ValueTag::Enum:
            return match_keyed(in, s, v, v.text());
        case ValueTag::Float:
            return match_keyed(in, s, v, display_float(v.as_float()));
        default:
            if (s.default_case) in.run_program(*s.default_case);
            return;
    }
}

// ---- declarations ------------------------------------------------------------

Ref<ClosureCell> closure_cell(Environment env) {
    return Ref<ClosureCell>(Ref<EnvironmentCell>::make(std::move(env)));
}

// Top-level functions capture nothing and read globals at call time; nested
// ones take the current values of the free names their body uses.
void exec_func_def(Interpreter& in, const st::FuncDef& def) {
    bool generator = def.is_generator || statements_yield(def.body);
    if (def.is_async && generator) return fail_with(in, "Async generators are not supported");
    Ref<ClosureCell> closure;
    if (in.environment.scope_count() != 1) {
        closure = generator ? closure_cell(in.environment.new_child(true))
                            : closure_cell(capture_closure(in.environment, def.params, def.body, def.name));
    }
    auto tag = generator ? ValueTag::GeneratorDef : def.is_async ? ValueTag::AsyncFunction : ValueTag::Function;
    auto body = FunctionBodyHandle::create_named(def.name, def.body);
    if (!closure) in.program_function_bodies.insert(body.id());
    in.environment.define(def.name, value_function(tag, def.params, std::move(body), std::move(closure)),
                          BindingKind::Mutable);
}

// Each variant E::V is a one-argument constructor of a tagged value.
void exec_enum_def(Interpreter& in, const st::EnumDef& def) {
    for (const std::string& variant : def.variants) {
        std::string tag = def.name + "::" + variant;
        std::vector<Expr> args;
        args.emplace_back(ex::Identifier{"$0"});
        StmtList body;
        body.emplace_back(st::Return{Expr(ex::Tag{tag, std::move(args)})});
        Value ctor = value_function(ValueTag::Function, {"$0"}, FunctionBodyHandle::create(std::move(body)), {});
        in.environment.define(std::move(tag), std::move(ctor), BindingKind::Mutable);
    }
}

// Methods capture the whole environment as it stands at the declaration.
void exec_struct_def(Interpreter& in, const st::StructDef& def) {
    std::vector<std::string> field_names;
    field_names.reserve(def.fields.size());
    for (const auto& field : def.fields) field_names.push_back(field.first);
    DictMap methods;
    for (const Stmt& stmt : def.methods) {
        const auto* m = stmt.get_if<st::FuncDef>();
        if (!m) continue;
        bool generator = m->is_generator || statements_yield(m->body);
        if (m->is_async && generator) return fail_with(in, "Async generators are not supported");
        Value method;
        if (generator) {
            auto body = FunctionBodyHandle::create_named(def.name + "." + m->name, m->body);
            method = value_function(ValueTag::GeneratorDef, m->params, std::move(body),
                                    closure_cell(in.environment.new_child(true)));
        } else {
            // An async method starts a task when called, as an async function does.
            // Named Type.method, as the VM names it, for a call of it as a value.
            method = value_function(m->is_async ? ValueTag::AsyncFunction : ValueTag::Function, m->params,
                                    FunctionBodyHandle::create_named(def.name + "." + m->name, m->body),
                                    closure_cell(in.environment.clone()));
        }
        dict_insert(methods, m->name, std::move(method));
    }
    in.environment.define(def.name, value_struct_def(def.name, std::move(field_names), std::move(methods)),
                          BindingKind::Mutable);
}

// ---- modules and tasks ---------------------------------------------------------

void exec_import(Interpreter& in, const st::Import& s) { execute_import(in, s); }

using VisibleBindings = std::unordered_map<std::string, std::pair<Value, BindingKind>>;

// The outer names the block uses, as the bytecode compiler resolves them
// against the visible bindings; its refusal (a break outside a loop, say)
// is the statement's error. The compiled code is not used.
Result<std::vector<std::string>, std::string> spawn_captures(const StmtList& body, const VisibleBindings& visible) {
    Compiler compiler;
    compiler.set_slot_locals(true);
    compiler.set_scope_depth(1);
    compiler.set_free_names(collect_free_names(body));
    compiler.set_enclosing_test([&visible](std::string_view name) { return visible.contains(std::string(name)); });
    for (const Stmt& stmt : body) {
        CompileStatus compiled = compiler.compile_statement(stmt);
        if (!compiled) return fail(std::move(compiled).error());
    }
    return compiler.upvalues();
}

// The task's root environment: the builtins plus a transferable copy of
// each outer variable the block uses, with its binding kind. Nothing on
// failure, which the message names.
std::optional<Environment> spawn_start_environment(Interpreter& in, const StmtList& body, std::string& failure) {
    VisibleBindings visible = in.environment.snapshot();
    auto captures = spawn_captures(body, visible);
    if (!captures) {
        failure = std::move(captures).error();
        return std::nullopt;
    }
    Environment start;
    register_builtins(start);
    for (const std::string& name : *captures) {
        auto found = visible.find(name);
        if (found == visible.end()) continue;  // resolved at run time inside the task
        const auto& [value, kind] = found->second;
        uint64_t budget = kSendableBudget;
        std::optional<SendableValue> sendable = value_to_sendable(value, 0, budget);
        if (!sendable) {
            failure = "Spawn capture '" + name +
                      "' is not transferable; channels, closures, promises, generators and host handles require an "
                      "explicit sharing contract";
            return std::nullopt;
        }
        start.define(name, value_from_sendable(std::move(*sendable)), kind);
    }
    return start;
}

// The block runs as a detached task in a fresh interpreter; the statement
// goes on at once and gives no value.
void exec_spawn(Interpreter& in, const st::Spawn& s) {
    std::string failure;
    std::optional<Environment> start = spawn_start_environment(in, s.body, failure);
    if (!start) return fail_with(in, std::move(failure));
    Value block = value_function(ValueTag::Function, {}, FunctionBodyHandle::create(s.body), {});
    auto task = create_task(std::move(block), {}, std::move(*start), in.capabilities, in.captured_output);
    if (!task) return fail_with(in, std::move(task).error());
    spawn_on_shared_runtime(std::move(*task));
}

// The position of a statement kind in the node variant.
template <typename T, size_t I = 0>
constexpr size_t kind_index() {
    if constexpr (std::is_same_v<std::variant_alternative_t<I, Stmt::Node>, T>) {
        return I;
    } else {
        return kind_index<T, I + 1>();
    }
}

template <typename T>
const T& node_as(const Stmt::Node& node) {
    return *std::get_if<T>(&node);
}

}  // namespace

// `?` unwound the statement with a stand-in failure: the function returns
// the Err or None instead, past any `except` around the statement.
void Interpreter::execute(const Stmt& stmt) {
    dispatch(stmt);
    if (try_return) [[unlikely]] pending = std::exchange(try_return, std::nullopt);
}

// Dispatch by the node's kind index keeps the hot path to one jump.
void Interpreter::dispatch(const Stmt& stmt) {
    if (cancelled()) return fail_with(*this, "Task was cancelled");
    const Stmt::Node& node = stmt.node;
    switch (node.index()) {
        case kind_index<st::Let>(): return exec_let(*this, node_as<st::Let>(node));
        case kind_index<st::Const>(): return exec_const(*this, node_as<st::Const>(node));
        case kind_index<st::Assign>(): return exec_assign(*this, node_as<st::Assign>(node));
        case kind_index<st::FuncDef>(): return exec_func_def(*this, node_as<st::FuncDef>(node));
        case kind_index<st::EnumDef>(): return exec_enum_def(*this, node_as<st::EnumDef>(node));
        case kind_index<st::Match>(): return exec_match(*this, node_as<st::Match>(node));
        case kind_index<st::ExprStmt>(): return exec_expr_stmt(*this, node_as<st::ExprStmt>(node));
        case kind_index<st::Return>(): return exec_return(*this, node_as<st::Return>(node));
        case kind_index<st::If>(): return exec_if(*this, node_as<st::If>(node));
        case kind_index<st::Loop>(): return exec_loop(*this, node_as<st::Loop>(node));
        case kind_index<st::For>(): return exec_for(*this, node_as<st::For>(node));
        case kind_index<st::While>(): return exec_while(*this, node_as<st::While>(node));
        case kind_index<st::Break>():
            return exec_loop_control(*this, LoopSignal::Break, "break can only be used inside a loop");
        case kind_index<st::Continue>():
            return exec_loop_control(*this, LoopSignal::Continue, "continue can only be used inside a loop");
        case kind_index<st::TryExcept>(): return exec_try(*this, node_as<st::TryExcept>(node));
        case kind_index<st::Block>(): return execute_block(node_as<st::Block>(node).body);
        case kind_index<st::Import>(): return exec_import(*this, node_as<st::Import>(node));
        case kind_index<st::Export>(): return execute(*node_as<st::Export>(node).stmt);
        case kind_index<st::StructDef>(): return exec_struct_def(*this, node_as<st::StructDef>(node));
        case kind_index<st::Spawn>(): return exec_spawn(*this, node_as<st::Spawn>(node));
        default: return;  // test declarations belong to the test runner
    }
}

}  // namespace zorv
