/*
 * Holds the builtin tables to each other and to fixed counts: the name list, the bindings made
 * from it, alias resolution, signatures, and the capabilities a name requires. The name list
 * drives most of the loops, so a newly listed builtin is checked for facts, signature shape and
 * gating without a new test row. The totals 455, 149 and 199 are written out here and have to move
 * together with the tables. Several names are treated differently by different lookups, and the
 * tests pin those differences as well as the agreements.
 */
#include "builtins/registry.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <set>

#include "builtins/capabilities.hpp"
#include "interpreter/environment.hpp"

namespace zorv {
namespace {

TEST(BuiltinNames, FixedListAndFamilyTables) {
    // The set collapses duplicates, so a name listed twice would bring the size below 455 even if
    // the array kept its length.
    std::set<std::string_view> distinct(BUILTIN_NAMES.begin(), BUILTIN_NAMES.end());
    EXPECT_EQ(distinct.size(), 455u);
    EXPECT_EQ(BUILTIN_NAMES[0], "print");
    EXPECT_EQ(BUILTIN_NAMES[1], "println");
    // Positions are pinned as well as contents: a name inserted ahead of index 373 shifts this
    // entry and the last one at 454.
    EXPECT_EQ(BUILTIN_NAMES[373], "Promise.all");
    EXPECT_EQ(BUILTIN_NAMES[454], "tls_info");
    // Neither name is in the list, though both exist elsewhere: collect has a signature and facts,
    // and PI is bound as a global constant.
    EXPECT_FALSE(distinct.contains("collect"));
    EXPECT_FALSE(distinct.contains("PI"));
    for (const auto& row : WEB_DATA_NATIVES) EXPECT_TRUE(distinct.contains(row.name)) << row.name;
    for (const auto& row : PLATFORM_NATIVES) EXPECT_TRUE(distinct.contains(row.name)) << row.name;
    EXPECT_EQ(builtin_function_names().size(), 455u);
    EXPECT_TRUE(is_builtin_function_name("Promise.all"));
    EXPECT_FALSE(is_builtin_function_name("Print"));
    EXPECT_FALSE(is_builtin_function_name("collect"));
}

TEST(BuiltinNames, RegistrationBindsExactlyTheListAndConstants) {
    Environment env;
    register_builtins(env);
    ASSERT_EQ(env.scopes().size(), 1u);
    std::set<std::string> bound;
    for (const auto& [name, binding] : env.snapshot()) {
        bound.insert(name);
        EXPECT_EQ(binding.second, BindingKind::Mutable) << name;
    }
    // Comparing whole sets catches both directions, a listed name that was not bound and a binding
    // that nobody listed. The three constants are added by hand because they are not functions.
    std::set<std::string> expected(BUILTIN_NAMES.begin(), BUILTIN_NAMES.end());
    expected.insert({"null", "PI", "E"});
    EXPECT_EQ(bound, expected);

    struct Case {
        const char* global;
        const char* target;
    };
    // The bound function carries the name of its target, so println holds print. The substr row is
    // the exception to watch: registration keeps it as substr, while canonical_builtin_name turns
    // it into substring.
    Case targets[] = {{"println", "print"},  {"pad_start", "pad_left"},
                      {"pad_end", "pad_right"}, {"str", "to_string"},
                      {"type_of", "type"},    {"now_utc_seconds", "now_unix"},
                      {"time", "current_timestamp"}, {"substr", "substr"},
                      {"len", "len"},         {"Promise.all", "Promise.all"}};
    for (const auto& c : targets) {
        auto value = env.get(c.global);
        ASSERT_TRUE(value && value->is(ValueTag::NativeFunction)) << c.global;
        EXPECT_EQ(value->text(), c.target) << c.global;
    }
    EXPECT_EQ(std::bit_cast<uint64_t>(env.get("PI")->as_float()), std::bit_cast<uint64_t>(3.141592653589793));
    EXPECT_EQ(std::bit_cast<uint64_t>(env.get("E")->as_float()), std::bit_cast<uint64_t>(2.718281828459045));
    EXPECT_TRUE(env.get("null")->is(ValueTag::Null));
}

TEST(BuiltinAliases, ResolveInOneCaseSensitiveStep) {
    struct Case {
        const char* name;
        const char* canonical;
    };
    Case cases[] = {
        {"str", "to_string"},      {"time", "current_timestamp"}, {"substr", "substring"},
        {"println", "print"},      {"type_of", "type"},           {"pad_end", "pad_right"},
        {"pad_start", "pad_left"}, {"now_utc_seconds", "now_unix"},
        {"Println", "Println"},    {"promise_all", "promise_all"}, {"print", "print"}, {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canonical_builtin_name(c.name), c.canonical) << c.name;
        // Resolving a result again must change nothing, which means no alias points at another
        // alias. For example str gives to_string, and to_string gives itself.
        EXPECT_EQ(canonical_builtin_name(canonical_builtin_name(c.name)), c.canonical) << c.name;
    }
}

TEST(BuiltinFacts, EveryCallableNameAndNothingElse) {
    for (std::string_view name : BUILTIN_NAMES) {
        const BuiltinFacts* facts = builtin_facts(name);
        ASSERT_TRUE(facts) << name;
        EXPECT_EQ(facts->canonical, canonical_builtin_name(name));
        // Facts take the signature of the canonical name, not of the name asked for. So println
        // has one through print, although builtin_signature finds nothing for println itself.
        EXPECT_EQ(facts->signature.has_value(), builtin_signature(facts->canonical).has_value()) << name;
    }
    EXPECT_TRUE(builtin_facts("collect"));
    // The name time resolves to current_timestamp, whose one required capability is the clock, so
    // the gate has to follow the alias too.
    EXPECT_EQ(builtin_facts("time")->capabilities.size(), 1u);
    // Lookup is exact, so a capital letter, a trailing space or an extra suffix finds nothing. The
    // bound constants null and PI are not callable and have no facts either.
    for (const char* other : {"", "Println", "print ", "collect2", "null", "PI", "read_file_beneath_"}) {
        EXPECT_FALSE(builtin_facts(other)) << other;
    }
}

TEST(BuiltinSignatures, Table) {
    struct Case {
        const char* key;
        const char* name;
        size_t min;
        std::optional<size_t> max;
        std::vector<std::string> params;
    };
    // A max of nullopt means no upper limit, as for print. The key and the name can differ:
    // pad_start answers with the signature of pad_left, and await_all with that of Promise.all.
    Case cases[] = {
        {"join", "join", 2, 2, {"values", "separator"}},
        {"exit", "exit", 0, 1, {"code"}},
        {"print", "print", 0, std::nullopt, {}},
        {"dict", "dict", 0, 0, {}},
        {"pad_start", "pad_left", 3, 3, {"value", "width", "pad_char"}},
        {"type_of", "type", 1, 1, {"value"}},
        {"await_all", "Promise.all", 1, 2, {"promises", "concurrency"}},
        {"http_request", "http_request", 1, 3, {"request_or_url", "options", "on_stream_event"}},
        {"collect", "collect", 1, 1, {"iterable"}},
        {"http_get_file_response", "http_get_file_response", 3, 3, {"arg0", "arg1", "arg2"}},
        {"process_usage", "process_usage", 0, 0, {}},
    };
    for (const auto& c : cases) {
        auto sig = builtin_signature(c.key);
        ASSERT_TRUE(sig) << c.key;
        EXPECT_EQ(sig->name, c.name) << c.key;
        EXPECT_EQ(sig->min_args, c.min) << c.key;
        EXPECT_EQ(sig->max_args, c.max) << c.key;
        EXPECT_EQ(sig->param_names, c.params) << c.key;
    }
    // The signature table takes some aliases but not these: println, substr and time find nothing
    // under their own names, and Join fails because case counts.
    for (const char* none : {"sqrt", "abs", "substr", "println", "Join", "time"}) {
        EXPECT_FALSE(builtin_signature(none)) << none;
    }
}

// Every signature keeps the table's shape, and exactly 149 names have one.
TEST(BuiltinSignatures, InvariantsOverTheWholeTable) {
    size_t count = 0;
    auto check = [&](std::string_view name) {
        auto sig = builtin_signature(name);
        if (!sig) return;
        ++count;
        // With an upper limit there is one parameter name for each argument allowed, and the
        // minimum marks how many are required: http_request has three names, a maximum of 3 and a
        // minimum of 1. Without a limit there are no names to give and no minimum.
        if (sig->max_args) {
            EXPECT_EQ(sig->param_names.size(), *sig->max_args) << name;
            EXPECT_LE(sig->min_args, *sig->max_args) << name;
        } else {
            EXPECT_EQ(sig->min_args, 0u) << name;
            EXPECT_TRUE(sig->param_names.empty()) << name;
        }
    };
    for (std::string_view name : BUILTIN_NAMES) check(name);
    // The list does not contain collect, so it is checked separately; it supplies one of the 149,
    // and the list the other 148.
    check("collect");
    EXPECT_EQ(count, 149u);
}

TEST(Capabilities, NamesFlagsAndRequire) {
    struct Case {
        Capability capability;
        const char* name;
        const char* flag;
    };
    Case cases[] = {
        {Capability::FilesystemRead, "filesystem-read", "--allow-fs-read"},
        {Capability::NetworkAi, "network-ai", "--allow-ai"},
        {Capability::NetworkServer, "network-server", "--allow-net-server"},
        {Capability::Random, "random", "--allow-random"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.capability.name(), c.name);
        EXPECT_EQ(c.capability.flag(), c.flag);
    }
    // Code 12 is the last one accepted here; 13 must give an empty result, not a capability with
    // no name.
    EXPECT_EQ(Capability::from_code(12), Capability(Capability::Random));
    EXPECT_FALSE(Capability::from_code(13));

    CapabilityFlags flags = CapabilityFlags::all_granted();
    // An empty result means the call may go ahead; a denial comes back as an error value whose
    // text names the capability, the operation and the flag to rerun with.
    EXPECT_FALSE(flags.require(Capability::NetworkServer, "http_server.listen"));
    flags.set(Capability::NetworkServer, false);
    auto denied = flags.require(Capability::NetworkServer, "http_server.listen");
    ASSERT_TRUE(denied && denied->is(ValueTag::Error));
    EXPECT_EQ(denied->text(),
              "Capability denied: network-server required for http_server.listen; rerun with --allow-net-server");
    auto save = CapabilityFlags::none_granted().require(Capability::FilesystemWrite, "save");
    ASSERT_TRUE(save);
    EXPECT_EQ(save->text(), "Capability denied: filesystem-write required for save; rerun with --allow-fs-write");
}

TEST(Capabilities, Intersect) {
    CapabilityFlags some = CapabilityFlags::all_granted();
    some.set(Capability::NetworkClient, false);
    some.set(Capability::Clock, false);
    CapabilityFlags other = CapabilityFlags::none_granted();
    other.set(Capability::NetworkClient, true);
    other.set(Capability::Random, true);

    // Granting everything leaves the other side unchanged and granting nothing wipes it out,
    // whichever flags it held.
    EXPECT_EQ(some.intersect(CapabilityFlags::all_granted()), some);
    EXPECT_EQ(some.intersect(CapabilityFlags::none_granted()), CapabilityFlags::none_granted());
    EXPECT_EQ(some.intersect(other), other.intersect(some));
    CapabilityFlags both = some.intersect(other);
    // Both sides grant random. The network client is granted by the second set alone and
    // filesystem read by the first alone, so neither survives.
    EXPECT_TRUE(both.granted(Capability::Random));
    EXPECT_FALSE(both.granted(Capability::NetworkClient));
    EXPECT_FALSE(both.granted(Capability::FilesystemRead));
}

TEST(Capabilities, GateTable) {
    size_t gated = 0;
    // Counts names rather than distinct operations, so an alias with a gate adds one of its own.
    for (std::string_view name : BUILTIN_NAMES) gated += builtin_required_capabilities(name).empty() ? 0 : 1;
    EXPECT_EQ(gated, 199u);

    struct Case {
        const char* name;
        std::vector<Capability> capabilities;
    };
    using C = Capability;
    Case cases[] = {
        {"copy_file", {C::FilesystemWrite, C::FilesystemRead}},
        {"gif_to_webp", {C::FilesystemWrite, C::FilesystemRead, C::ProcessExec}},
        {"tls_acceptor", {C::NetworkServer, C::FilesystemRead}},
        {"current_timestamp", {C::Clock}},
        {"env_set", {C::EnvWrite}},
        {"print", {}},
        {"read_stdin", {}},
    };
    for (const auto& c : cases) {
        auto caps = builtin_required_capabilities(c.name);
        // The vectors are compared in order, so the sequence within a row matters: copy_file
        // reports write before read.
        EXPECT_EQ(std::vector<Capability>(caps.begin(), caps.end()), c.capabilities) << c.name;
    }
}

}  // namespace
}  // namespace zorv
