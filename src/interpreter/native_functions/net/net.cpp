// The net family's handler: one table from builtin name to native.
#include "interpreter/native_functions/net/net.hpp"

#include "interpreter/native_functions/net/internal.hpp"

namespace zorv {

namespace {

struct NetNative {
    std::string_view name;
    NativeOutcome (*call)(NetArgs args);
};

// A native can be called by name only if it has a row here. The names are matched exactly, and the
// first matching row wins.
constexpr NetNative kNetNatives[] = {
    {"ip_cidr_contains", net_ip_cidr_contains},
    {"ip_classify", net_ip_classify},
    {"tcp_bind_probe", net_tcp_bind_probe},
    {"tcp_listen", net_tcp_listen},
    {"tcp_accept", net_tcp_accept},
    {"tcp_connect", net_tcp_connect},
    {"tcp_connect_bound", net_tcp_connect_bound},
    {"tcp_send", net_tcp_send},
    {"tcp_send_file_range", net_tcp_send_file_range},
    {"tcp_receive", net_tcp_receive},
    {"tcp_close", net_tcp_close},
    {"tcp_set_nonblocking", net_tcp_set_nonblocking},
    {"tcp_info", net_tcp_info},
    {"tcp_set_timeouts", net_tcp_set_timeouts},
    {"udp_bind", net_udp_bind},
    {"udp_send_to", net_udp_send_to},
    {"udp_receive_from", net_udp_receive_from},
    {"udp_close", net_udp_close},
};

}  // namespace

// Plain joining, with no range check and no brackets: host ::1 and port 80 give ::1:80.
std::string format_host_port(std::string_view host, int64_t port) { return std::string(host) + ":" + std::to_string(port); }

// Argument counts and types are left to the natives themselves. An unknown name yields the
// not-handled outcome, which is distinct from a failure of a native that did run.
NativeOutcome call_net_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    for (const NetNative& native : kNetNatives) {
        if (native.name == name) return native.call(args);
    }
    return native_not_handled();
}

}  // namespace zorv
