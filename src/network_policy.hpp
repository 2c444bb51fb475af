#pragma once
// The outbound destination policy: whether network natives may reach
// loopback, private, link-local, unspecified and multicast addresses.
//
// Two sources decide it. The environment (ZORV_NET_DESTINATION_POLICY,
// relaxed by ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS) is read at every
// check. The run's command line (--deny-private-net, or --untrusted with a
// network grant) is recorded here once, before the script starts, so that
// a script which rewrites the environment cannot lift what the command
// line asked for: it can tighten the policy, never loosen it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorv {

enum class NetworkDestinationPolicy : uint8_t { AllowAll, DenyPrivate };

// "allow_all" or "deny_private".
std::string_view destination_policy_name(NetworkDestinationPolicy policy);

// What the run's set-up decided, fixed for the rest of the process.
struct RunDestinationPolicy {
    // The command line demanded deny_private.
    bool deny_private = false;
    // ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS as the operator set it when
    // the run started (absent when unset); it alone may relax the demand.
    std::optional<std::string> private_override;
    bool operator==(const RunDestinationPolicy&) const = default;
};

// Recorded by the run set-up before any runner thread starts.
void record_run_destination_policy(RunDestinationPolicy policy);
// What every network check adds to its reading of the environment.
RunDestinationPolicy run_destination_policy();

}  // namespace zorv
