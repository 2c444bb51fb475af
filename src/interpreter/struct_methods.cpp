// Methods of values: the dispatcher for `receiver.method(args)`, struct
// methods found in the StructDef bound under the struct's name, and the
// operator overloads (op_add, op_neg, ...) that those methods provide.
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "interpreter/arg_parser.hpp"
#include "interpreter/channels.hpp"
#include "http_server/routes.hpp"
#include "interpreter/generators.hpp"
#include "interpreter/http_route_thread.hpp"
#include "interpreter/image_methods.hpp"
#include "interpreter/iterators.hpp"
#include "interpreter/mod.hpp"
#include "interpreter/module_call_lock.hpp"
#include "interpreter/native_methods.hpp"
#include "interpreter/tasks.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {

namespace {

bool is_error(const Value& v) { return is_raised_error(v); }

bool has_self(const std::vector<std::string>& params) { return !params.empty() && params.front() == "self"; }

std::string frame_name(std::string_view struct_name, std::string_view method) {
    std::string name(struct_name);
    name += '.';
    name += method;
    return name;
}

// Without a `self` parameter a method sees the instance's fields as
// variables of its own scope.
void bind_fields(Environment& env, const Value& instance) {
    for (const auto& field : instance.payload<RecordObject>().fields) {
        env.define(field.key->text, field.value, BindingKind::Mutable);
    }
}

// Binds the receiver (as `self` or as its fields), then the parameters after
// it to the arguments, as many as there are arguments.
void bind_receiver_and_args(Environment& env, const std::vector<std::string>& params, const Value& receiver,
                            const Value* args, size_t arg_count) {
    size_t first = 0;
    if (has_self(params)) {
        env.define("self", receiver, BindingKind::Mutable);
        first = 1;
    } else {
        bind_fields(env, receiver);
    }
    for (size_t i = first, a = 0; i < params.size() && a < arg_count; ++i, ++a) {
        env.define(params[i], args[a], BindingKind::Mutable);
    }
}

// The scope a method body runs in, opened on construction and closed on
// destruction. A program's method runs on its caller's scopes; one bound
// to a module's environment runs in a copy of it, as the module's
// functions do, and writes it back, with the caller's environment home for
// the program's own functions it calls.
class MethodScope {
public:
    MethodScope(Interpreter& in, const FunctionObject& fn) : in_(in), cell_(module_cell(fn)) {
        if (cell_) {
            serial_ = lock_module_call();
            saved_ = in.enter_closure_environment(fn.closure);
            outer_home_ = in.home_environment;
            if (!outer_home_) in.home_environment = &*saved_;
            outer_module_ = std::exchange(in.module_scope, fn.closure);
        }
        in.environment.push_scope();
    }
    ~MethodScope() {
        in_.environment.pop_scope();
        if (!cell_) return;
        in_.home_environment = outer_home_;
        in_.module_scope = std::move(outer_module_);
        Environment finished = std::exchange(in_.environment, std::move(*saved_));
        std::lock_guard lock(cell_->mutex);
        cell_->environment = std::move(finished);
    }
    MethodScope(const MethodScope&) = delete;
    MethodScope& operator=(const MethodScope&) = delete;

private:
    static EnvironmentCell* module_cell(const FunctionObject& fn) {
        if (!fn.closure) return nullptr;
        auto& cell = static_cast<EnvironmentCell&>(*fn.closure);
        return cell.of_module ? &cell : nullptr;
    }

