// One exchange with an AI provider: the cassette key and lookup, the
// destination policy, a POST on a worker thread of its own under the
// endpoint allow list, then the answer decoded and, when asked, recorded.
#include <chrono>
#include <filesystem>
#include <limits>

#include "http_client/ai_endpoint_allowlist.hpp"
#include "builtins/json.hpp"
#include "interpreter/native_functions/http/ai/ai.hpp"
#include "net/network_body_size.hpp"
#include "net/network_policy.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

// What the worker thread owns: nothing borrowed from the script's values.
struct AiEndpointRequest {
    std::string endpoint;
    std::string surface;
    HttpHeaderList headers;
    std::string body_json;
    // Absent means no Authorization line is generated. A caller can still send one of its own
    // through `headers`.
    std::optional<std::string> api_key;
    double timeout_secs = 30.0;
};

// Seconds as a duration; a value too large to represent waits a day,
// which outlasts any provider.
std::chrono::nanoseconds timeout_duration(double secs) {
    // The cap comes before the multiplication because converting an out-of-range double to int64_t
    // is undefined. At the cap the product is 8.64e13 nanoseconds, far below the int64_t limit of
    // about 9.2e18; 2.5 seconds gives 2500000000.
    constexpr double kCap = 86400.0;
    double bounded = secs > kCap ? kCap : secs;
    return std::chrono::nanoseconds(static_cast<int64_t>(bounded * 1e9));
}

// Generated headers come first and the caller's follow. A name present in both is not merged here:
// both entries reach apply_request_headers in this order.
HttpHeaderList endpoint_request_headers(const AiEndpointRequest& request) {
    HttpHeaderList headers;
    headers.emplace_back("Content-Type", "application/json");
    headers.emplace_back("Accept", request.surface == "ai_stream_chat" ? "text/event-stream, application/json"
                                                                      : "application/json");
    if (request.api_key) headers.emplace_back("Authorization", "Bearer " + *request.api_key);
    headers.insert(headers.end(), request.headers.begin(), request.headers.end());
    return headers;
}

// An allow-list denial of a redirect target reaches the caller as it is;
// every other failure is worded by the surface.
std::string send_failure_text(std::string_view surface, std::string error) {
    // The match is on the text of the error, so the wording of an endpoint denial must keep this
    // exact marker. Without it the denial would gain the "failed:" prefix like any other error.
    if (error.find("kind:\"endpoint_denied\"") != std::string::npos) return error;
    return std::string(surface) + " failed: " + error;
}

// The worker thread's body: allow list, policy, client, POST, read.
Result<HttpBufferedResponse, std::string> run_ai_endpoint_request(const AiEndpointRequest& request) {
    // Read once per request, so the first address and every redirect target are held to the same
    // list even if the environment changes in between.
    std::string allowlist = read_ai_endpoint_allowlist_env();
    if (auto allowed = check_ai_endpoint_allowlist(request.endpoint, request.surface, allowlist); !allowed) {
        return fail(std::move(allowed).error());
    }
    auto denied = private_destinations_denied();
    // Failing to learn the policy ends the request before anything is sent; it is not taken as
    // "not enforced".
    if (!denied) return fail(std::move(denied).error());
    bool enforced = denied.value();
    if (enforced) {
        // Covers a host written directly as an address. Host names can only be judged after
        // lookup, which is what judge_resolved_addresses below is for.
        if (auto literal = check_url_literal_host(request.endpoint); !literal) return fail(std::move(literal).error());
    }
    HttpClient client;
    client.timeout = timeout_duration(request.timeout_secs);
    client.follow_redirects = true;
    client.redirect_guard = ai_redirect_guard(request.surface, allowlist, enforced);
    client.judge_resolved_addresses = enforced;
    // Through a proxy the client would connect to the proxy's address, and judging resolved
    // addresses would then say nothing about the real destination.
    client.no_proxy = enforced;

    HttpRequest post;
    post.method = "POST";
    post.url = request.endpoint;
    post.body = std::vector<uint8_t>(request.body_json.begin(), request.body_json.end());
    if (auto applied = apply_request_headers(post, endpoint_request_headers(request), request.surface); !applied) {
        return fail(std::move(applied).error());
    }
    auto response = send_http_request(client, std::move(post));
    if (!response) return fail(send_failure_text(request.surface, std::move(response).error()));
    return read_blocking_response_limited(std::move(response).value(), request.surface, kMaxNetworkBodyBytes);
}

