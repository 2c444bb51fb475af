// Script servers run by the tree-walking interpreter.
#include "interpreter/http_route_thread.hpp"

#include <utility>

#include "http_server/streaming_response.hpp"
#include "module/module_loader.hpp"

namespace zorv {

namespace {

// Runs script route handlers and turns what they return into HTTP responses. The listen function
// fills a plan and hands it to http_server_listen; the plan's run_route builds a new interpreter
// for each job, attaches the shared globals, calls the handler and picks the response from the
// kind of value that came back. Code that needs to call script functions later gets a runtime
// whose call works on one given interpreter. The plan points at the caller's route vectors instead
// of copying them, so both must stay alive while listening.
bool is_error(const Value& v) { return is_raised_error(v); }

std::string error_text(const Value& v) {
    return v.is(ValueTag::ErrorObject) ? v.payload<ErrorObjectPayload>().message : v.text();
}

HttpRouteRuntime interpreter_runtime(Interpreter& in) {
    HttpRouteRuntime runtime;
    runtime.interpreter = true;
    // The lambda holds the interpreter by reference, so the runtime must not be used after that
    // interpreter is gone. A raised error becomes a failed Result that carries just its text.
    runtime.call = [&in](const Value& callable, Value argument) -> Result<Value, std::string> {
        Value result = in.call_function(callable, {std::move(argument)});
        if (is_error(result)) return fail(error_text(result));
        return result;
    };
    return runtime;
}

// Workers start from the script's shared globals when it has them, else
// from a copy of its environment taken when listening began.
SharedEnvironmentHandle globals_for_workers(const Interpreter& in) {
    if (in.shared_globals) return in.shared_globals;
    auto snapshot = std::make_shared<SharedEnvironment>();
    snapshot->environment = in.environment.clone();
    return snapshot;
}

}  // namespace

void run_interpreter_route_worker(const CapabilityFlags& capabilities, const SharedEnvironmentHandle& globals,
                                  HttpRouteJob& job) {
    Interpreter in(capabilities, Environment());
    in.module_loader = ModuleLoader::from_env();
    in.module_loader->set_capabilities(capabilities);
    in.attach_shared_globals(globals);
    Value result = in.call_function(job.handler, {std::move(job.request_dict)});
    // A handler can come back with Null while an error is still pending. Without this swap the
    // failure would take the Null branch below and be answered with 200.
    if (result.is(ValueTag::Null) && in.has_pending_error()) result = *in.pending;
    if (is_error(result)) {
        (void)http_respond(std::move(job.request), route_handler_failed(job.route, error_text(result)));
    } else if (result.is(ValueTag::Null)) {
        (void)http_respond(std::move(job.request), http_fixed_response(200, "OK"));
    } else if (result.is(ValueTag::HttpResponse)) {
        (void)http_respond(std::move(job.request), http_response_value_to_server(result));
    } else if (result.is(ValueTag::HttpStreamingResponse)) {
        // The runtime refers to the local interpreter, which is destroyed when this function
        // returns, so calls made through it have to happen before then.
        write_streaming_route_response(std::move(job.request), result, interpreter_runtime(in));
    } else {
        (void)http_respond(std::move(job.request), http_fixed_response(500, "Internal Server Error"));
    }
}

Result<Value, std::string> http_server_listen_interp(Interpreter& in, const std::string& host, uint16_t port,
                                                     const std::vector<HttpRoute>& routes,
                                                     const std::vector<HttpUploadRoute>& upload_routes) {
    HttpListenPlan plan;
    plan.capabilities = in.capabilities;
    plan.host = host;
    plan.port = port;
    plan.routes = &routes;
    plan.upload_routes = &upload_routes;
    // Upload routes run their functions in the listening interpreter itself.
    plan.runtime = interpreter_runtime(in);
    CapabilityFlags capabilities = in.capabilities;
    // Taken once, before listening, so the jobs all attach to the same environment handle.
    SharedEnvironmentHandle globals = globals_for_workers(in);
    plan.run_route = [capabilities, globals](HttpRouteJob& job) {
        run_interpreter_route_worker(capabilities, globals, job);
    };
    return http_server_listen(plan);
}

}  // namespace zorv