    Interpreter& in_;
    EnvironmentCell* cell_;
    ModuleCallLock serial_;
    std::optional<Environment> saved_;
    Environment* outer_home_ = nullptr;
    Ref<ClosureCell> outer_module_;
};

// What an operator method's body left pending: a return gives its value,
// a failure is the operator's own failure, nothing gives Null.
Value take_overload_result(Interpreter& in) {
    Value result;
    if (in.pending && in.pending->is(ValueTag::Return)) result = in.pending->inner();
    if (in.pending && is_error(*in.pending)) result = std::move(*in.pending);
    in.pending.reset();
    return result;
}

// Handlers are the interpreter's own functions and closures: async
// functions and builtins are refused.
bool is_script_function(const Value& v) { return v.is(ValueTag::Function); }

Value add_route(const HttpServerObject& server, const std::vector<Value>& args) {
    if (args.size() != 3 || !args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Str) || !is_script_function(args[2])) {
        return value_error("route() requires (method, path, handler_function)");
    }
    return http_server_with_route(server, HttpRoute{args[0].text(), args[1].text(), args[2]});
}

Value add_upload_route(const HttpServerObject& server, const std::vector<Value>& args) {
    bool valid = args.size() == 6 && args[0].is(ValueTag::Str) && args[1].is(ValueTag::Str) &&
                 args[2].is(ValueTag::Str) && args[3].is(ValueTag::Int) && args[3].as_int() >= 1 &&
                 args[3].as_int() <= kMaxUploadRouteBodyBytes && is_script_function(args[4]) &&
                 is_script_function(args[5]);
    if (!valid) {
        return value_error(
            "route_upload() requires (method, path, spool_directory, max_body_bytes, authorize_function, "
            "handler_function) with max_body_bytes between 1 and 67108864");
    }
    return http_server_with_upload_route(
        server, HttpUploadRoute{args[0].text(), args[1].text(), args[2].text(), args[3].as_int(), args[4], args[5]});
}

Value http_server_method(Interpreter& in, const Value& receiver, std::string_view method,
                         const std::vector<Value>& args) {
    const HttpServerObject& server = receiver.payload<HttpServerObject>();
    if (method == "listen" || method == "start") {
        if (!args.empty()) {
            return value_error("HttpServer." + std::string(method) + " expects 0 arguments, got " +
                               std::to_string(args.size()));
        }
        if (auto refused = in.capabilities.require(Capability::NetworkServer, "http_server.listen")) return *refused;
        Result<Value, std::string> served =
            http_server_listen_interp(in, server.host, server.port, server.routes, server.upload_routes);
        if (!served) return value_error(std::move(served).error());
        return std::move(*served);
    }
    if (method == "route") return add_route(server, args);
    if (method == "route_upload") return add_upload_route(server, args);
    return value_error("Unknown method: " + std::string(method));
}

Value unknown_method(std::string_view method) { return value_error("Unknown method: " + std::string(method)); }

std::vector<Value> receiver_first(const Value& receiver, const std::vector<Value>& args) {
    std::vector<Value> with_receiver;
    with_receiver.reserve(args.size() + 1);
    with_receiver.push_back(receiver);
    with_receiver.insert(with_receiver.end(), args.begin(), args.end());
    return with_receiver;
}

// An async method starts a task running its body, as a call of an async
// function does, and answers the task's promise. A program's method runs
// with the task's globals, a module's in its module's scope. Its receiver
// is `self`, or, without a `self` parameter, its fields are variables of
// the body, over the scopes a plain method would see.
Value call_async_method(Interpreter& in, const Value& receiver, std::string_view method, const Value& definition,
                        const std::vector<Value>& args) {
    const FunctionObject& fn = definition.payload<FunctionObject>();
    Arity arity = method_arity(receiver.payload<RecordObject>().name, method, fn.params);
    if (std::optional<Value> wrong = check_call_arity(arity, args.size())) return std::move(*wrong);
    auto* module = fn.closure ? &static_cast<EnvironmentCell&>(*fn.closure) : nullptr;
    if (module && !module->of_module) module = nullptr;
    Value callee = module ? definition : value_function(ValueTag::AsyncFunction, fn.params, fn.body, {});
    std::vector<Value> bound = args;
    if (has_self(fn.params)) {
        bound = receiver_first(receiver, args);
    } else {
        Environment env = [&] {
            if (!module) return in.environment.clone();
            std::lock_guard lock(module->mutex);
            return module->environment.clone();
        }();
        env.push_scope();
        bind_fields(env, receiver);
        callee = value_function(ValueTag::AsyncFunction, fn.params, fn.body,
                                Ref<ClosureCell>(Ref<EnvironmentCell>::make(std::move(env))));
    }
    auto task = spawn_task(in, std::move(callee), std::move(bound));
    if (!task) return value_error(std::move(task).error());
    return (*task)->promise;
}

}  // namespace

