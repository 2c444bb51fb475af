// Placeholders until the socket layer lands.
#include "socket_destinations.hpp"

namespace zorv {

namespace {
// The given operation name leads the message: "udp_bind" gives "udp_bind failed: sockets are not
// available".
std::string not_built(std::string_view op) { return std::string(op) + " failed: sockets are not available"; }
}  // namespace

// Fails without looking at the host or port, so no lookup takes place.
Result<std::vector<SocketAddress>, std::string> resolve_checked_socket_addrs(std::string_view, uint16_t,
                                                                             std::string_view op) {
    return fail(not_built(op));
}
Result<SocketAddress, std::string> resolve_udp_destination(std::string_view, int64_t) {
    // There is no op parameter here, so the name is fixed.
    return fail(not_built("udp_send_to"));
}
Result<SocketFd, std::string> connect_tcp_checked(std::string_view, std::string_view op) { return fail(not_built(op)); }
Result<SocketFd, std::string> tcp_connect_bound(std::string_view, uint16_t, std::string_view) {
    return fail(not_built("tcp_connect_bound"));
}
// The descriptor is left untouched; only the error comes back.
Status<std::string> set_tcp_io_timeouts(int, std::string_view op) { return fail(not_built(op)); }
Status<std::string> set_udp_io_timeouts(int) { return fail(not_built("udp_bind")); }

}  // namespace zorv
