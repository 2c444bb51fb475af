// The destination policy the run's command line fixed.
#include "network_policy.hpp"

#include <mutex>

namespace zorv {

namespace {

// Held for the whole of each read and write of recorded_policy below, whose optional string could
// otherwise be seen half replaced.
std::mutex policy_mutex;
// Until something is recorded this holds the defaults: no demand for deny_private and no override.
RunDestinationPolicy recorded_policy;

}  // namespace

std::string_view destination_policy_name(NetworkDestinationPolicy policy) {
    return policy == NetworkDestinationPolicy::DenyPrivate ? "deny_private" : "allow_all";
}

void record_run_destination_policy(RunDestinationPolicy policy) {
    std::lock_guard lock(policy_mutex);
    // The new record replaces the old one whole, without merging, so the last call wins.
    recorded_policy = std::move(policy);
}

RunDestinationPolicy run_destination_policy() {
    std::lock_guard lock(policy_mutex);
    // The copy is made before the guard releases the mutex, so the caller holds a snapshot that a
    // later record does not change.
    return recorded_policy;
}

// ---- checks (placeholders until the policy lands) ---------------------------

Result<NetworkDestinationPolicy, std::string> destination_policy_from_env() { return NetworkDestinationPolicy::AllowAll; }
bool allow_private_network_destinations() { return false; }
Result<bool, std::string> private_destinations_denied() { return false; }
bool is_blocked_destination_ip(const IpAddress&) { return false; }
Status<std::string> reject_blocked_socket_addrs(const std::vector<SocketAddress>&, std::string_view) { return Unit{}; }
Status<std::string> check_socket_destination(std::string_view, int64_t, std::string_view) { return Unit{}; }
Status<std::string> check_http_url_destination(std::string_view, std::string_view) { return Unit{}; }
Status<std::string> check_url_literal_host(std::string_view) { return Unit{}; }

}  // namespace zorv
