// The generator runner: creating a generator, resuming it one step, and the
// frame-stack machine that runs a lowered body up to its next `yield`.
#include <string>
#include <utility>

#include "interpreter/generators.hpp"
#include "interpreter/mod.hpp"
#include "interpreter/native_functions/mod.hpp"
#include "interpreter/value_ops.hpp"
#include "interpreter/value_display.hpp"

namespace zorv {

namespace {

bool is_error(const Value& v) { return is_raised_error(v); }

// A nested list of a shared body, kept alive by the body it lives in.
SharedStatements share(const SharedStatements& owner, const StmtList& nested) {
    // The aliasing constructor points at the nested list but shares ownership of the whole body. A
    // frame holding it therefore keeps the lowered tree alive without copying a statement.
    return SharedStatements(owner, &nested);
}

// Stands in for a missing branch, so a Block frame always has a list to ask for its size.
SharedStatements empty_statements() {
    static const SharedStatements empty = std::make_shared<const StmtList>();
    return empty;
}

// The Scope frame goes below the Block frame and so surfaces when the block is done, at which
// point it undoes the push made here. Each Scope frame on the stack answers for one scope pushed
// on the environment; code that drops one must pop the other.
void push_block_frame(Interpreter& in, FrameStack& frames, SharedStatements statements, bool with_scope) {
    if (with_scope) {
        in.environment.push_scope();
        frames.emplace_back(gen::Scope{});
    }
    frames.emplace_back(gen::Block{std::move(statements), 0});
}

// Pops to the nearest loop: `continue` keeps it for its next test or
// element, `break` drops it.
std::optional<Value> unwind_to_loop(Interpreter& in, FrameStack& frames, bool is_continue) {
    while (!frames.empty()) {
        GeneratorFrame frame = std::move(frames.back());
        frames.pop_back();
        // Scopes opened inside the loop body are closed on the way out, as they would be had their
        // blocks run to the end.
        if (std::holds_alternative<gen::Scope>(frame)) {
            in.environment.pop_scope();
            continue;
        }
        if (std::holds_alternative<gen::Loop>(frame) || std::holds_alternative<gen::For>(frame)) {
            // With the stack For, Scope, Block, a `continue` leaves For on top, ready for its next
            // element, while a `break` leaves what was below it. Except frames passed on the way
            // are discarded, since control leaves their `try`.
            if (is_continue) frames.push_back(std::move(frame));
            return std::nullopt;
        }
    }
    return value_error("loop control can only be used inside a loop");
}

// ---- match -------------------------------------------------------------------

struct MatchView {
    std::string name;
    std::string qualified;
    std::vector<std::pair<std::string, Value>> fields;
};

std::optional<MatchView> match_view(const Value& v) {
    switch (v.tag()) {
        case ValueTag::Tagged: {
            const auto& record = v.payload<RecordObject>();
            MatchView view{record.name, record.name, {}};
            for (const auto& entry : record.fields) view.fields.emplace_back(entry.key->text, entry.value);
            return view;
        }
        // A float is matched by its display text, so a label has to be written just as the number
        // prints.
        case ValueTag::Float: {
            std::string text = display_float(v.as_float());
            return MatchView{text, text, {}};
        }
        case ValueTag::Str:
        case ValueTag::Enum: return MatchView{v.text(), v.text(), {}};
        case ValueTag::Result: {
            std::string word = v.flag() ? "Ok" : "Err";
            return MatchView{word, "Result::" + word, {{"$0", v.inner()}}};
        }
        case ValueTag::Option:
            if (v.flag()) return MatchView{"Some", "Option::Some", {{"$0", v.inner()}}};
            return MatchView{"None", "Option::None", {}};
        // Values of other kinds have no label form and can reach only the default case.
        default: return std::nullopt;
    }
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

const Value* view_field(const MatchView& view, const std::string& name) {
    for (const auto& field : view.fields) {
        if (field.first == name) return &field.second;
    }
    return nullptr;
}

// The list to run for the value; the matching case's bindings are defined
// in the current scope.
const StmtList* generator_match_value(Interpreter& in, const Value& v, const st::Match& match) {
    std::optional<MatchView> view = match_view(v);
    const StmtList* fallback = match.default_case ? &*match.default_case : nullptr;
    if (!view) return fallback;
    for (const auto& [label, body] : match.cases) {
        // Without a parenthesis the position is npos and the head is the whole label. For
        // "Result::Ok(x)" the position is 10, the head "Result::Ok" and the binding "x".
        size_t paren = label.find('(');
        std::string_view head = trim(std::string_view(label).substr(0, paren));
        // Cases are tried in source order, and the first whose head fits wins.
        if (head != view->name && head != view->qualified) continue;
        if (paren != std::string::npos && !view->fields.empty()) {
            std::string_view binding = std::string_view(label).substr(paren + 1);
            while (!binding.empty() && binding.back() == ')') binding.remove_suffix(1);
            // The first field takes the binding's name and later ones get a numbered suffix:
            // "Pair(p)" on fields $0 = 3 and $1 = 4 defines p = 3 and p_1 = 4. Fields not named by
            // position are not found by this lookup and bind nothing.
            for (size_t i = 0; i < view->fields.size(); ++i) {
                const Value* field = view_field(*view, "$" + std::to_string(i));
                if (!field) continue;
                std::string name(binding);
                if (i > 0) name += "_" + std::to_string(i);
                in.environment.define(std::move(name), *field, BindingKind::Mutable);
            }
        }
        return &body;
    }
    return fallback;
}

// ---- statements --------------------------------------------------------------

// What one statement did to the run: nothing, a stop, or a failure.
struct StepResult {
    // `value` carries the yielded value for Yield and the failure for Raise. A default-made result
    // means the machine goes on with whatever frame is now on top.
    enum Kind : uint8_t { Continue, Yield, Complete, Raise } kind = Continue;
    Value value;
};

StepResult raise(Value failure) { return {StepResult::Raise, std::move(failure)}; }

StepResult complete() { return {StepResult::Complete, Value::null()}; }

// `?` on an Err or a None left its return in `try_return` (its stand-in
// failure is dropped): the body ends there as at a `return`, and the Err
// is never seen by the consumer.
bool left_by_try(Interpreter& in) {
    if (!in.try_return) return false;
    // Cleared here so that the mark ends this body only and does not affect a later evaluation.
    in.try_return.reset();
    return true;
}

// Whether a delegated statement still holds a `yield` the lowering did not
// hoist (one inside an `export`), whose value reaches the executor as a
// return.
bool holds_yield(const Stmt& stmt) {
    if (const auto* s = stmt.get_if<st::Export>()) return holds_yield(*s->stmt);
    if (const auto* s = stmt.get_if<st::Let>()) return expr_needs_lowering(s->value);
    if (const auto* s = stmt.get_if<st::Const>()) return expr_needs_lowering(s->value);
    if (const auto* s = stmt.get_if<st::Assign>()) return expr_needs_lowering(s->target) || expr_needs_lowering(s->value);
    if (const auto* s = stmt.get_if<st::ExprStmt>()) return expr_needs_lowering(s->expr);
    return false;
}

// Runs a statement the machine has no frame for through the ordinary executor, whose outcome
// arrives in `pending`. It cannot stop inside, so a statement that holds a `yield` must not end up
// here unlowered.
StepResult delegate(Interpreter& in, const Stmt& stmt) {
    in.execute(stmt);
    if (!in.pending) return {};
    Value outcome = std::move(*in.pending);
    // Taken off the interpreter at once: from here the outcome travels as a StepResult, and a
    // leftover would look like a fresh failure to the next statement.
    in.pending.reset();
    if (outcome.is(ValueTag::Return)) {
        if (!holds_yield(stmt)) return complete();
        return raise(value_error("yield in a generator must be a standalone statement"));
    }
    return raise(std::move(outcome));
}

StepResult start_for(Interpreter& in, FrameStack& frames, const SharedStatements& owner, const st::For& s) {
    Value iterable = in.evaluate(s.iterable);
    if (left_by_try(in)) return complete();
    if (is_error(iterable)) return raise(std::move(iterable));
    // Generators are kept as they are and pulled one element per pass. Everything else is
    // converted up front, because handle_for walks arrays and generators only.
    if (!iterable.is(ValueTag::Generator)) {
        iterable = call_native(in, "__vm_for_iterable", {std::move(iterable)});
        if (is_error(iterable)) return raise(std::move(iterable));
    }
    frames.emplace_back(gen::For{s.var, std::move(iterable), 0, share(owner, s.body)});
    return {};
}

// Starts one statement. Compound statements do not run their bodies here: they push frames and
// return, so nesting grows the frame stack instead of the native one, and a `yield` can stop the
// run at any depth.
StepResult execute_statement(Interpreter& in, FrameStack& frames, const SharedStatements& owner, const Stmt& stmt) {
    if (const auto* s = stmt.get_if<st::ExprStmt>()) {
        const auto* y = s->expr.get_if<ex::Yield>();
        if (!y) return delegate(in, stmt);
        Value v = y->value ? in.evaluate(**y->value) : Value::null();
        if (left_by_try(in)) return complete();
        if (is_error(v)) return raise(std::move(v));
        return {StepResult::Yield, std::move(v)};
    }
    if (const auto* s = stmt.get_if<st::Return>()) {
        // The returned expression is evaluated for its effects and its errors, then discarded; the
        // consumer just sees the generator end.
        if (s->value) {
            Value v = in.evaluate(*s->value);
            if (left_by_try(in)) return complete();
            if (is_error(v)) return raise(std::move(v));
        }
        return {StepResult::Complete, Value::null()};
    }
    if (const auto* s = stmt.get_if<st::If>()) {
        Value cond = in.evaluate(s->condition);
        if (left_by_try(in)) return complete();
        if (is_error(cond)) return raise(std::move(cond));
        if (cond.is_truthy()) {
            push_block_frame(in, frames, share(owner, s->then_branch), true);
        } else {
            push_block_frame(in, frames, s->else_branch ? share(owner, *s->else_branch) : empty_statements(), true);
        }
        return {};
    }
    if (const auto* s = stmt.get_if<st::Loop>()) {
        std::shared_ptr<const Expr> condition;
        // Points into the shared body like a nested list does; an empty pointer makes the loop
        // endless until something breaks out.
        if (s->condition) condition = std::shared_ptr<const Expr>(owner, &*s->condition);
        frames.emplace_back(gen::Loop{std::move(condition), share(owner, s->body)});
        return {};
    }
    if (const auto* s = stmt.get_if<st::While>()) {
        frames.emplace_back(gen::Loop{std::shared_ptr<const Expr>(owner, &s->condition), share(owner, s->body)});
        return {};
    }
    if (const auto* s = stmt.get_if<st::For>()) return start_for(in, frames, owner, *s);
    if (stmt.is<st::Break>() || stmt.is<st::Continue>()) {
        // Nothing is pushed here: the unwinding has already left the right frame on top for the
        // next step.
        if (std::optional<Value> refused = unwind_to_loop(in, frames, stmt.is<st::Continue>())) {
            return raise(std::move(*refused));
        }
        return {};
    }
    if (const auto* s = stmt.get_if<st::TryExcept>()) {
        // The handler goes below the scope and block of the `try`. A failure inside finds it while
        // unwinding, and a normal finish pops it last, without effect.
        frames.emplace_back(gen::Except{s->except_var, share(owner, s->except_block)});
        push_block_frame(in, frames, share(owner, s->try_block), true);
        return {};
    }
    if (const auto* s = stmt.get_if<st::Block>()) {
        push_block_frame(in, frames, share(owner, s->body), true);
        return {};
    }
    if (const auto* s = stmt.get_if<st::Match>()) {
        Value v = in.evaluate(s->value);
        if (left_by_try(in)) return complete();
        if (is_error(v)) return raise(std::move(v));
        const StmtList* arm = generator_match_value(in, v, *s);
        // No scope is pushed, because the bindings were just defined in the current one and the
        // arm runs there too. A value without a matching case runs an empty list.
        push_block_frame(in, frames, arm ? share(owner, *arm) : empty_statements(), false);
        return {};
    }
    return delegate(in, stmt);
}

// ---- frames ------------------------------------------------------------------

void next_iteration(Interpreter& in, FrameStack& frames, gen::For frame, Value element) {
    // The position is advanced before the frame goes back, so `continue` and a resumed run both
    // pick up the next element.
    frame.position += 1;
    // Body and variable name are copied out first, because the frame is moved onto the stack just
    // below.
    SharedStatements body = frame.body;
    std::string var = frame.var;
    frames.emplace_back(std::move(frame));
    // Each pass gets a fresh scope for the loop variable, closed by its Scope frame before the For
    // frame surfaces again.
    in.environment.push_scope();
    in.environment.define(std::move(var), std::move(element), BindingKind::Mutable);
    frames.emplace_back(gen::Scope{});
    frames.emplace_back(gen::Block{std::move(body), 0});
}

StepResult handle_for(Interpreter& in, FrameStack& frames, gen::For frame) {
    if (frame.iterable.is(ValueTag::Array)) {
        const auto& items = frame.iterable.items();
        // The For frame was already popped by handle_frame, so returning without pushing it ends
        // the loop.
        if (frame.position >= items.size()) return {};
        // Copied out before the frame, which owns the array, is moved away. For two items,
        // positions 0 and 1 run the body and position 2 ends the loop.
        Value element = items[frame.position];
        next_iteration(in, frames, std::move(frame), std::move(element));
        return {};
    }
    if (frame.iterable.is(ValueTag::Generator)) {
        // Pulls one element from the inner generator: Some is the next element, None the end of
        // the loop, and anything that is not an Option a failure to pass on.
        Value step = in.generator_next(frame.iterable);
        if (!step.is(ValueTag::Option)) return raise(std::move(step));
        if (!step.flag()) return {};
        Value element = step.inner();
        next_iteration(in, frames, std::move(frame), std::move(element));
        return {};
    }
    return raise(value_error("Invalid generator iterable"));
}

// The innermost frame; a Block frame, the common case, is advanced where it
// stands instead of being popped and pushed back.
StepResult handle_frame(Interpreter& in, FrameStack& frames) {
    if (auto* block = std::get_if<gen::Block>(&frames.back())) {
        // A finished block only removes itself; the Scope frame below it, if there is one, closes
        // the scope on the next step.
        if (block->next_index >= block->statements->size()) {
            frames.pop_back();
            return {};
        }
        // A copy of the pointer is needed because executing the statement may push or pop frames,
        // which can move or destroy the Block frame while its statement is still in use.
        SharedStatements owner = block->statements;
        // The index moves on before the statement runs. After a `yield` the run therefore resumes
        // at the following statement and does not yield the same value again.
        const Stmt& stmt = (*owner)[block->next_index++];
        return execute_statement(in, frames, owner, stmt);
    }
    // Frames other than blocks are popped first; one that has more to do has to put itself back.
    GeneratorFrame frame = std::move(frames.back());
    frames.pop_back();
    if (std::holds_alternative<gen::Scope>(frame)) {
        in.environment.pop_scope();
        return {};
    }
    if (auto* loop = std::get_if<gen::Loop>(&frame)) {
        if (loop->condition) {
            Value cond = in.evaluate(*loop->condition);
            if (left_by_try(in)) return complete();
            if (is_error(cond)) return raise(std::move(cond));
            // A false condition returns with the frame already gone, which ends the loop.
            if (!cond.is_truthy()) return {};
        }
        SharedStatements body = loop->body;
        // The loop goes back under its body, so its condition is tested again once the body's
        // block and scope have been popped.
        frames.push_back(std::move(frame));
        push_block_frame(in, frames, std::move(body), true);
        return {};
    }
    if (auto* each = std::get_if<gen::For>(&frame)) return handle_for(in, frames, std::move(*each));
    return {};  // an Except frame whose try block completed
}

// Pops to the nearest `except`; true when one takes the failure.
bool catch_failure(Interpreter& in, FrameStack& frames, const Value& failure) {
    while (!frames.empty()) {
        GeneratorFrame frame = std::move(frames.back());
        frames.pop_back();
        if (std::holds_alternative<gen::Scope>(frame)) {
            // Keeps the environment in step while unwinding, so the handler runs in the scope
            // where the `try` statement stood.
            in.environment.pop_scope();
            continue;
        }
        auto* handler = std::get_if<gen::Except>(&frame);
        if (!handler) continue;
        // The failure is handled from here on, so traces of it on the interpreter are cleared; a
        // leftover pending outcome would be taken for a new failure.
        in.pending.reset();
        Value caught = in.caught_error(failure);
        in.error_stack.clear();
        // The Except frame is off the stack by now, so a failure raised inside the handler block
        // goes to the next outer `except`. The error variable gets a scope of its own, closed by
        // the Scope frame after the block.
        in.environment.push_scope();
        in.environment.define(handler->except_var, std::move(caught), BindingKind::Mutable);
        frames.emplace_back(gen::Scope{});
        frames.emplace_back(gen::Block{handler->except_block, 0});
        return true;
    }
    return false;
}

// Every exit after the depth was raised must pass through here, to give that level back.
RunOutcome finish(Interpreter& in, RunOutcome outcome) {
    // Records the call stack of a pending error unless one was recorded already, so the innermost
    // trace is kept.
    if (in.has_pending_error() && in.error_stack.empty()) in.error_stack = in.call_stack;
    if (in.call_depth > 0) --in.call_depth;
    return outcome;
}

}  // namespace

RunOutcome run_generator_until_yield(Interpreter& in, FrameStack& frames) {
    // Tested before the depth is raised, which is why this return does not go through finish().
    if (in.call_depth >= kMaxCallDepth || in.call_stack.size() >= kMaxCallDepth) {
        return {RunOutcomeKind::Failed, value_error("Maximum call stack depth of " + std::to_string(kMaxCallDepth) +
                                                    " exceeded while calling <generator>")};
    }
    ++in.call_depth;
    // Each turn advances the top frame by one step, and all progress lives in `frames`. On Yielded
    // the caller can store them and later call again to continue.
    while (!frames.empty()) {
        // Checked at each step, so even an endless loop notices a cancellation between two
        // statements. It returns directly and not through catch_failure, so an `except` in the
        // body cannot swallow it.
        if (in.cancelled()) {
            frames.pop_back();
            return finish(in, {RunOutcomeKind::Failed, value_error("Task was cancelled")});
        }
        StepResult step = handle_frame(in, frames);
        switch (step.kind) {
            case StepResult::Continue: break;
            case StepResult::Yield: return finish(in, {RunOutcomeKind::Yielded, std::move(step.value)});
            case StepResult::Complete: return finish(in, {RunOutcomeKind::Completed, Value::null()});
            case StepResult::Raise:
                if (!catch_failure(in, frames, step.value)) {
                    return finish(in, {RunOutcomeKind::Failed, std::move(step.value)});
                }
                break;
        }
    }
    // An empty stack means the body ran off its end, which counts as a plain completion.
    return finish(in, {RunOutcomeKind::Completed, Value::null()});
}

// ---- creating and resuming ---------------------------------------------------------

namespace {

// The scope a generator made from a closure starts in: the closure's
// scopes above the globals, or a module's scope whole, since its steps
// keep the module's globals.
Environment generator_scope(EnvironmentCell& cell) {
    std::lock_guard lock(cell.mutex);
    return cell.of_module ? cell.environment.clone() : cell.environment.new_child(true);
}

}  // namespace

Value Interpreter::create_generator(const std::vector<std::string>& params, const FunctionBodyHandle& body,
                                    const Ref<ClosureCell>& captured, const std::vector<Value>& args) {
    // The program's own generator made by a module's code belongs to the
    // program, as the program's functions run at home there.
    const bool program_body = !captured && program_function_bodies.contains(body.id());
    const Environment& owner = program_body && home_environment ? *home_environment : environment;
    Environment env = [&] {
        if (!captured) return owner.new_child(false);
        return generator_scope(static_cast<EnvironmentCell&>(*captured));
    }();
    // A scope of its own for the function's name and parameters, so they are not defined in the
    // captured scopes.
    env.push_scope();
    if (body.name()) {
        env.define(*body.name(), value_function(ValueTag::GeneratorDef, params, body.clone(), captured),
                   BindingKind::Mutable);
    }
    // Binds as many pairs as both lists have; it makes no arity check itself.
    for (size_t i = 0; i < params.size() && i < args.size(); ++i) env.define(params[i], args[i], BindingKind::Mutable);
    uint64_t counter = 0;
    SharedFunctionBody registered = body.get();
    // Lowering consumes its input, while the registered body is const and shared with other
    // handles, so each generator lowers a copy. The counter can start at 0 each time, because the
    // temporaries live in that generator's own environment.
    StmtList copy = registered ? registered->statements : StmtList{};
    auto lowered = std::make_shared<const StmtList>(lower_generator_block(std::move(copy), counter));
    // Compared with the resuming interpreter's environment in generator_next(), to tell whether
    // the generator is at home there.
    auto state = Ref<TreeGeneratorState>::make(owner.new_child(false));
    FrameStack frames;
    // Nothing of the body runs yet: the stack holds one block at index 0, and the first
    // generator_next() starts it.
    frames.emplace_back(gen::Block{std::move(lowered), 0});
    state->continuation.emplace(std::move(env), std::move(frames));
    // Remembered so that a later step can be held to what was permitted at creation.
    state->creation_capabilities = capabilities;
    // A captured module scope is used wherever the generator is walked. Without a capture, a
    // function of the running module takes that module's scope and is marked as made inside; the
    // program's own functions get neither.
    if (captured && static_cast<EnvironmentCell&>(*captured).of_module) {
        state->module_env = captured;
    } else if (!captured && module_scope && !program_body) {
        state->module_env = module_scope;
        state->made_inside = true;
    }
    return value_generator(params, Ref<GeneratorState>(std::move(state)));
}

Value call_generator_method(Interpreter& in, const Value& receiver, std::string_view method, const Value& definition,
                            const std::vector<Value>& args) {
    const FunctionObject& fn = definition.payload<FunctionObject>();
    const RecordObject& instance = receiver.payload<RecordObject>();
    Arity arity = method_arity(instance.name, method, fn.params);
    // Returned before anything is built, so a wrong argument count fails at the call and not at
    // the first step.
    if (std::optional<Value> wrong = check_call_arity(arity, args.size())) return std::move(*wrong);
    if (!fn.params.empty() && fn.params.front() == "self") {
        std::vector<Value> with_self;
        with_self.reserve(args.size() + 1);
        // The receiver goes first to line up with the leading "self" parameter, shifting the
        // arguments by one.
        with_self.push_back(receiver);
        with_self.insert(with_self.end(), args.begin(), args.end());
        return in.create_generator(fn.params, fn.body, fn.closure, with_self);
    }
    bool of_module = fn.closure && static_cast<EnvironmentCell&>(*fn.closure).of_module;
    Environment env = [&] {
        if (!fn.closure) return in.environment.new_child(false);
        return generator_scope(static_cast<EnvironmentCell&>(*fn.closure));
    }();
    env.push_scope();
    // The fields are bound by value of the moment into a scope below the parameters, so a
    // parameter with a field's name is defined in the inner scope.
    for (const auto& field : instance.fields) env.define(field.key->text, field.value, BindingKind::Mutable);
    // create_generator() takes captured scopes as a cell, so the environment with the fields is
    // wrapped in a new one. The module mark is carried over because generator_scope() decides by
    // it whether to keep the scope whole.
    Ref<EnvironmentCell> cell = Ref<EnvironmentCell>::make(std::move(env));
    cell->of_module = of_module;
    Value made = in.create_generator(fn.params, fn.body, Ref<ClosureCell>(std::move(cell)), args);
    // Its steps work on the module's own globals, not this call's copy.
    if (of_module) static_cast<TreeGeneratorState&>(*made.payload<GeneratorObject>().state).module_env = fn.closure;
    return made;
}

namespace {

Value already_resuming() { return value_error("Generator is already being resumed"); }

// Runs one step with the generator's environment in place of the
// interpreter's and, unless it keeps its module's, the interpreter's live
// global scope swapped in.
RunOutcome run_step(Interpreter& in, Environment& generator_env, FrameStack& frames, const CapabilityFlags& step_caps,
                    const Ref<ClosureCell>& module_ref) {
    EnvironmentCell* module = module_ref ? &static_cast<EnvironmentCell&>(*module_ref) : nullptr;
    const bool live_globals = !module;
    // A module's generator takes its module's globals as they stand and
    // leaves its writes there, as a call of the module's function does.
    if (module) {
        // The lock covers only the clone. It is released before the step, since module code
        // running in the step may need the same cell.
        Environment current = [&] {
            std::lock_guard lock(module->mutex);
            return module->environment.clone();
        }();
        generator_env.swap_global_scope(current);
    }
    // From here until the exchange after the run, `own` holds the caller's environment and the
    // interpreter works on the generator's.
    Environment own = std::exchange(in.environment, std::move(generator_env));
    // Lends the caller's current globals to the generator, so it sees changes made since its last
    // step and its own writes reach the program.
    if (live_globals) in.environment.swap_global_scope(own);
    // With the module's globals in place, the program's own functions it
    // calls back still find the program's.
    Environment* outer_home = in.home_environment;
    if (!live_globals && !outer_home) in.home_environment = &own;
    // A step starts with no pending outcome or loop signal, or it would act on the caller's. Both
    // are put back after the run, together with the capabilities.
    std::optional<Value> saved_pending = std::exchange(in.pending, std::nullopt);
    LoopSignal saved_signal = std::exchange(in.loop_signal, LoopSignal::None);
    CapabilityFlags saved_caps = std::exchange(in.capabilities, step_caps);
    Ref<ClosureCell> outer_module = module ? std::exchange(in.module_scope, module_ref) : Ref<ClosureCell>();
    RunOutcome outcome = run_generator_until_yield(in, frames);
    if (module) in.module_scope = std::move(outer_module);
    in.home_environment = outer_home;
    // Undone before the environments are exchanged back, while `own` still belongs to the caller:
    // the globals, with the step's writes, return to it. What is kept for the next step is the
    // generator's local scopes and their state.
    if (live_globals) in.environment.swap_global_scope(own);
    generator_env = std::exchange(in.environment, std::move(own));
    in.pending = std::move(saved_pending);
    in.loop_signal = saved_signal;
    in.capabilities = saved_caps;
    // Hands the globals the step worked on back to the module, which is how its writes become
    // visible to the module's other functions.
    if (module) {
        std::lock_guard lock(module->mutex);
        module->environment.swap_global_scope(generator_env);
    }
    return outcome;
}

}  // namespace

Value Interpreter::generator_next(const Value& generator) {
    if (!generator.is(ValueTag::Generator)) return value_error("generator_next() can only be called on generators");
    // Holds its own reference, so the state stays alive through the step even if the running code
    // drops the generator.
    Ref<GeneratorState> base = generator.payload<GeneratorObject>().state;
    auto& state = static_cast<TreeGeneratorState&>(*base);
    // Trying instead of waiting turns a generator that is resumed from elsewhere at the same
    // moment into an error and not a stall. The flag covers the time the step runs, when the lock
    // is not held.
    std::unique_lock lock(state.mutex, std::try_to_lock);
    if (!lock.owns_lock() || state.resuming) return already_resuming();
    // A generator that failed reports the same failure on every later call, so this test must come
    // before the one for exhaustion, which is also set by then.
    if (state.final_result) return *state.final_result;
    if (state.exhausted) return value_none();
    // A module's generator carries its module's scope whole, so any code
    // it was handed to may walk it: one module's function returning another's.
    const bool at_home = state.runtime_identity.same_runtime(environment);
    if (!state.module_env && !at_home) {
        return value_error("Generator belongs to a different runtime environment");
    }
    if (!state.continuation) return value_error("Generator continuation is missing");
    // Taken out of the state for the length of the step; only a step that ends in a `yield` puts
    // it back.
    auto [generator_env, frames] = std::move(*state.continuation);
    state.continuation.reset();
    state.resuming = true;
    // A step gets only what was allowed both at creation and to the present caller, so handing a
    // generator to other code widens neither side's capabilities.
    CapabilityFlags step_caps = state.creation_capabilities == capabilities
                                    ? capabilities
                                    : state.creation_capabilities.intersect(capabilities);
    // Released while user code runs: a body that resumes its own generator must get the error
    // above, and locking a mutex its thread already holds would not allow that.
    lock.unlock();

    // Walked inside the module code that made it, it runs on that code's scope.
    bool own_module = state.module_env && !(state.made_inside && at_home);
    RunOutcome outcome = run_step(*this, generator_env, frames, step_caps,
                                  own_module ? state.module_env : Ref<ClosureCell>());

    lock.lock();
    state.resuming = false;
    switch (outcome.kind) {
        case RunOutcomeKind::Yielded:
            // Environment and frames are stored together, since the Scope frames account for
            // scopes in this very environment.
            state.continuation.emplace(std::move(generator_env), std::move(frames));
            return value_some(std::move(outcome.value));
        case RunOutcomeKind::Completed:
            state.exhausted = true;
            return value_none();
        // The failure is kept for later calls as well as returned. The continuation stays empty,
        // so the body can never be entered again.
        case RunOutcomeKind::Failed:
            state.exhausted = true;
            state.final_result = outcome.value;
            return std::move(outcome.value);
    }
    return value_none();
}

}  // namespace zorv
