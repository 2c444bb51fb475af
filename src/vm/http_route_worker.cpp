// Route-handler calls of the VM's script servers. The handler is bound
// under a temporary global name and called by a four-instruction wrapper
// chunk in a VM of its own, so it sees the script's globals but none of
// the listening script's frames.
#include "vm/http_route_worker.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "bytecode/chunk.hpp"
#include "http_server/route_runtime.hpp"
#include "http_server/streaming_response.hpp"
#include "module/module_loader.hpp"
#include "vm/vm.hpp"

namespace zorv {

namespace {

std::atomic<uint64_t> next_handler_name{1};

bool is_error(const Value& v) { return v.is(ValueTag::Error) || v.is(ValueTag::ErrorObject); }

std::string error_text(const Value& v) {
    return v.is(ValueTag::ErrorObject) ? v.payload<ErrorObjectPayload>().message : v.text();
}

// The kinds a request may hold: those a bytecode constant can stand for.
std::optional<std::string> unsupported_request_value(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Int:
        case ValueTag::Float:
        case ValueTag::Str:
        case ValueTag::Bool:
        case ValueTag::Null:
        case ValueTag::Bytes: return std::nullopt;
        case ValueTag::Array:
            for (const Value& item : value.items()) {
                if (auto bad = unsupported_request_value(item)) return bad;
            }
            return std::nullopt;
        case ValueTag::Dict:
            for (const auto& entry : value.dict()) {
                if (auto bad = unsupported_request_value(entry.value)) return bad;
            }
            return std::nullopt;
        default: {
            auto shown = value.debug_string();
            return "Unsupported request value type for HTTP handler invocation: " +
                   (shown ? std::move(*shown) : std::string(value_tag_name(value.tag())));
        }
    }
}

// Constant 0 is a placeholder: the request itself takes its place in the
// VM's copy of the constants, so no request text is ever made a lasting
// constant.
ChunkRef wrapper_chunk(std::string_view handler_name) {
    auto chunk = std::make_shared<BytecodeChunk>();
    chunk->name = "__http_handler_wrapper";
    chunk->constants.push_back(Constant::none());
    chunk->emit(Instruction(Opcode::LoadConst, 0));
    chunk->emit(Instruction(Opcode::LoadGlobal, chunk->intern_name(handler_name)));
    chunk->emit(Instruction(Opcode::Call, 1));
    chunk->emit(Instruction(Opcode::Return));
    return chunk;
}

// A VM from the prepared builtin environment: the shared globals replace
// its own, so the builtins are not registered again.
std::unique_ptr<Vm> vm_over(const CapabilityFlags& capabilities, const SharedEnvironmentHandle& globals,
                            bool attach = true) {
    auto vm = std::make_unique<Vm>(capabilities, Environment());
    ensure_module_loader(vm->interp)->set_capabilities(capabilities);
    vm->globals = globals;
    if (attach) vm->interp.attach_shared_globals(globals);
    return vm;
}

bool is_interpreter_function(const Value& v) {
    return v.is(ValueTag::Function) || v.is(ValueTag::AsyncFunction) || v.is(ValueTag::GeneratorDef);
}

void bind_handler(SharedEnvironment& globals, const std::string& name, Value handler) {
    std::lock_guard lock(globals.mutex);
    globals.environment.set(name, std::move(handler));
}

// Every later worker copies the globals: a name left behind would be
// copied by all of them.
void unbind_handler(SharedEnvironment& globals, const std::string& name) {
    std::lock_guard lock(globals.mutex);
    auto& scopes = globals.environment.mut_scopes();
    for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
        if (scope->erase(name)) return;
    }
}

Result<Value, std::string> call_through_wrapper(Vm& context, const Value& handler, Value request) {
    std::string name = "__http_handler_tmp_" + std::to_string(next_handler_name.fetch_add(1));
    bind_handler(*context.globals, name, handler);
    if (std::optional<std::string> bad = unsupported_request_value(request)) return fail(std::move(*bad));
    ChunkRef chunk = wrapper_chunk(name);
    Result<Value, std::string> outcome = [&]() -> Result<Value, std::string> {
        std::unique_ptr<Vm> run = vm_over(context.interp.capabilities, context.globals);
        run->runtime_for(chunk)->constants[0] = std::move(request);
        VmResult result = run->execute(chunk);
        if (!result) return fail(std::move(result).error());
        if (is_error(*result)) return fail(error_text(*result));
        return std::move(*result);
    }();
    unbind_handler(*context.globals, name);
    return outcome;
}

HttpRouteRuntime vm_runtime(Vm& vm) {
    HttpRouteRuntime runtime;
    runtime.call = [&vm](const Value& callable, Value argument) -> Result<Value, std::string> {
        VmResult result = vm.call_value(callable, {std::move(argument)});
        if (!result) return fail(std::move(result).error());
        if (is_error(*result)) return fail(error_text(*result));
        return std::move(*result);
    };
    return runtime;
}

}  // namespace

Result<Value, std::string> invoke_route_handler_vm(Vm& context, const Value& handler, Value request) {
    switch (handler.tag()) {
        case ValueTag::Function:
        case ValueTag::AsyncFunction:
        case ValueTag::GeneratorDef: {
            VmResult result = context.call_interpreter_function(handler, {std::move(request)});
            if (!result) return fail(std::move(result).error());
            return std::move(*result);
        }
        case ValueTag::NativeFunction:
        case ValueTag::BytecodeFunction: return call_through_wrapper(context, handler, std::move(request));
        default:
            return fail(std::string(
                "Cannot call non-function; route handlers must evaluate to a callable function. Pass a function, "
                "closure, or imported callable value instead."));
    }
}

void run_vm_route_worker(const CapabilityFlags& capabilities, const SharedEnvironmentHandle& globals,
                         HttpRouteJob& job) {
    // The context VM lends its grants and globals; only a tree-walker
    // handler runs in its embedded interpreter and needs the copy.
    std::unique_ptr<Vm> context = vm_over(capabilities, globals, is_interpreter_function(job.handler));
    Result<Value, std::string> result = invoke_route_handler_vm(*context, job.handler, std::move(job.request_dict));
    if (!result) {
        (void)http_respond(std::move(job.request), route_handler_failed(job.route, result.error()));
    } else if (result->is(ValueTag::HttpResponse)) {
        (void)http_respond(std::move(job.request), http_response_value_to_server(*result));
    } else if (result->is(ValueTag::HttpStreamingResponse)) {
        write_streaming_route_response(std::move(job.request), *result, vm_runtime(*context));
    } else {
        (void)http_respond(std::move(job.request),
                           http_fixed_response(500, "Internal Server Error: route handler must return an HTTP response"));
    }
}

}  // namespace zorv
