// Run set-up: the scheduler deadline, module roots, destination policy and
// capability grants.
#include "main/run_setup.hpp"
#include "process/env.hpp"

#include <cstdlib>

#include "builtins/json_value.hpp"
#include "main/command_values.hpp"
#include "main/run_options.hpp"
#include "net/network_policy.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

// Milliseconds beyond what the clock type holds are as good as no limit.
static std::chrono::milliseconds to_millis(uint64_t ms) {
    using Rep = std::chrono::milliseconds::rep;
    // The comparison is made on the unsigned value, before the cast. With a signed 64-bit count,
    // UINT64_MAX would otherwise turn into -1, a deadline already past instead of a distant one.
    constexpr uint64_t max = static_cast<uint64_t>(std::chrono::milliseconds::max().count());
    return std::chrono::milliseconds(static_cast<Rep>(ms > max ? max : ms));
}

Result<SchedulerDeadline, std::string> resolve_scheduler_deadline(std::optional<uint64_t> timeout_ms,
                                                                  bool no_timeout, const char* env_value) {
    // The explicit nullopt matters: a default-built SchedulerDeadline carries 120 seconds, not "no
    // deadline". This test also comes first, so a timeout option of 0 is not refused when
    // no_timeout is set.
    if (no_timeout) return SchedulerDeadline{std::nullopt};
    if (timeout_ms) {
        if (*timeout_ms == 0) return fail(std::string("Scheduler timeout must be greater than 0ms"));
        return SchedulerDeadline{to_millis(*timeout_ms)};
    }
    // Unlike the option, the variable cannot cause a refusal: a value that is not UTF-8, does not
    // parse or is 0 falls through to the 120-second default.
    if (env_value != nullptr && is_valid_utf8(env_value)) {
        auto from_env = cli::read_unsigned(env_value, UINT64_MAX);
        if (from_env && *from_env > 0) return SchedulerDeadline{to_millis(*from_env)};
    }
    return SchedulerDeadline{};
}

Result<SchedulerDeadline, std::string> resolve_scheduler_deadline(std::optional<uint64_t> timeout_ms,
                                                                  bool no_timeout) {
    // The optional must stay alive through the call below, which receives a pointer into its
    // string.
    auto from_env = env_get("ZORV_SCHEDULER_TIMEOUT_MS");
    return resolve_scheduler_deadline(timeout_ms, no_timeout, from_env ? from_env->c_str() : nullptr);
}

// The path without its last component; nothing when the path ends in the
// root or names no parent at all.
static std::optional<std::string_view> parent_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Trailing slashes are gone by now, so "///" has become "/" and is caught here as well.
    if (path.empty() || path == "/") return std::nullopt;
    size_t slash = path.rfind('/');
    // A bare name such as "main.zorv" gives an empty view, distinct from nullopt;
    // module_search_roots writes it as ".".
    if (slash == std::string_view::npos) return std::string_view{};
    std::string_view parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    // For "/main.zorv" the only slash is at index 0, so the cut leaves nothing and the root itself
    // is the parent.
    if (parent.empty()) return std::string_view{"/"};
    return parent;
}

