// Builtin-object methods in the VM. A method call leaves the object on the
// stack and passes a second copy as the last argument (see FieldGet); each
// method drops that copy and takes its receiver from the stack.
#include "vm/builtin_methods.hpp"

#include "interpreter/arg_parser.hpp"
#include "interpreter/channels.hpp"
#include "interpreter/image_methods.hpp"
#include "builtins/env.hpp"
#include "vm/vm.hpp"

namespace zorv {

namespace {

constexpr std::string_view kChannelPrefix = "__channel_method_";
constexpr std::string_view kImagePrefix = "__image_method_";
constexpr std::string_view kHttpServerPrefix = "__http_server_method_";
constexpr std::string_view kArgParserPrefix = "__arg_parser_method_";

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

// Servers have no runtime in this build: calls are checked as
// far as their messages go, then refused plainly.
Value not_available(std::string_view kind, std::string_view method) {
    return value_error(std::string(kind) + "." + std::string(method) + " is not available in this build");
}

Value channel_method(Vm& vm, std::string_view method, std::vector<Value>& args) {
    if (!args.empty() && args.back().is(ValueTag::Channel)) args.pop_back();
    std::optional<Value> receiver = pop_receiver(vm);
    if (!receiver) return value_error("Stack underflow getting channel");
    if (!receiver->is(ValueTag::Channel)) return value_error("Expected Channel for channel method call");
    return call_channel_method(*receiver, method, args, vm.interp.cancel_flag);
}

Value image_method(Vm& vm, std::string_view method, std::vector<Value>& args) {
    if (method == "save") {
        if (auto refused = vm.interp.capabilities.require(Capability::FilesystemWrite, "save")) return *refused;
    }
    if (!args.empty()) args.pop_back();
    std::optional<Value> receiver = pop_receiver(vm);
    if (!receiver) return value_error("Stack underflow getting image");
    std::optional<Value> done = call_image_method(*receiver, method, args);
    if (!done) return value_error("Expected Image for image method call");
    return *done;
}

Value http_server_method(Vm& vm, std::string_view method, std::vector<Value>& args) {
    if (!args.empty()) args.pop_back();
    std::optional<Value> receiver = pop_receiver(vm);
    if (!receiver) return value_error("Stack underflow getting HTTP server");
    if (!receiver->is(ValueTag::HttpServer)) return value_error("Expected HttpServer for HTTP server method call");
    if (method == "start" || method == "listen") {
        if (!args.empty()) return expects_count("HttpServer." + std::string(method), 0, args.size());
        if (auto refused = vm.interp.capabilities.require(Capability::NetworkServer, "http_server.listen")) {
            return *refused;
        }
        return not_available("HttpServer", method);
    }
    if (method == "route") {
        if (args.size() != 3) return value_error("route() requires (method, path, handler_function)");
        return not_available("HttpServer", method);
    }
    if (method == "route_upload") {
        if (args.size() != 6) {
            return value_error(
                "route_upload() requires (method, path, spool_directory, max_body_bytes, authorize_function, "
                "handler_function)");
        }
        return not_available("HttpServer", method);
    }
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
    for (size_t i = start; i + 1 < args.size(); i += 2) {
        if (args[i].is(ValueTag::Str)) set_argument_option(spec, args[i].text(), args[i + 1]);
    }
    return parser_with_argument(parser, spec);
}

Value arg_parser_method(Vm& vm, std::string_view method, std::vector<Value>& args) {
    if (!args.empty()) args.pop_back();
    std::optional<Value> receiver = pop_receiver(vm);
    if (!receiver) return value_error("Stack underflow getting ArgParser");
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

}  // namespace

std::optional<Value> call_builtin_object_method(Vm& vm, std::string_view name, std::vector<Value>& args) {
    if (!name.starts_with("__")) return std::nullopt;
    if (name.starts_with(kChannelPrefix)) return channel_method(vm, name.substr(kChannelPrefix.size()), args);
    if (name.starts_with(kImagePrefix)) return image_method(vm, name.substr(kImagePrefix.size()), args);
    if (name.starts_with(kHttpServerPrefix)) {
        return http_server_method(vm, name.substr(kHttpServerPrefix.size()), args);
    }
    if (name.starts_with(kArgParserPrefix)) return arg_parser_method(vm, name.substr(kArgParserPrefix.size()), args);
    return std::nullopt;
}

}  // namespace zorv