// The URL check and the serialization run on the calling thread, so bad input fails before a
// worker is started. An HTTP error status is not a failure here: it is stored in the response for
// the caller to judge.
Result<AiProviderResponse, std::string> perform_live_request(std::string_view surface, const AiOptions& options,
                                                             const Value& body) {
    if (auto allowed = check_http_url_destination(options.endpoint, surface); !allowed) {
        return fail(std::move(allowed).error());
    }
    auto body_json = value_to_json_string(body);
    if (!body_json) return fail(std::string(surface) + " failed: request body serialization error: " + body_json.error());
    // Positional initialization: the order must follow the fields of AiEndpointRequest. Swapping
    // the endpoint and the surface would still compile, since both are strings.
    AiEndpointRequest request{options.endpoint, std::string(surface),         options.headers,
                              std::move(body_json).value(), options.api_key, options.timeout};
    auto exchange = run_http_worker_thread<HttpBufferedResponse>(
        surface, [request = std::move(request)]() { return run_ai_endpoint_request(request); });
    if (!exchange) return fail(std::move(exchange).error());
    HttpBufferedResponse& raw = exchange.value();
    AiProviderResponse response;
    response.status = raw.status;
    response.headers = visible_headers_dict(raw.headers);
    // Decoding works on this text and a cassette stores it, so a recording holds the converted
    // text and not the raw bytes.
    response.body_text = lossy_utf8_text(std::string_view(reinterpret_cast<const char*>(raw.body.data()), raw.body.size()));
    auto decoded = decode_ai_response_body(response.body_text, response.headers);
    if (decoded) {
        response.json = std::move(decoded).value();
    } else {
        // Kept beside the body instead of failing the call, so that the status can be judged
        // first: a 502 with an HTML page is then reported as a status error, not as bad JSON.
        response.decode_failure = std::move(decoded).error();
    }
    return response;
}

// Serves the miss message only; the lookup gets the directory and the hash themselves. "tapes" and
// "ab12" name ab12.json inside tapes.
std::string cassette_path(std::string_view dir, std::string_view hash) {
    return (std::filesystem::path(std::string(dir)) / (std::string(hash) + ".json")).string();
}

}  // namespace

Result<AiProviderResponse, std::string> execute_ai_request(std::string_view surface, const AiOptions& options,
                                                           const Value& body) {
    Value normalized = normalize_ai_request(options, body);
    // The hash is computed before the cassette mode is looked at, so a request that cannot be
    // serialized fails even when no cassette is in use.
    auto hashed = hash_normalized_ai_request(normalized);
    if (!hashed) return fail("AI cassette request serialization error: " + hashed.error());
    const std::string& hash = hashed.value();
    CassetteMode mode = options.cassette.value_or(CassetteMode{});
    using Kind = CassetteMode::Kind;

    if (mode.kind == Kind::Replay || mode.kind == Kind::Fallthrough) {
        auto lookup = replay_ai_cassette(surface, mode.replay_dir, hash);
        // A lookup that fails differs from one that finds nothing: it ends the call in fallthrough
        // mode too, without trying the network.
        if (!lookup) return fail(std::move(lookup).error());
        // A hit returns at once, so it neither touches the network nor gets recorded again.
        if (lookup->hit) return std::move(*lookup->hit);
        if (mode.kind == Kind::Replay) {
            return fail(std::string(surface) + " failed: kind:\"replay_miss\" cassette '" +
                        cassette_path(mode.replay_dir, hash) +
                        "' was not found; strict replay does not use the network");
        }
    }
    auto response = perform_live_request(surface, options, body);
    if (!response) return response;
    // Reached for any completed exchange, so error statuses and undecodable bodies are recorded as
    // well; transport failures have already returned above. Fallthrough reads from replay_dir but
    // writes to record_dir.
    if (mode.kind == Kind::Record || mode.kind == Kind::Fallthrough) {
        auto recorded = record_ai_cassette(surface, mode.record_dir, hash, normalized, options, response->status,
                                           response->headers, response->body_text);
        // A recording that cannot be written fails the call although the provider has answered, so
        // the caller does not see that answer.
        if (!recorded) return fail(std::move(recorded).error());
    }
    return response;
}

}  // namespace zorv