// Expects a path without trailing slashes, as parent_of returns it; "app/src/" would give an empty
// component.
static std::string_view last_component(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> module_search_roots(std::string_view script_path) {
    std::vector<std::string> roots;
    auto directory = parent_of(script_path);
    if (!directory) return roots;
    roots.emplace_back(directory->empty() ? "." : *directory);
    // "app/src/main.zorv" gives "app/src" then "app", and "src/main.zorv" gives "src" then ".".
    // The script's own directory stays first in the list.
    if (last_component(*directory) == "src") {
        auto above = parent_of(*directory);
        if (above) roots.emplace_back(above->empty() ? "." : *above);
    }
    return roots;
}

// The record keeps the command line's demand out of the script's reach.
static void record_deny_private() {
    RunDestinationPolicy policy;
    policy.deny_private = true;
    // The override is taken as it stands at this moment and stored beside the demand; with the
    // variable unset, private_override keeps its initial state.
    if (auto override_value = env_get("ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS")) {
        policy.private_override = std::move(*override_value);
    }
    record_run_destination_policy(std::move(policy));
}

// The environment carries the policy to the natives and to child processes.
static void demand_deny_private() {
    (void)env_set("ZORV_NET_DESTINATION_POLICY", "deny_private");
    record_deny_private();
}

void apply_net_destination_policy(const CapabilityArgs& flags) {
    // Tested before anything else, so the explicit flag also holds under --allow-all and replaces
    // a policy already in the environment.
    if (flags.deny_private_net) {
        demand_deny_private();
        return;
    }
    // A server grant alone does not count, since the policy is about outbound destinations;
    // allow_net counts because it includes the client side.
    bool wants_network = flags.allow_net_client || flags.allow_net || flags.allow_ai;
    if (!flags.untrusted || flags.allow_all || !wants_network) return;
    // A policy the operator set already stands; when it is deny_private it
    // is what the untrusted run asks for, and stands as firmly.
    auto current = env_get("ZORV_NET_DESTINATION_POLICY");
    // A readable value is left in place whichever policy it names. One that is not valid UTF-8 is
    // treated like an unset variable and overwritten by the demand below.
    if (current && is_valid_utf8(*current)) {
        auto policy = destination_policy_from_env();
        if (policy && *policy == NetworkDestinationPolicy::DenyPrivate) record_deny_private();
        return;
    }
    demand_deny_private();
}

void publish_script_args_json(const std::vector<std::string>& script_args) {
    auto isolated = env_get("ZORV_ISOLATED_IMPORTS");
    if (!isolated || *isolated != "1") return;
    JsonValue array = JsonValue::array();
    for (const auto& arg : script_args) array.push(arg);
    (void)env_set("ZORV_SCRIPT_ARGS_JSON", json_compact(array));
}

void publish_script_args(const std::vector<std::string>& script_args) {
    if (script_args.empty()) return;
    std::string joined;
    for (size_t i = 0; i < script_args.size(); ++i) {
        // The separator goes between arguments, so empty ones keep their place: "a", "" and "b"
        // become a, 0x1F, 0x1F, b.
        if (i > 0) joined.push_back('\x1f');
        joined += script_args[i];
    }
    (void)env_set("ZORV_SCRIPT_ARGS", joined);
}

// Decides whether the run has chosen its grants at all. The untrusted flag counts although it
// grants nothing, so alone it leads to no capabilities. A new grant flag must be added here as
// well as in capability_flags_from_args, or a run giving just that flag would receive every
// capability.
static bool any_restricting_flag(const CapabilityArgs& f) {
    return f.untrusted || f.allow_fs_read || f.allow_fs_write || f.allow_fs_delete || f.allow_process_exec ||
           f.allow_shell_exec || f.allow_env_read || f.allow_env_write || f.allow_net_client ||
           f.allow_net_server || f.allow_net || f.allow_ai || f.allow_database || f.allow_clock ||
           f.allow_random;
}

CapabilityFlags capability_flags_from_args(const CapabilityArgs& f) {
    // allow_all wins over untrusted and over the single grants.
    if (f.allow_all || !any_restricting_flag(f)) return CapabilityFlags::all_granted();
    CapabilityFlags grants = CapabilityFlags::none_granted();
    grants.set(Capability::FilesystemRead, f.allow_fs_read);
    grants.set(Capability::FilesystemWrite, f.allow_fs_write);
    grants.set(Capability::FilesystemDelete, f.allow_fs_delete);
    grants.set(Capability::ProcessExec, f.allow_process_exec);
    grants.set(Capability::ShellExec, f.allow_shell_exec);
    grants.set(Capability::EnvRead, f.allow_env_read);
    grants.set(Capability::EnvWrite, f.allow_env_write);
    // allow_net stands for both directions, so it appears again at NetworkServer. allow_ai gives
    // NetworkAi without NetworkClient.
    grants.set(Capability::NetworkClient, f.allow_net_client || f.allow_net);
    grants.set(Capability::NetworkAi, f.allow_ai);
    grants.set(Capability::NetworkServer, f.allow_net_server || f.allow_net);
    grants.set(Capability::Database, f.allow_database);
    grants.set(Capability::Clock, f.allow_clock);
    grants.set(Capability::Random, f.allow_random);
    return grants;
}

}  // namespace zorv
