// The plain verbs' workers: the destination check on the calling thread,
// then the request on a worker thread of its own.
#include "http_client/http_request_utils.hpp"

namespace zorv {
namespace {

// GET, POST, PUT and DELETE: the shared client, a JSON body for the two
// that send one, and the {status, body} value for any status.
Result<Value, std::string> run_http_verb(std::string_view method, std::string_view op, const std::string& url,
                                         const std::optional<std::string>& body) {
    auto client = build_blocking_http_client(url);
    if (!client) return fail(std::move(client.error()));
    HttpRequest request;
    request.method = std::string(method);
    request.url = url;
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = std::vector<uint8_t>(body->begin(), body->end());
    }
    auto sent = send_http_request(*client, std::move(request));
    if (!sent) return fail(std::string(op) + " failed: " + sent.error());
    return http_request_collect_response(op, std::move(*sent));
}

// The labels of a bytes native's messages: the destination check and the
// body reader, the transport failure, the status refusal.
struct BytesLabels {
    std::string_view op;
    std::string_view transport;
    std::string_view status;
};

// The bytes natives: 2xx only, the body exactly.
Result<std::vector<uint8_t>, std::string> run_http_get_bytes(BytesLabels labels, const std::string& url) {
    auto client = build_blocking_http_client(url);
    if (!client) return fail(std::move(client.error()));
    HttpRequest request;
    request.url = url;
    auto sent = send_http_request(*client, std::move(request));
    if (!sent) return fail(std::string(labels.transport) + " failed: " + sent.error());
    uint16_t status = sent->status();
    if (status < 200 || status > 299) {
        return fail(std::string(labels.status) + " failed with status: " + http_status_text(status));
    }
    auto read = read_blocking_response_limited(std::move(*sent), labels.op, kMaxNetworkBodyBytes);
    if (!read) return fail(std::move(read.error()));
    return std::move(read->body);
}

Result<Value, std::string> spawn_verb(std::string_view method, std::string_view op, std::string_view url,
                                      std::optional<std::string> body) {
    if (auto allowed = check_http_url_destination(url, op); !allowed) return fail(std::move(allowed.error()));
    return run_http_worker_thread<Value>(
        op, [method, op, url = std::string(url), body = std::move(body)] { return run_http_verb(method, op, url, body); });
}

Result<std::vector<uint8_t>, std::string> spawn_get_bytes(BytesLabels labels, std::string_view url) {
    if (auto allowed = check_http_url_destination(url, labels.op); !allowed) return fail(std::move(allowed.error()));
    return run_http_worker_thread<std::vector<uint8_t>>(
        labels.op, [labels, url = std::string(url)] { return run_http_get_bytes(labels, url); });
}

}  // namespace

Result<Value, std::string> http_get_worker(std::string_view url) { return spawn_verb("GET", "HTTP GET", url, {}); }
Result<Value, std::string> http_post_worker(std::string_view url, std::string_view body) {
    return spawn_verb("POST", "HTTP POST", url, std::string(body));
}
Result<Value, std::string> http_put_worker(std::string_view url, std::string_view body) {
    return spawn_verb("PUT", "HTTP PUT", url, std::string(body));
}
Result<Value, std::string> http_delete_worker(std::string_view url) {
    return spawn_verb("DELETE", "HTTP DELETE", url, {});
}
Result<std::vector<uint8_t>, std::string> http_get_binary_worker(std::string_view url) {
    return spawn_get_bytes({"HTTP GET request", "HTTP GET request", "HTTP GET"}, url);
}
Result<std::vector<uint8_t>, std::string> http_get_stream_worker(std::string_view url) {
    return spawn_get_bytes({"HTTP GET stream", "HTTP GET stream request", "HTTP GET stream"}, url);
}

}  // namespace zorv
