// The listen loop of script servers: capability gate, bind, the receive
// loop with the fixed answers, admission of ordinary requests to worker
// threads, and the drain. Both runtimes run this loop.
#include "http_server/listen.hpp"

#include <cstdio>
#include <map>
#include <utility>

#include "http_server/request_body.hpp"
#include "http_server/upload_arrivals.hpp"
#include "http_server/request_dict.hpp"
#include "http_server/limits.hpp"
#include "vm/http_route_worker.hpp"
#include "vm/vm.hpp"

namespace zorv {

namespace {

using InFlight = std::shared_ptr<std::atomic<size_t>>;

constexpr auto kReceiveWait = std::chrono::milliseconds(50);
// The wait while uploads are being stored: their handlers run soon after.
constexpr auto kUploadPoll = std::chrono::milliseconds(5);
// A script server's request head beyond this is answered 431.
constexpr uint32_t kHeadLimit = 64 * 1024;

// An upload past its authorize function, waiting for its body to be stored.
struct PendingUpload {
    const HttpUploadRoute* route = nullptr;
    Value request_dict;
};

// What the loop keeps of the uploads being stored; the dictionaries stay
// on the listen thread.
struct PendingUploads {
    std::shared_ptr<UploadArrivals> arrivals = std::make_shared<UploadArrivals>();
    std::map<uint64_t, PendingUpload> waiting;
    uint64_t next_id = 0;
};

void print_flushed(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

std::optional<std::string> refused_capability(const HttpListenPlan& plan) {
    const CapabilityFlags& caps = plan.capabilities;
    if (!caps.granted(Capability::NetworkServer)) {
        return capability_denied_message(Capability::NetworkServer, "http_server.listen");
    }
    if (plan.upload_routes->empty()) return std::nullopt;
    for (Capability needed : {Capability(Capability::FilesystemWrite), Capability(Capability::FilesystemDelete)}) {
        if (!caps.granted(needed)) return capability_denied_message(needed, "http_server.route_upload");
    }
    return std::nullopt;
}

// The slot taken at admission goes back when the worker ends, however
// it ends.
struct InFlightSlot {
    explicit InFlightSlot(InFlight taken) : counter(std::move(taken)) {}
    InFlightSlot(const InFlightSlot&) = delete;
    InFlightSlot& operator=(const InFlightSlot&) = delete;
    InFlight counter;
    ~InFlightSlot() {
        if (counter) counter->fetch_sub(1);
    }
};

void start_worker(const HttpListenPlan& plan, HttpRouteJob job, const InFlight& in_flight) {
    auto slot = std::make_shared<InFlightSlot>(in_flight);
    auto owned = std::make_shared<HttpRouteJob>(std::move(job));
    bool started = http_server_start_worker([run = plan.run_route, owned, slot]() mutable {
        try {
            run(*owned);
        } catch (...) {
        }
        owned.reset();
        slot.reset();
    });
    if (!started && owned->request) {
        (void)http_respond(std::move(owned->request), http_fixed_response(503, "Service Unavailable"));
    }
}

HttpServerResponse unavailable_response() {
    HttpServerResponse response = http_fixed_response(503, "Service Unavailable");
    response.headers.emplace_back("Retry-After", "1");
    return response;
}

// Authorizes on the listen thread, then stores the body off it.
void start_upload(const HttpListenPlan& plan, HttpServerRequestPtr request, const HttpUploadRoute& route,
                  Value dict, PendingUploads& uploads) {
    if (auto refusal = upload_refusal(route, dict, plan.runtime)) {
        (void)http_respond(std::move(request), *refusal);
        return;
    }
    uint64_t id = uploads.next_id++;
    uploads.waiting.emplace(id, PendingUpload{&route, std::move(dict)});
    if (!store_upload_in_background(uploads.arrivals, id, std::move(request), route.spool_directory,
                                    route.max_body_bytes)) {
        uploads.waiting.erase(id);
    }
}

// The handlers of the uploads stored since the last look.
void finish_stored_uploads(const HttpListenPlan& plan, PendingUploads& uploads) {
    for (UploadArrival& arrival : uploads.arrivals->take()) {
        auto pending = uploads.waiting.extract(arrival.id);
        if (pending.empty()) {
            turn_away_upload(std::move(arrival));
            continue;
        }
        finish_upload_route(std::move(arrival.request), *pending.mapped().route,
                            std::move(pending.mapped().request_dict), std::move(arrival.stored), plan.runtime);
    }
}

// The upload routes' methods and paths alone: the library's io threads ask
// them, and may outlive this call.
std::vector<HttpUploadRoute> upload_route_keys(const std::vector<HttpUploadRoute>& routes) {
    std::vector<HttpUploadRoute> keys;
    for (const auto& route : routes) {
        HttpUploadRoute key;
        key.method = route.method;
        key.path = route.path;
        keys.push_back(std::move(key));
    }
    return keys;
}

// Ordinary bodies are read whole by the library before the loop sees them;
// upload bodies wait for their authorize function.
HttpServerSettings server_settings(const HttpListenPlan& plan) {
    HttpServerSettings settings;
    settings.read_timeout = http_server_read_timeout();
    // A client that stops reading would otherwise hold its in-flight slot for ever.
    settings.write_timeout = http_server_write_timeout();
    settings.head_limit = kHeadLimit;
    settings.buffered_body_limit = kMaxRequestBodyBytes;
    settings.reads_own_body = [keys = upload_route_keys(*plan.upload_routes)](const HttpServerRequest& request) {
        HttpRequestFacts facts = http_request_facts(request);
        return lookup_upload_route(keys, facts.method, facts.target.path).has_value();
    };
    return settings;
}

// One request, in the fixed order: upload routes before any body is read,
// then the body, the route, the dictionary and admission.
void handle_request(const HttpListenPlan& plan, HttpServerRequestPtr request, const InFlight& in_flight,
                    size_t max_in_flight, PendingUploads& uploads) {
    HttpRequestFacts facts = http_request_facts(*request);
    const std::string& path = facts.target.path;
    if (auto upload = lookup_upload_route(*plan.upload_routes, facts.method, path)) {
        Value dict = http_upload_request_dict(facts, upload->params);
        start_upload(plan, std::move(request), *upload->route, std::move(dict), uploads);
        return;
    }
    auto body = read_request_body_limited(http_request_body_reader(*request), facts.declared_length);
    if (!body) {
        (void)http_respond(std::move(request), body_failure_response(body.error()));
        return;
    }
    auto hit = lookup_route(*plan.routes, facts.method, path);
    if (!hit) {
        (void)http_respond(std::move(request), http_fixed_response(404, "Not Found"));
        return;
    }
    Value dict = http_route_request_dict(facts, hit->params, std::move(*body));
    if (!admit_in_flight(*in_flight, max_in_flight)) {
        (void)http_respond(std::move(request), unavailable_response());
        return;
    }
    std::string route = hit->route->method + " " + hit->route->path;
    start_worker(plan, HttpRouteJob{std::move(request), hit->route->handler, std::move(dict), std::move(route)},
                 in_flight);
}

}  // namespace

Result<Value, std::string> http_server_listen(const HttpListenPlan& plan) {
    if (std::optional<std::string> refused = refused_capability(plan)) return fail(std::move(*refused));
    std::string port = std::to_string(plan.port);
    print_flushed("Starting HTTP server on " + plan.host + ":" + port + "...\n");
    auto bound = http_server_bind(plan.host + ":" + port, server_settings(plan));
    if (!bound) return fail("Failed to start server: " + bound.error());
    std::shared_ptr<HttpServerHandle> server = std::move(*bound);
    print_flushed("Server listening on http://" + plan.host + ":" + port + "\nPress Ctrl+C to stop\n");
    size_t max_in_flight = http_server_max_in_flight();
    auto in_flight = std::make_shared<std::atomic<size_t>>(0);
    PendingUploads uploads;
    arm_http_server_stop();
    while (!http_server_stop_requested()) {
        auto wait = uploads.waiting.empty() ? kReceiveWait : kUploadPoll;
        HttpServerReceive received = http_server_receive(*server, wait);
        if (received.error) {
            for (UploadArrival& arrival : uploads.arrivals->close()) turn_away_upload(std::move(arrival));
            return fail("HTTP server receive failed: " + *received.error);
        }
        if (received.request) handle_request(plan, std::move(received.request), in_flight, max_in_flight, uploads);
        finish_stored_uploads(plan, uploads);
    }
    http_server_close(*server);
    // Uploads still being stored have no loop left to run their handlers.
    for (UploadArrival& arrival : uploads.arrivals->close()) turn_away_upload(std::move(arrival));
    bool drained = wait_for_in_flight_drain(*in_flight);
    server.reset();
    if (!drained) return fail(std::string("HTTP server shutdown grace period expired"));
    return Value::from_int(0);
}

Result<Value, std::string> http_server_listen_vm(Vm& vm, const std::string& host, uint16_t port,
                                                 const std::vector<HttpRoute>& routes,
                                                 const std::vector<HttpUploadRoute>& upload_routes) {
    HttpListenPlan plan;
    plan.capabilities = vm.interp.capabilities;
    plan.host = host;
    plan.port = port;
    plan.routes = &routes;
    plan.upload_routes = &upload_routes;
    // Upload routes call their functions with the listening VM as context.
    plan.runtime.call = [&vm](const Value& callable, Value argument) {
        return invoke_route_handler_vm(vm, callable, std::move(argument));
    };
    CapabilityFlags capabilities = vm.interp.capabilities;
    SharedEnvironmentHandle globals = vm.globals;
    plan.run_route = [capabilities, globals](HttpRouteJob& job) { run_vm_route_worker(capabilities, globals, job); };
    return http_server_listen(plan);
}

}  // namespace zorv
