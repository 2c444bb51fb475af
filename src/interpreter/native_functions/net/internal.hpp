#pragma once
// The natives of the net family, one group per file, and what the groups
// share.
#include <span>
#include <string>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"
#include "net/network_policy.hpp"

namespace zorv {

using NetArgs = std::span<const Value>;

// What an address is for: its scope name and whether it is publicly routable.
struct IpClassification {
    std::string_view scope;
    bool publicly_routable = false;
};
IpClassification classify_ip(const IpAddress& ip);

// The host argument as passed, ':' and the port in decimal.
std::string format_host_port(std::string_view host, int64_t port);

NativeOutcome net_ip_cidr_contains(NetArgs args);
NativeOutcome net_ip_classify(NetArgs args);

NativeOutcome net_tcp_connect(NetArgs args);
NativeOutcome net_tcp_connect_bound(NetArgs args);
NativeOutcome net_tcp_send(NetArgs args);
NativeOutcome net_tcp_send_file_range(NetArgs args);
NativeOutcome net_tcp_receive(NetArgs args);
NativeOutcome net_tcp_close(NetArgs args);
NativeOutcome net_tcp_info(NetArgs args);
NativeOutcome net_tcp_set_timeouts(NetArgs args);
NativeOutcome net_tcp_set_nonblocking(NetArgs args);

NativeOutcome net_tcp_listen(NetArgs args);
NativeOutcome net_tcp_accept(NetArgs args);
NativeOutcome net_tcp_bind_probe(NetArgs args);

NativeOutcome net_udp_bind(NetArgs args);
NativeOutcome net_udp_send_to(NetArgs args);
NativeOutcome net_udp_receive_from(NetArgs args);
NativeOutcome net_udp_close(NetArgs args);

}  // namespace zorv