Arity method_arity(std::string_view struct_name, std::string_view method, const std::vector<std::string>& params) {
    size_t count = params.size() - (has_self(params) ? 1 : 0);
    return Arity{frame_name(struct_name, method), count, count};
}

std::optional<Value> check_call_arity(const Arity& arity, size_t count) {
    if (count < arity.min || (arity.max && count > *arity.max)) return value_error(format_arity_error(arity, count));
    return std::nullopt;
}

std::optional<Value> Interpreter::find_struct_method(const Value& receiver, std::string_view method) const {
    const Value* definition = environment.find(receiver.payload<RecordObject>().name);
    if (!definition || !definition->is(ValueTag::StructDef)) return std::nullopt;
    const Value* found = definition->payload<StructDefObject>().methods.find(method);
    if (!found) return std::nullopt;
    return *found;
}

// A program's method body runs in a scope pushed on the caller's scopes, so
// it sees the caller's variables; changes to `self` stay inside the call.
Value Interpreter::call_struct_method(const Value& receiver, const Value& method_fn, std::string_view method,
                                      const std::vector<Value>& args) {
    const FunctionObject& fn = method_fn.payload<FunctionObject>();
    const std::string& struct_name = receiver.payload<RecordObject>().name;
    Arity arity = method_arity(struct_name, method, fn.params);
    if (std::optional<Value> wrong = check_call_arity(arity, args.size())) return std::move(*wrong);
    MethodScope scope(*this, fn);
    bind_receiver_and_args(environment, fn.params, receiver, args.data(), args.size());
    // The method is a frame of the call stack, as on the VM.
    call_stack.push_back(arity.name);
    Value refusal = call_function_body_by_handle(arity.name, fn.body);
    call_stack.pop_back();
    Value result;
    if (is_error(refusal)) {
        result = std::move(refusal);
    } else if (!pending) {
        result = Value::null();
    } else if (pending->is(ValueTag::Return)) {
        result = pending->inner();
        pending.reset();
    } else if (is_error(*pending)) {
        result = *pending;
    } else {
        pending.reset();
    }
    return result;
}

std::optional<Value> Interpreter::try_binary_operator_overload(const Value& left, std::string_view method,
                                                               const Value& right) {
    if (!left.is(ValueTag::Struct)) return std::nullopt;
    std::optional<Value> found = find_struct_method(left, method);
    if (!found || !found->is(ValueTag::Function)) return std::nullopt;
    Value method_fn = std::move(*found);
    const FunctionObject& fn = method_fn.payload<FunctionObject>();
    Arity arity = method_arity(left.payload<RecordObject>().name, method, fn.params);
    if (arity.min != 1) return value_error(format_arity_error(arity, 1));
    MethodScope scope(*this, fn);
    bind_receiver_and_args(environment, fn.params, left, &right, 1);
    Value refusal = call_function_body_by_handle(arity.name, fn.body);
    return is_error(refusal) ? std::move(refusal) : take_overload_result(*this);
}

std::optional<Value> Interpreter::try_unary_operator_overload(const Value& operand, std::string_view method) {
    if (!operand.is(ValueTag::Struct)) return std::nullopt;
    std::optional<Value> found = find_struct_method(operand, method);
    if (!found || !found->is(ValueTag::Function)) return std::nullopt;
    Value method_fn = std::move(*found);
    const FunctionObject& fn = method_fn.payload<FunctionObject>();
    Arity arity = method_arity(operand.payload<RecordObject>().name, method, fn.params);
    if (arity.min != 0) return value_error(format_arity_error(arity, 0));
    MethodScope scope(*this, fn);
    bind_receiver_and_args(environment, fn.params, operand, nullptr, 0);
    Value refusal = call_function_body_by_handle(arity.name, fn.body);
    return is_error(refusal) ? std::move(refusal) : take_overload_result(*this);
}

