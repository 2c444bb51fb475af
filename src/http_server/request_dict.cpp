// The request dictionaries of script servers: which keys, and the two
// views of the header list.
#include "http_server/request_dict.hpp"

#include <utility>

#include "support/ascii_case.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Turns one HTTP request into the dictionaries that script handlers receive. http_request_facts
// gathers method, target, peer, declared length and headers once, and the two dictionary builders
// then work from those facts and the matched route's parameters. Upload routes get a dictionary
// without body keys, ordinary routes one with the body and a second, grouped view of the headers.
// The facts only point at the request's header list, so the request has to outlive them until the
// dictionary is built.
Value text_value(std::string_view text) { return value_string_from_str(text); }

// Entries go in by sorted key, the order of std::map, not in the order the request sent them.
Value text_map_value(const std::map<std::string, std::string>& map) {
    DictMap out;
    out.reserve(map.size());
    for (const auto& [key, value] : map) dict_insert(out, key, text_value(value));
    return Value::new_dict(std::move(out));
}

std::string peer_address_text(const std::optional<HttpPeerAddress>& peer) {
    if (!peer) return "";
    std::string port = std::to_string(peer->port);
    return peer->ipv6 ? "[" + peer->ip + "]:" + port : peer->ip + ":" + port;
}

// All four keys are set even without a peer, as "", "", 0 and "unknown", so a script can read them
// without testing for presence.
void insert_peer(DictMap& map, const std::optional<HttpPeerAddress>& peer) {
    std::string address = peer_address_text(peer);
    // Has to be read before the next line moves the address away.
    bool known = !address.empty();
    dict_insert(map, "peer_address", value_string_from_owned(std::move(address)));
    dict_insert(map, "peer_ip", text_value(peer ? std::string_view(peer->ip) : std::string_view()));
    dict_insert(map, "peer_port", Value::from_int(peer ? peer->port : 0));
    dict_insert(map, "peer_transport", text_value(known ? "tcp" : "unknown"));
}

// For "a=1%2B2", `query` holds "1%2B2" and `query_decoded` holds "1+2"; `query_string` keeps the
// unsplit text.
void insert_query(DictMap& map, const RequestTarget& target) {
    dict_insert(map, "query", text_map_value(target.query));
    dict_insert(map, "query_decoded", text_map_value(target.query_decoded));
    dict_insert(map, "query_string", text_value(target.query_string));
}

// Names as sent; the last header of an identical name wins.
Value last_header_values(const HttpServerHeaderList& headers) {
    DictMap out;
    for (const auto& [name, value] : headers) dict_insert(out, name, text_value(value));
    return Value::new_dict(std::move(out));
}

// Lower-cased names, every value in arrival order.
Value all_header_values(const HttpServerHeaderList& headers) {
    std::map<std::string, std::vector<Value>> grouped;
    // Headers "X-A: 1" and "x-a: 2" end up under one key "x-a" with the array "1", "2", where
    // last_header_values keeps two separate keys.
    for (const auto& [name, value] : headers) grouped[ascii_lower_text(name)].push_back(text_value(value));
    DictMap out;
    out.reserve(grouped.size());
    for (auto& [name, values] : grouped) dict_insert(out, name, value_array(std::move(values)));
    return Value::new_dict(std::move(out));
}

Value params_value(const HttpRouteParams& params) { return text_map_value(params); }

const HttpServerHeaderList& headers_of(const HttpRequestFacts& facts) {
    // Static because a reference is returned; a local list would be gone by the time the caller
    // reads it.
    static const HttpServerHeaderList none;
    return facts.headers ? *facts.headers : none;
}

}  // namespace

HttpRequestFacts http_request_facts(const HttpServerRequest& request) {
    HttpRequestFacts facts;
    facts.method = std::string(http_request_method(request));
    facts.raw_target = std::string(http_request_target(request));
    facts.target = parse_request_target(facts.raw_target);
    facts.peer = http_request_peer(request);
    facts.declared_length = http_request_declared_length(request);
    // A pointer into the request, not a copy: the facts must not be used once the request is gone.
    facts.headers = &http_request_headers(request);
    return facts;
}

DictMap http_request_to_value(const HttpRequestFacts& facts, const HttpRouteParams& params) {
    DictMap map;
    // Room for the 13 keys set here plus body_mode and the body_artifact that finish_upload_route
    // adds.
    map.reserve(16);
    dict_insert(map, "method", text_value(facts.method));
    dict_insert(map, "path", text_value(facts.target.path));
    dict_insert(map, "raw_path", text_value(facts.raw_target));
    insert_peer(map, facts.peer);
    dict_insert(map, "declared_body_bytes",
                facts.declared_length ? Value::from_int(static_cast<int64_t>(*facts.declared_length)) : Value::null());
    dict_insert(map, "params", params_value(params));
    insert_query(map, facts.target);
    dict_insert(map, "headers", last_header_values(headers_of(facts)));
    return map;
}

Value http_upload_request_dict(const HttpRequestFacts& facts, const HttpRouteParams& params) {
    DictMap map = http_request_to_value(facts, params);
    dict_insert(map, "body_mode", text_value("preflight"));
    return Value::new_dict(std::move(map));
}

// Takes the body by value so that its bytes can be moved into `body_bytes` after the text form has
// been made.
Value http_route_request_dict(const HttpRequestFacts& facts, const HttpRouteParams& params,
                              std::vector<uint8_t> body) {
    DictMap map;
    map.reserve(16);
    dict_insert(map, "method", text_value(facts.method));
    dict_insert(map, "path", text_value(facts.target.path));
    dict_insert(map, "raw_path", text_value(facts.raw_target));
    std::string_view body_view(reinterpret_cast<const char*>(body.data()), body.size());
    // The text must be built first, since body_view points into the vector that the next line
    // gives away. Bytes that are not valid UTF-8 are altered in `body`; `body_bytes` keeps them
    // exact.
    dict_insert(map, "body", value_string_from_owned(lossy_utf8_text(body_view)));
    dict_insert(map, "body_bytes", value_bytes(std::move(body)));
    dict_insert(map, "params", params_value(params));
    insert_peer(map, facts.peer);
    insert_query(map, facts.target);
    const HttpServerHeaderList& headers = headers_of(facts);
    dict_insert(map, "headers", last_header_values(headers));
    dict_insert(map, "header_values", all_header_values(headers));
    return Value::new_dict(std::move(map));
}

}  // namespace zorv
