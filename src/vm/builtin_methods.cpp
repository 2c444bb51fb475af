// Builtin-object methods in the VM. A method call leaves the object on the
// stack and passes a second copy as the last argument (see FieldGet); each
// method drops that copy and takes its receiver from the stack.
#include "vm/builtin_methods.hpp"

#include <utility>

#include "interpreter/arg_parser.hpp"
#include "interpreter/channels.hpp"
#include "interpreter/image_methods.hpp"
#include "interpreter/iterators.hpp"
#include "interpreter/native_methods.hpp"
#include "builtins/env.hpp"
#include "http_server/routes.hpp"
#include "http_server/listen.hpp"
#include "vm/interpreter_bridge.hpp"
#include "vm/vm.hpp"

namespace zorv {

namespace {

// Recognises a builtin-object method by the prefix of its name, strips the prefix and hands the
// rest to the handler for that kind of object. The handler takes the receiver from vm.stack and
// answers with a value, errors included. Iterator methods have a second entry in which the
// receiver comes first in the arguments and the stack is not popped for it; both entries meet in
// run_iterator_method, which runs the embedded interpreter with callbacks on this VM. A name with
// none of the prefixes yields std::nullopt, so the caller can look elsewhere.
constexpr std::string_view kChannelPrefix = "__channel_method_";
constexpr std::string_view kImagePrefix = "__image_method_";
constexpr std::string_view kHttpServerPrefix = "__http_server_method_";
constexpr std::string_view kArgParserPrefix = "__arg_parser_method_";
constexpr std::string_view kIteratorPrefix = "__iterator_method_";

std::optional<Value> pop_receiver(Vm& vm) {
    if (vm.stack.empty()) return std::nullopt;
    Value receiver = std::move(vm.stack.back());
    vm.stack.pop_back();
    return receiver;
}

Value expects_count(std::string_view method, size_t expected, size_t got) {
    return value_error(std::string(method) + " expects " + std::to_string(expected) + " arguments, got " +
                       std::to_string(got));
}

Value channel_method(Vm& vm, std::string_view method, std::vector<Value>& args) {
    // The copy is dropped only if it is a Channel, whereas the other handlers drop the last
    // argument without looking at its kind.
    if (!args.empty() && args.back().is(ValueTag::Channel)) args.pop_back();
    std::optional<Value> receiver = pop_receiver(vm);
    if (!receiver) return value_error("Stack underflow getting channel");
    if (!receiver->is(ValueTag::Channel)) return value_error("Expected Channel for channel method call");
    return call_channel_method(*receiver, method, args, vm.interp.cancel_flag);
}

Value image_method(Vm& vm, std::string_view method, std::vector<Value>& args) {
    if (method == "save") {
        // Among the image methods only save asks for the write grant here, and it does so before
        // call_image_method runs, so a refused save writes nothing.
        if (auto refused = vm.interp.capabilities.require(Capability::FilesystemWrite, "save")) return *refused;
    }
    if (!args.empty()) args.pop_back();
    std::optional<Value> receiver = pop_receiver(vm);
    if (!receiver) return value_error("Stack underflow getting image");
    // An empty answer is taken to mean that the receiver was not an Image.
    std::optional<Value> done = call_image_method(*receiver, method, args);
    if (!done) return value_error("Expected Image for image method call");
    return *done;
}

bool is_vm_callable(const Value& v) { return v.is(ValueTag::BytecodeFunction) || v.is(ValueTag::NativeFunction); }

Value add_route(const HttpServerObject& server, std::vector<Value>& args) {
    if (args.size() != 3 || !args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Str) || !is_vm_callable(args[2])) {
        return value_error("route() requires (method, path, handler_function)");
    }
    // The server is taken as const; the one that carries the new route is the returned value, so
    // the script has to go on with that.
    return http_server_with_route(server, HttpRoute{args[0].text(), args[1].text(), args[2]});
}

Value add_upload_route(const HttpServerObject& server, std::vector<Value>& args) {
    // The count is settled first because the checks below index up to args[5].
    if (args.size() != 6) {
        return value_error(
            "route_upload() requires (method, path, spool_directory, max_body_bytes, authorize_function, "
            "handler_function)");
    }
    bool texts = args[0].is(ValueTag::Str) && args[1].is(ValueTag::Str) && args[2].is(ValueTag::Str);
    // The tag is tested before as_int reads the number. The limit must lie between 1 and
    // kMaxUploadRouteBodyBytes, both included, so 0 is refused.
    bool bounded = args[3].is(ValueTag::Int) && args[3].as_int() >= 1 && args[3].as_int() <= kMaxUploadRouteBodyBytes;
    if (!texts || !bounded || !is_vm_callable(args[4]) || !is_vm_callable(args[5])) {
        return value_error(
            "route_upload() requires valid strings, bounded max_body_bytes, and callable authorize/handler "
            "functions");
    }
    return http_server_with_upload_route(
        server, HttpUploadRoute{args[0].text(), args[1].text(), args[2].text(), args[3].as_int(), args[4], args[5]});
}

Value http_server_method(Vm& vm, std::string_view method, std::vector<Value>& args) {
    if (!args.empty()) args.pop_back();
    std::optional<Value> receiver = pop_receiver(vm);
    if (!receiver) return value_error("Stack underflow getting HTTP server");
    if (!receiver->is(ValueTag::HttpServer)) return value_error("Expected HttpServer for HTTP server method call");
    // This refers into the local receiver, which therefore has to stay alive until the listen call
    // has returned.
    const HttpServerObject& server = receiver->payload<HttpServerObject>();
    if (method == "start" || method == "listen") {
        // Both names do the same and take no arguments: one extra value to listen gives
        // "HttpServer.listen expects 0 arguments, got 1".
        if (!args.empty()) return expects_count("HttpServer." + std::string(method), 0, args.size());
        if (auto refused = vm.interp.capabilities.require(Capability::NetworkServer, "http_server.listen")) {
            return *refused;
        }
        Result<Value, std::string> served =
            http_server_listen_vm(vm, server.host, server.port, server.routes, server.upload_routes);
        if (!served) return value_error(std::move(served).error());
        return std::move(*served);
    }
    if (method == "route") return add_route(server, args);
    if (method == "route_upload") return add_upload_route(server, args);
    return value_error("HttpServer has no method '" + std::string(method) + "'");
}

// The VM's add_argument takes a second text starting with "-" as the short
// form before the option pairs; the pairs step by two from there.
Value add_argument(const RecordObject& parser, const std::vector<Value>& args) {
    if (args.empty()) return value_error("add_argument requires at least a long argument name");
    ArgumentSpec spec;
    if (args[0].is(ValueTag::Str)) spec.long_name = args[0].text();
    size_t start = 1;
    if (args.size() >= 2 && args[1].is(ValueTag::Str) && args[1].text().starts_with('-')) {
        spec.short_name = args[1].text();
        start = 2;
    }
    // The bound i + 1 < size means a trailing key without a value is ignored. For ("--port", "-p",
    // "type", "int", "help") start is 2, the pair at 2 and 3 is applied, and "help" at 4 is left
    // out. A key that is not text is skipped together with its value.
    for (size_t i = start; i + 1 < args.size(); i += 2) {
        if (args[i].is(ValueTag::Str)) set_argument_option(spec, args[i].text(), args[i + 1]);
    }
    return parser_with_argument(parser, spec);
}

Value arg_parser_method(Vm& vm, std::string_view method, std::vector<Value>& args) {
    if (!args.empty()) args.pop_back();
    std::optional<Value> receiver = pop_receiver(vm);
    if (!receiver) return value_error("Stack underflow getting ArgParser");
    // An ArgParser has no tag of its own; it is a struct recognised by its name.
    if (!receiver->is(ValueTag::Struct) || receiver->payload<RecordObject>().name != "ArgParser") {
        return value_error("Expected ArgParser for arg_parser method call");
    }
    const RecordObject& parser = receiver->payload<RecordObject>();
    if (method == "add_argument") return add_argument(parser, args);
    if (method == "help") {
        std::vector<ArgumentSpec> specs = argument_specs_of(parser);
        return value_string_from_owned(argparser_help_text(specs, parser_text_field(parser, "_app_name", "program"),
                                                           parser_text_field(parser, "_description", "")));
    }
    if (method == "parse") {
        std::vector<ArgumentSpec> specs = argument_specs_of(parser);
        std::vector<std::string> arguments = script_arguments();
        auto parsed = argparser_parse(specs, arguments);
        if (!parsed) return value_error(std::move(parsed).error());
        return Value::new_dict(std::move(*parsed));
    }
    return value_error("ArgParser has no method '" + std::string(method) + "'");
}

// The stages and consumers run by the embedded interpreter, their
// callbacks on this VM. An error a callback raised is the call's.
Value run_iterator_method(Vm& vm, const Value& receiver, std::string_view method, const std::vector<Value>& args) {
    // The pending value from before the call is set aside, so that whatever is found there
    // afterwards came from this call.
    std::optional<Value> saved_pending = std::move(vm.interp.pending);
    // Moving out of an optional leaves it engaged with a moved-from value, so the reset is what
    // really empties it.
    vm.interp.pending.reset();
    std::optional<Value> result;
    {
        VmHostScope host(vm);
        // The former setting is kept and put back instead of plain false, so an iterator call
        // nested in another's callback does not switch the flag off for the outer one.
        bool leaving = std::exchange(vm.callbacks_leave_pending, true);
        result = call_iterator_method(vm.interp, receiver, method, args);
        vm.callbacks_leave_pending = leaving;
    }
    // The raised value must be collected before the next line overwrites it with the one saved
    // earlier.
    std::optional<Value> raised = std::move(vm.interp.pending);
    vm.interp.pending = std::move(saved_pending);
    if (!result) return value_error("Unknown method: " + std::string(method));
    bool failed = result->is(ValueTag::Error) || result->is(ValueTag::ErrorObject);
    // An error returned by the method itself takes precedence over one a callback left pending. A
    // pending value that is not an error is dropped.
    if (!failed && raised && (raised->is(ValueTag::Error) || raised->is(ValueTag::ErrorObject))) return *raised;
    return std::move(*result);
}

Value iterator_method(Vm& vm, std::string_view method, std::vector<Value>& args) {
    if (!args.empty()) args.pop_back();
    std::optional<Value> receiver = pop_receiver(vm);
    if (!receiver) return value_error("Stack underflow getting iterator");
    return run_iterator_method(vm, *receiver, method, args);
}

}  // namespace

