// Calls in the tree walker: the call forms of the syntax tree, the call
// protocol of script functions (closures, call scopes, labels, the depth
// limit) and the routing of every other callee kind.
#include <string>
#include <utility>

#include "builtins/dotted_names.hpp"
#include "interpreter/module_call_lock.hpp"
#include "interpreter/mod.hpp"
#include "interpreter/native_functions/mod.hpp"
#include "interpreter/tasks.hpp"
#include "interpreter/value_ops.hpp"
#include "vm/interpreter_bridge.hpp"

namespace zorv {

namespace {

bool is_error(const Value& v) { return is_raised_error(v); }

// Evaluates the arguments left to right up to the first failure, which
// it gives back (kept last in `out` too): the arguments after it never
// run, as in the VM. A `?` that is leaving the function stops it there.
std::optional<Value> evaluate_all(Interpreter& in, const std::vector<Expr>& exprs, std::vector<Value>& out) {
    out.reserve(exprs.size());
    for (const Expr& expr : exprs) {
        Value v = in.evaluate(expr);
        if (in.try_return) [[unlikely]] return v;
        if (is_error(v)) {
            out.push_back(v);
            return v;
        }
        out.push_back(std::move(v));
    }
    return std::nullopt;
}

// Evaluates arguments until the first failure, which it gives back.
std::optional<Value> evaluate_until_error(Interpreter& in, const std::vector<Expr>& exprs, std::vector<Value>& out) {
    out.reserve(out.size() + exprs.size());
    for (const Expr& expr : exprs) {
        Value v = in.evaluate(expr);
        if (is_error(v)) return v;
        out.push_back(std::move(v));
    }
    return std::nullopt;
}

Value exact_arity_error(std::string_view name, size_t expected, size_t got) {
    return value_error(format_arity_error(Arity{std::string(name), expected, expected}, got));
}

// The outcome a finished body left in `pending`: a return gives its value,
// an error stays pending for the caller's statement and is also the result.
Value take_call_result(Interpreter& in) {
    if (!in.pending) return Value::null();
    if (in.pending->is(ValueTag::Return)) {
        Value v = in.pending->inner();
        in.pending.reset();
        return v;
    }
    if (is_error(*in.pending)) return *in.pending;
    in.pending.reset();
    return Value::null();
}

// A function is named by its declaration, a function expression as
// "<lambda>", as the VM names its chunks: call stacks and arity messages
// show that name whatever the call went through.
std::string_view function_name(const Value& callee) {
    const std::optional<std::string>& declared = callee.payload<FunctionObject>().body.name();
    return declared ? std::string_view(*declared) : std::string_view("<lambda>");
}

// A method read as a value (named Type.method) called with a struct first
// counts the arguments past it against the parameters past `self`, as the
// VM counts them.
Value call_arity_error(std::string_view name, const Value& callee, const std::vector<Value>& args) {
    const std::vector<std::string>& params = callee.payload<FunctionObject>().params;
    bool method = function_name(callee).find('.') != std::string_view::npos && !args.empty() &&
                  args.front().is(ValueTag::Struct) && !params.empty() && params.front() == "self";
    size_t receiver = method ? 1 : 0;
    return exact_arity_error(name, params.size() - receiver, args.size() - receiver);
}

EnvironmentCell& environment_cell(const Ref<ClosureCell>& cell) { return static_cast<EnvironmentCell&>(*cell); }

// The VM's wording, so both runtimes say the same and the "not callable"
// hint applies in both.
Value not_callable(const Value&) {
    return value_error(
        "Cannot call non-function; the value being called is not callable. Pass a function, closure, or imported "
        "callable value instead.");
}

Value tagged_value(Interpreter& in, const ex::Tag& tag) {
    std::vector<Value> args;
    if (std::optional<Value> failed = evaluate_until_error(in, tag.args, args)) return std::move(*failed);
    DictMap fields;
    fields.reserve(args.size());
    for (size_t i = 0; i < args.size(); ++i) dict_insert(fields, "$" + std::to_string(i), std::move(args[i]));
    return value_tagged(tag.name, std::move(fields));
}

bool is_module_namespace(const Value& v) {
    return v.is(ValueTag::Struct) && v.payload<RecordObject>().name.starts_with("__module_namespace_");
}

// Exports that ask for their namespace name it as their first parameter.
bool wants_module_receiver(const Value& callee) {
    if (!callee.is(ValueTag::Function) && !callee.is(ValueTag::AsyncFunction) &&
        !callee.is(ValueTag::GeneratorDef)) {
        return false;
    }
    const auto& params = callee.payload<FunctionObject>().params;
    return !params.empty() && params.front() == "__module_receiver";
}

// An export read off its namespace (`m.f`) takes the namespace first when
// the call is written on it; called as a plain value it has none, and an
// empty one stands in. Either way the call counts only the export's own
// parameters.
struct ReceiverCall {
    bool stand_in = false;
    size_t own = 0;
    size_t given = 0;
};

constexpr std::string_view kStandInNamespace = "__module_namespace_";

// Whether `ns` is the namespace the export was read off: another module's
// namespace passed as an argument is an argument. The empty stand-in
// (with_stand_in) is a receiver too.
bool holds_export(const Value& ns, const Value& callee) {
    if (!is_module_namespace(ns)) return false;
    if (ns.payload<RecordObject>().name == kStandInNamespace) return true;
    uint64_t body = callee.payload<FunctionObject>().body.id();
    for (const auto& field : ns.payload<RecordObject>().fields) {
        if (wants_module_receiver(field.value) && field.value.payload<FunctionObject>().body.id() == body) return true;
    }
    return false;
}

ReceiverCall receiver_call(const Value& callee, const std::vector<Value>& args) {
    bool namespace_first = !args.empty() && holds_export(args.front(), callee);
    size_t own = callee.payload<FunctionObject>().params.size() - 1;
    return ReceiverCall{!namespace_first, own, args.size() - (namespace_first ? 1 : 0)};
}

std::vector<Value> with_stand_in(const std::vector<Value>& args) {
    std::vector<Value> with_receiver;
    with_receiver.reserve(args.size() + 1);
    with_receiver.push_back(value_struct(std::string(kStandInNamespace), {}));
    with_receiver.insert(with_receiver.end(), args.begin(), args.end());
    return with_receiver;
}

Value generator_of(Interpreter& in, const Value& definition, const std::vector<Value>& args) {
    const FunctionObject& fn = definition.payload<FunctionObject>();
    return in.create_generator(fn.params, fn.body, fn.closure, args);
}

}  // namespace

// ---- the call protocol ---------------------------------------------------------

Environment Interpreter::enter_closure_environment(const Ref<ClosureCell>& captured) {
    EnvironmentCell& cell = environment_cell(captured);
    Environment copy = [&] {
        std::lock_guard lock(cell.mutex);
        return cell.environment.clone();
    }();
    return std::exchange(environment, std::move(copy));
}

// A closure runs in a copy of its captured environment, which it writes back
// afterwards so that changes to captured variables persist; a plain function
// sees only the globals and its own scope. Globals are shared, not captured:
// called from code of the runtime that made it, a closure works on the
// caller's global scope (the live one), as the VM's closures do; its copy of
// the globals it used serves only calls from another runtime (a module's
// closure called by the program). The program's own top-level functions
// find its globals even while such a foreign copy is installed.
Value Interpreter::invoke_function(const Value& callee, std::string_view call_name, const std::vector<Value>& args) {
    const FunctionObject& fn = callee.payload<FunctionObject>();
    const bool closure = static_cast<bool>(fn.closure);
    if (!closure && home_environment && program_function_bodies.contains(fn.body.id())) {
        return invoke_at_home(callee, call_name, args);
    }
    ModuleCallLock serial;
    if (closure && environment_cell(fn.closure).of_module) serial = lock_module_call();
    Environment saved = closure ? enter_closure_environment(fn.closure) : environment.enter_call();
    const bool live_globals = closure && environment.same_runtime(saved);
    if (live_globals) environment.swap_global_scope(saved);
    Environment* outer_home = home_environment;
    // The program's closure called back from a module's code works on the
    // program's live globals, as when the program calls it.
    const bool at_home = closure && !live_globals && outer_home && environment.same_runtime(*outer_home);
    if (at_home) {
        environment.swap_global_scope(*outer_home);
        home_environment = nullptr;
    }
    Ref<ClosureCell> outer_module;
    if (closure && environment_cell(fn.closure).of_module) outer_module = std::exchange(module_scope, fn.closure);
    if (closure) {
        if (!outer_home && !live_globals) home_environment = &saved;
        environment.push_scope();
        if (fn.body.name()) environment.define(*fn.body.name(), callee, BindingKind::Mutable);
    }
    for (size_t i = 0; i < fn.params.size() && i < args.size(); ++i) {
        environment.define(fn.params[i], args[i], BindingKind::Mutable);
    }
    // Profiled under the label its caller pushed, as the call stack shows it.
    std::string_view frame = call_stack.empty() ? call_name : std::string_view(call_stack.back());
    Value refusal = call_function_body_by_handle(call_name, fn.body, frame);
    const bool refused = is_error(refusal);
    Value result = refused ? std::move(refusal) : take_call_result(*this);
    if (!closure) {
        environment.leave_call(std::move(saved));
        return result;
    }
    home_environment = outer_home;
    if (environment_cell(fn.closure).of_module) module_scope = std::move(outer_module);
    environment.pop_scope();
    if (live_globals) environment.swap_global_scope(saved);
    if (at_home) environment.swap_global_scope(*outer_home);
    Environment finished = std::exchange(environment, std::move(saved));
    // A refused call never ran, so the captured environment stays as it was.
    if (refused) return result;
    EnvironmentCell& cell = environment_cell(fn.closure);
    std::lock_guard lock(cell.mutex);
    cell.environment = std::move(finished);
    return result;
}

// Swaps the program's global scope in for the call and the closure copy's
// out, then back: no scope is copied.
Value Interpreter::invoke_at_home(const Value& callee, std::string_view call_name, const std::vector<Value>& args) {
    Environment* home = std::exchange(home_environment, nullptr);
    environment.swap_global_scope(*home);
    Value result = invoke_function(callee, call_name, args);
    environment.swap_global_scope(*home);
    home_environment = home;
    return result;
}

Value Interpreter::call_script_function(std::string_view call_name, const Value& callee,
                                        const std::vector<Expr>& arg_exprs) {
    call_stack.emplace_back(call_name);
    std::vector<Value> args;
    if (std::optional<Value> failed = evaluate_all(*this, arg_exprs, args)) {
        call_stack.pop_back();
        return std::move(*failed);
    }
    if (wants_module_receiver(callee)) [[unlikely]] {
        ReceiverCall call = receiver_call(callee, args);
        if (call.given != call.own) {
            call_stack.pop_back();
            return exact_arity_error(call_name, call.own, call.given);
        }
        if (call.stand_in) args = with_stand_in(args);
    }
    size_t expected = callee.payload<FunctionObject>().params.size();
    if (args.size() != expected) {
        call_stack.pop_back();
        return call_arity_error(call_name, callee, args);
    }
    Value result = invoke_function(callee, call_name, args);
    call_stack.pop_back();
    return result;
}

Value Interpreter::call_function(const Value& callee_ref, const std::vector<Value>& args) {
    // The callee may live in a binding that the body reassigns.
    Value callee = callee_ref;
    if (wants_module_receiver(callee)) [[unlikely]] {
        ReceiverCall call = receiver_call(callee, args);
        if (call.given != call.own) return exact_arity_error(function_name(callee), call.own, call.given);
        if (call.stand_in) return call_function(callee, with_stand_in(args));
    }
    switch (callee.tag()) {
        case ValueTag::Function: {
            size_t expected = callee.payload<FunctionObject>().params.size();
            std::string_view name = function_name(callee);
            if (args.size() != expected) return call_arity_error(name, callee, args);
            call_stack.emplace_back(name);
            Value result = invoke_function(callee, name, args);
            call_stack.pop_back();
            return result;
        }
        case ValueTag::GeneratorDef: {
            size_t expected = callee.payload<FunctionObject>().params.size();
            if (args.size() != expected) return exact_arity_error(function_name(callee), expected, args.size());
            return generator_of(*this, callee, args);
        }
        case ValueTag::NativeFunction: return call_native_values(callee.text(), args);
        case ValueTag::AsyncFunction: {
            // The call starts a task; its promise is the call's value.
            auto task = spawn_task(*this, callee, args);
            if (!task) return value_error(std::move(task).error());
            return (*task)->promise;
        }
        case ValueTag::BytecodeFunction:
            return call_bytecode_from_interpreter(*this, callee, args);
        default: return not_callable(callee);
    }
}

// ---- builtins ---------------------------------------------------------------------

Value Interpreter::call_native_values(std::string_view name, std::vector<Value> args) {
    return call_native(*this, name, std::move(args));
}

Value Interpreter::call_native_with_arg_exprs(std::string_view name, const std::vector<Expr>& arg_exprs) {
    std::vector<Value> args;
    if (std::optional<Value> failed = evaluate_all(*this, arg_exprs, args)) return std::move(*failed);
    return call_native_values(name, std::move(args));
}

// ---- call expressions ------------------------------------------------------------

namespace {

// `(object.name)(args)` on receivers whose methods live outside the struct
// definitions; nothing when the general path should handle the call.
std::optional<Value> call_receiver_form(Interpreter& in, const ex::FieldAccess& callee, const std::vector<Expr>& arg_exprs) {
    Value receiver = in.evaluate(*callee.object);
    if (is_error(receiver)) return receiver;
    const std::string& name = callee.field;
    if (is_module_namespace(receiver)) {
        const Value* exported = receiver.payload<RecordObject>().fields.find(name);
        if (!exported) return value_error("Module has no export '" + name + "'");
        Value function = *exported;
        std::vector<Value> args;
        if (wants_module_receiver(function)) args.push_back(receiver);
        if (std::optional<Value> failed = evaluate_until_error(in, arg_exprs, args)) return failed;
        return in.call_function(function, args);
    }
    bool builtin_object = receiver.is(ValueTag::HttpServer) || receiver.is(ValueTag::Image) ||
                          receiver.is(ValueTag::Channel) ||
                          (receiver.is(ValueTag::Struct) && receiver.payload<RecordObject>().name == "ArgParser");
    std::optional<Value> method;
    if (!builtin_object && receiver.is(ValueTag::Struct)) {
        method = in.find_struct_method(receiver, name);
        if (method && !method->is(ValueTag::Function) && !method->is(ValueTag::GeneratorDef) &&
            !method->is(ValueTag::AsyncFunction)) {
            method.reset();
        }
    }
    if (!builtin_object && !method) return std::nullopt;
    std::vector<Value> args;
    std::optional<Value> failed = evaluate_all(in, arg_exprs, args);
    // A server's methods judge failed arguments as arguments of the wrong kind.
    if (failed && !receiver.is(ValueTag::HttpServer)) return failed;
    return in.call_method_on_value(receiver, name, args);
}

}  // namespace

Value Interpreter::evaluate_call(const ex::Call& call) {
    if (const auto* field = call.function->get_if<ex::FieldAccess>()) {
        if (std::optional<Value> handled = call_receiver_form(*this, *field, call.args)) return std::move(*handled);
    }
    Value callee = evaluate(*call.function);
    if (is_error(callee)) return callee;
    switch (callee.tag()) {
        case ValueTag::Function: return call_script_function(function_name(callee), callee, call.args);
        case ValueTag::AsyncFunction: {
            std::vector<Value> args;
            if (std::optional<Value> failed = evaluate_all(*this, call.args, args)) return std::move(*failed);
            return call_function(callee, args);
        }
        case ValueTag::NativeFunction: {
            Value result = call_native_with_arg_exprs(callee.text(), call.args);
            record_error_if_any(result);
            return result;
        }
        case ValueTag::BytecodeFunction: {
            std::vector<Value> args;
            if (std::optional<Value> failed = evaluate_until_error(*this, call.args, args)) return std::move(*failed);
            Value result = call_function(callee, args);
            record_error_if_any(result);
            return result;
        }
        case ValueTag::GeneratorDef: {
            std::vector<Value> args;
            if (std::optional<Value> failed = evaluate_all(*this, call.args, args)) return std::move(*failed);
            return call_function(callee, args);
        }
        default: return not_callable(callee);
    }
}

// `Enum::Variant(args)` builds a tagged value; a bare tag name calls the
// function bound under it, or builds a tagged value when nothing callable is.
Value Interpreter::evaluate_tag(const ex::Tag& tag) {
    if (tag.name.find("::") != std::string::npos) return tagged_value(*this, tag);
    const Value* bound = environment.find(tag.name);
    if (!bound) return tagged_value(*this, tag);
    switch (bound->tag()) {
        case ValueTag::Function: {
            Value callee = *bound;
            return call_script_function(tag.name, callee, tag.args);
        }
        case ValueTag::NativeFunction: return call_native_with_arg_exprs(tag.name, tag.args);
        case ValueTag::GeneratorDef: {
            // Arguments may rebind the name; keep the definition itself.
            Value definition = *bound;
            size_t expected = definition.payload<FunctionObject>().params.size();
            std::vector<Value> args;
            if (std::optional<Value> failed = evaluate_all(*this, tag.args, args)) return std::move(*failed);
            if (args.size() != expected) return exact_arity_error(tag.name, expected, args.size());
            return generator_of(*this, definition, args);
        }
        default: return tagged_value(*this, tag);
    }
}

// `Head.member(args)` names the dotted builtin while the script binds no
// `Head`; a binding of its own takes the call as a method call.
Value Interpreter::evaluate_method_call(const ex::MethodCall& call) {
    if (const auto* head = call.object->get_if<ex::Identifier>(); head && !environment.find(head->name)) {
        if (std::optional<std::string_view> dotted = dotted_builtin_name(head->name, call.method)) {
            Value result = call_native_with_arg_exprs(*dotted, call.args);
            record_error_if_any(result);
            return result;
        }
    }
    Value receiver = evaluate(*call.object);
    if (is_error(receiver)) return receiver;
    std::vector<Value> args;
    if (std::optional<Value> failed = evaluate_all(*this, call.args, args)) return std::move(*failed);
    return call_method_on_value(receiver, call.method, args);
}

}  // namespace zorv