// Receivers are tried in a fixed order: argument parsers and module
// namespaces first, then the host objects, then struct methods.
Value Interpreter::call_method_on_value(const Value& receiver, std::string_view method, const std::vector<Value>& args) {
    switch (receiver.tag()) {
        case ValueTag::Struct: break;
        case ValueTag::Image: {
            if (method == "save") {
                if (auto refused = capabilities.require(Capability::FilesystemWrite, "save")) return *refused;
            }
            if (std::optional<Value> done = call_image_method(receiver, method, args)) return *done;
            return value_error("Expected Image for image method call");
        }
        case ValueTag::Channel: return call_channel_method(receiver, method, args, cancel_flag);
        case ValueTag::HttpServer: return http_server_method(*this, receiver, method, args);
        default: return call_value_method(receiver, method, args);
    }
    const std::string& name = receiver.payload<RecordObject>().name;
    if (name == "ArgParser") return call_arg_parser_method(receiver.payload<RecordObject>(), method, args);
    constexpr std::string_view kNamespacePrefix = "__module_namespace_";
    if (name.size() > kNamespacePrefix.size() && name.starts_with(kNamespacePrefix)) {
        const Value* exported = receiver.payload<RecordObject>().fields.find(method);
        if (!exported) return value_error("Module has no export '" + std::string(method) + "'");
        Value callee = *exported;
        bool wants_receiver = (callee.is(ValueTag::Function) || callee.is(ValueTag::AsyncFunction) ||
                               callee.is(ValueTag::GeneratorDef)) &&
                              !callee.payload<FunctionObject>().params.empty() &&
                              callee.payload<FunctionObject>().params.front() == "__module_receiver";
        if (!wants_receiver) return call_function(callee, args);
        return call_function(callee, receiver_first(receiver, args));
    }
    // A struct's own field shadows its type's method, as a read of it does,
    // and is called with the receiver first, as a method is (as on the VM).
    // Its own members come before the builtins of the same names, which
    // take no struct.
    if (const Value* field = receiver.payload<RecordObject>().fields.find(method)) {
        return call_function(*field, receiver_first(receiver, args));
    }
    std::optional<Value> found = find_struct_method(receiver, method);
    if (found && found->is(ValueTag::Function)) return call_struct_method(receiver, *found, method, args);
    if (found && found->is(ValueTag::GeneratorDef)) return call_generator_method(*this, receiver, method, *found, args);
    if (found && found->is(ValueTag::AsyncFunction)) return call_async_method(*this, receiver, method, *found, args);
    return unknown_method(method);
}

// A value that is no struct: a dictionary's entry is called as a struct's
// field is; then the iterator forms, and the builtins that a method call
// of their name runs over the receiver. Other values have no methods.
Value Interpreter::call_value_method(const Value& receiver, std::string_view method, const std::vector<Value>& args) {
    bool dictionary = receiver.is(ValueTag::Dict) || receiver.is(ValueTag::FixedDict);
    if (dictionary) {
        if (const Value* entry = dict_get(receiver, method)) return call_function(*entry, receiver_first(receiver, args));
    }
    if (std::optional<Value> iterated = call_iterator_method(*this, receiver, method, args)) return *iterated;
    if (is_native_method_name(method) && !is_iterator_method_name(method)) return call_native_values(method, receiver_first(receiver, args));
    if (is_native_method_name(method) || dictionary || receiver.is(ValueTag::IntDict) ||
        receiver.is(ValueTag::DenseIntDict)) {
        return unknown_method(method);
    }
    return value_error("Cannot access field or method '" + std::string(method) + "' on non-struct value");
}

}  // namespace zorv
