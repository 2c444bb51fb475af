// Run set-up: module roots, the scheduler deadline, the destination policy
// and the capability grants.
#include <gtest/gtest.h>

#include <cstdlib>

#include "main/run_setup.hpp"
#include "net/network_policy.hpp"

namespace zorv {
namespace {

using std::chrono::milliseconds;

// Checks how a script path, command-line options and environment variables become module roots, a
// scheduler deadline, a destination policy, published script arguments and capability grants.
// Roots, deadline and grants are compared as returned values. The policy and argument tests work
// through side effects instead: they set variables, make the call, then read the environment or
// the recorded policy back. That state belongs to the whole process, so both tests unset the
// variables they touched, and the policy test also records an empty policy before it ends.
TEST(RunSetup, ModuleSearchRoots) {
    // The script's own directory comes first, and its parent follows only when that directory is
    // named src: app/src/main.zorv gives app/src and app, while app/lib/main.zorv gives app/lib
    // alone. An empty directory part becomes ".", so src/main.zorv gives src and ".". The path "/"
    // names no script and gives no roots.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"main.zorv", {"."}},
        {"src/main.zorv", {"src", "."}},
        {"app/src/main.zorv", {"app/src", "app"}},
        {"/opt/app/main.zorv", {"/opt/app"}},
        {"app/lib/main.zorv", {"app/lib"}},
        {"/main.zorv", {"/"}},
        {"/src/main.zorv", {"/src", "/"}},
        {"/", {}},
    };
    for (const auto& [path, roots] : cases) EXPECT_EQ(module_search_roots(path), roots) << path;
}

// no_timeout beats both the option and the variable, and the option beats the variable, so 40 with
// "250" in the environment gives 40 ms. Variable text that is zero, empty, not a number or led by
// a space falls back to the default without an error, while a leading plus sign is accepted.
TEST(RunSetup, SchedulerDeadline) {
    const auto standard = SchedulerDeadline{};
    ASSERT_EQ(standard.timeout, milliseconds(120'000));
    struct Case {
        std::optional<uint64_t> option;
        bool no_timeout;
        const char* env;
        // Empty means that the run has no deadline at all, which differs from the default of
        // 120000 ms.
        std::optional<milliseconds> expected;
    };
    const Case cases[] = {
        {std::nullopt, false, nullptr, milliseconds(120'000)},
        {std::nullopt, false, "0", milliseconds(120'000)},
        {std::nullopt, false, "abc", milliseconds(120'000)},
        {std::nullopt, false, " 250", milliseconds(120'000)},
        {std::nullopt, false, "", milliseconds(120'000)},
        {std::nullopt, false, "+250", milliseconds(250)},
        {std::nullopt, true, "250", std::nullopt},
        {uint64_t{10}, true, nullptr, std::nullopt},
        {uint64_t{40}, false, "250", milliseconds(40)},
    };
    for (const auto& c : cases) {
        auto deadline = resolve_scheduler_deadline(c.option, c.no_timeout, c.env);
        ASSERT_TRUE(deadline);
        EXPECT_EQ(deadline->timeout, c.expected) << (c.env ? c.env : "(unset)");
    }
    // Zero is an error when it comes from the option, though the same zero in the variable only
    // selects the default.
    auto zero = resolve_scheduler_deadline(uint64_t{0}, false, "250");
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error(), "Scheduler timeout must be greater than 0ms");
}

// Denial is demanded by deny_private_net, or by untrusted together with allow_net unless allow_all
// is also set. The first replaces a value already in the variable; the second fills the variable
// only when it is unset, so an existing "allow_all" stays and cancels the demand, while " Strict"
// stays as written and the demand holds.
TEST(RunSetup, NetDestinationPolicy) {
    constexpr const char* name = "ZORV_NET_DESTINATION_POLICY";
    struct Case {
        CapabilityArgs flags;
        // Null means unset, both here and in after.
        const char* before;
        const char* after;
        bool demanded;
    };
    CapabilityArgs untrusted_net;
    untrusted_net.untrusted = untrusted_net.allow_net = true;
    CapabilityArgs deny;
    deny.deny_private_net = true;
    CapabilityArgs untrusted_all = untrusted_net;
    untrusted_all.allow_all = true;
    CapabilityArgs net_only;
    net_only.allow_net = true;
    CapabilityArgs untrusted_server;
    untrusted_server.untrusted = untrusted_server.allow_net_server = true;
    const Case cases[] = {
        {untrusted_net, "allow_all", "allow_all", false},
        {untrusted_net, nullptr, "deny_private", true},
        {untrusted_net, " Strict", " Strict", true},
        {deny, "allow_all", "deny_private", true},
        {untrusted_all, nullptr, nullptr, false},
        {net_only, nullptr, nullptr, false},
        {untrusted_server, nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        if (c.before) ::setenv(name, c.before, 1);
        else ::unsetenv(name);
        apply_net_destination_policy(c.flags);
        const char* after = std::getenv(name);
        EXPECT_EQ(run_destination_policy().deny_private, c.demanded) << (c.before ? c.before : "(unset)");
        // The recorded policy outlives the call, so it is cleared after the check; otherwise a
        // demand from one case could show up in the next.
        record_run_destination_policy({});
        if (c.after) {
            ASSERT_NE(after, nullptr);
            EXPECT_STREQ(after, c.after);
        } else {
            EXPECT_EQ(after, nullptr);
        }
    }
    ::unsetenv(name);

    // The operator's relaxation at start-up travels with the demand.
    ::setenv("ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS", "1", 1);
    apply_net_destination_policy(deny);
    // The relaxation is recorded as the variable's text, not as a flag.
    EXPECT_EQ(run_destination_policy(), (RunDestinationPolicy{true, std::string("1")}));
    ::unsetenv("ZORV_ALLOW_PRIVATE_NETWORK_DESTINATIONS");
    ::unsetenv(name);
    record_run_destination_policy({});
}

TEST(RunSetup, ScriptArgumentsInTheEnvironment) {
    auto env = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        return value ? value : "(unset)";
    };
    ::unsetenv("ZORV_SCRIPT_ARGS_JSON");
    ::setenv("ZORV_SCRIPT_ARGS", "inherited", 1);
    // An empty list leaves an inherited value in place.
    publish_script_args({});
    EXPECT_EQ(env("ZORV_SCRIPT_ARGS"), "inherited");
    // The arguments are joined by the byte 0x1f, so the last 0x1f in the result is the separator
    // before the empty third argument. A 0x1f inside an argument is passed through as it is.
    publish_script_args({"a b", "x\x1fy", ""});
    EXPECT_EQ(env("ZORV_SCRIPT_ARGS"), std::string("a b\x1fx\x1fy\x1f"));

    ::setenv("ZORV_ISOLATED_IMPORTS", "true", 1);
    // Only the exact text "1" switches the JSON form on; "true" publishes nothing.
    publish_script_args_json({"a"});
    EXPECT_EQ(env("ZORV_SCRIPT_ARGS_JSON"), "(unset)");
    ::setenv("ZORV_ISOLATED_IMPORTS", "1", 1);
    // Unlike the joined form, an empty list is published here, as an empty array.
    publish_script_args_json({});
    EXPECT_EQ(env("ZORV_SCRIPT_ARGS_JSON"), "[]");
    publish_script_args_json({"x\x1fy", "q\"uote"});
    EXPECT_EQ(env("ZORV_SCRIPT_ARGS_JSON"), "[\"x\\u001fy\",\"q\\\"uote\"]");
    for (const char* name : {"ZORV_ISOLATED_IMPORTS", "ZORV_SCRIPT_ARGS", "ZORV_SCRIPT_ARGS_JSON"}) ::unsetenv(name);
}

TEST(RunSetup, CapabilityGrants) {
    // Sets each CapabilityArgs member passed as a member pointer and returns the resulting grants;
    // with no pointers it gives the grants of a plain run.
    auto with = [](auto... fields) {
        CapabilityArgs args;
        ((args.*fields = true), ...);
        return capability_flags_from_args(args);
    };
    auto only = [](std::initializer_list<Capability> granted) {
        CapabilityFlags flags = CapabilityFlags::none_granted();
        for (Capability c : granted) flags.set(c, true);
        return flags;
    };
    const auto all = CapabilityFlags::all_granted();
    // Everything is granted until untrusted or one of the allow flags narrows it. A single allow
    // flag is enough to narrow, even without untrusted, and allow_all lifts untrusted again.
    EXPECT_EQ(with(), all);
    EXPECT_EQ(with(&CapabilityArgs::deny_private_net), all);
    EXPECT_EQ(with(&CapabilityArgs::untrusted, &CapabilityArgs::allow_all), all);
    EXPECT_EQ(with(&CapabilityArgs::untrusted), CapabilityFlags::none_granted());
    EXPECT_EQ(with(&CapabilityArgs::allow_fs_read), only({Capability::FilesystemRead}));
    EXPECT_EQ(with(&CapabilityArgs::untrusted, &CapabilityArgs::allow_fs_read), only({Capability::FilesystemRead}));
    // allow_net covers client and server but not NetworkAi, which has its own flag.
    EXPECT_EQ(with(&CapabilityArgs::allow_net), only({Capability::NetworkClient, Capability::NetworkServer}));
    EXPECT_EQ(with(&CapabilityArgs::allow_ai), only({Capability::NetworkAi}));
    EXPECT_EQ(with(&CapabilityArgs::allow_random, &CapabilityArgs::allow_clock),
              only({Capability::Random, Capability::Clock}));
}

}  // namespace
}  // namespace zorv