// Has to hold before call_iterator_method_form is used, as that reads args[0] without checking
// that it exists.
bool is_iterator_method_form(std::string_view method, const std::vector<Value>& args) {
    return is_iterator_method_name(method) && !args.empty();
}

Value call_iterator_method_form(Vm& vm, std::string_view method, std::vector<Value> args) {
    Value receiver = std::move(args[0]);
    // Removing the moved-from first slot leaves the method's own arguments starting at index 0,
    // the same layout iterator_method passes on.
    args.erase(args.begin());
    return run_iterator_method(vm, receiver, method, args);
}

std::optional<Value> call_builtin_object_method(Vm& vm, std::string_view name, std::vector<Value>& args) {
    if (!name.starts_with("__")) return std::nullopt;
    // The handler sees the bare method name: "__image_method_save" arrives in image_method as
    // "save". It is a view into name, not a copy.
    if (name.starts_with(kChannelPrefix)) return channel_method(vm, name.substr(kChannelPrefix.size()), args);
    if (name.starts_with(kImagePrefix)) return image_method(vm, name.substr(kImagePrefix.size()), args);
    if (name.starts_with(kHttpServerPrefix)) {
        return http_server_method(vm, name.substr(kHttpServerPrefix.size()), args);
    }
    if (name.starts_with(kArgParserPrefix)) return arg_parser_method(vm, name.substr(kArgParserPrefix.size()), args);
    if (name.starts_with(kIteratorPrefix)) return iterator_method(vm, name.substr(kIteratorPrefix.size()), args);
    return std::nullopt;
}

}  // namespace zorv
