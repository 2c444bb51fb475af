// The destination policy the run's command line fixed.
#include "network_policy.hpp"

#include <mutex>

namespace zorv {

namespace {

std::mutex policy_mutex;
RunDestinationPolicy recorded_policy;

}  // namespace

std::string_view destination_policy_name(NetworkDestinationPolicy policy) {
    return policy == NetworkDestinationPolicy::DenyPrivate ? "deny_private" : "allow_all";
}

void record_run_destination_policy(RunDestinationPolicy policy) {
    std::lock_guard lock(policy_mutex);
    recorded_policy = std::move(policy);
}

RunDestinationPolicy run_destination_policy() {
    std::lock_guard lock(policy_mutex);
    return recorded_policy;
}

}  // namespace zorv
