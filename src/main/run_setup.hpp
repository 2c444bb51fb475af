#pragma once
// What a run prepares before any script code executes: the scheduler
// deadline, the module search roots, the outbound destination policy and
// the capability grants.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/capabilities.hpp"
#include "main/run_options.hpp"
#include "support/result.hpp"

namespace zorv {

// How long the cooperative scheduler may run after the top level suspends;
// absent means no deadline.
struct SchedulerDeadline {
    std::optional<std::chrono::milliseconds> timeout = std::chrono::milliseconds(120'000);
    bool operator==(const SchedulerDeadline&) const = default;
};

// From the two options, else ZORV_SCHEDULER_TIMEOUT_MS, else 120 seconds.
// The one refusal is a timeout option of 0.
Result<SchedulerDeadline, std::string> resolve_scheduler_deadline(std::optional<uint64_t> timeout_ms,
                                                                  bool no_timeout);
// The same decision with the variable's value given (nullptr when unset).
Result<SchedulerDeadline, std::string> resolve_scheduler_deadline(std::optional<uint64_t> timeout_ms,
                                                                  bool no_timeout, const char* env_value);

// The script's directory ("." for a bare name), and its parent too when
// that directory is called `src`.
std::vector<std::string> module_search_roots(std::string_view script_path);

// Sets ZORV_NET_DESTINATION_POLICY to deny_private for --deny-private-net,
// and for an untrusted run granted network access unless it holds a value;
// each such demand (and an operator's own deny_private under such an
// untrusted run) is also recorded as the run's destination policy.
void apply_net_destination_policy(const CapabilityArgs& flags);

// How a script learns its arguments. The JSON array is published when
// ZORV_ISOLATED_IMPORTS is exactly "1" (set by us or inherited), an empty
// array included; the 0x1F-joined list only when there are arguments, so
// that an inherited list stays visible to a nested run without any.
void publish_script_args_json(const std::vector<std::string>& script_args);
void publish_script_args(const std::vector<std::string>& script_args);

// All thirteen grants without flags or with --allow-all; otherwise exactly
// what the grant flags give.
CapabilityFlags capability_flags_from_args(const CapabilityArgs& flags);

}  // namespace zorv
