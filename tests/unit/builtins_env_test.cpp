/*
 * Pins how script arguments and environment variables are read, working on the real process
 * environment. The sources of script_arguments are switched on one after another, so the test
 * first unsets its three variables and finally clears them and the recorded list, since that state
 * outlives a single test. The other tests use variable names of their own and unset them when
 * done.
 */
#include "builtins/env.hpp"

#include <gtest/gtest.h>

#include "process/env.hpp"

namespace zorv {
namespace {

using Args = std::vector<std::string>;

TEST(ScriptArguments, ProcessFallback) {
    struct Case {
        Args argv;
        Args expected;
    };
    // The measurements option is skipped with its value, joined or separate, and may end the line
    // without one. The words run, check and format go together with the script path, but an
    // unknown word such as other is kept as an argument.
    Case cases[] = {
        {{"zorv", "run", "app.zorv", "--measurements", "out.json", "a"}, {"a"}},
        {{"zorv", "run", "--measurements=m.json", "app.zorv", "a", "b"}, {"a", "b"}},
        {{"zorv", "app.zorv", "a", "b"}, {"a", "b"}},
        {{"zorv", "check", "app.zorv"}, {}},
        {{"zorv", "format", "app.zorv", "x"}, {"x"}},
        {{"zorv", "other", "x"}, {"other", "x"}},
        {{"zorv"}, {}},
        {{"zorv", "--measurements"}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(script_arguments_from_process(c.argv), c.expected);
}

// The sources in order: the JSON array only for isolated imports, then the
// 0x1F-joined list, then what the run recorded.
TEST(ScriptArguments, EnvironmentSources) {
    env_unset("ZORV_ISOLATED_IMPORTS");
    env_unset("ZORV_SCRIPT_ARGS_JSON");
    env_unset("ZORV_SCRIPT_ARGS");
    set_run_script_arguments({"recorded"});
    EXPECT_EQ(script_arguments(), Args{"recorded"});

    // Two separators in a row give an empty argument between them; they are not merged.
    env_set("ZORV_SCRIPT_ARGS", std::string("x\x1f\x1fy"));
    EXPECT_EQ(script_arguments(), (Args{"x", "", "y"}));
    // A variable that is set but empty still counts as a source: it gives one empty argument, and
    // the recorded list is not used.
    env_set("ZORV_SCRIPT_ARGS", "");
    EXPECT_EQ(script_arguments(), Args{""});

    env_set("ZORV_SCRIPT_ARGS_JSON", "[\"a b\", \"c\"]\n ");
    EXPECT_EQ(script_arguments(), Args{""});  // not isolated: the JSON is ignored
    env_set("ZORV_ISOLATED_IMPORTS", "1");
    EXPECT_EQ(script_arguments(), (Args{"a b", "c"}));
    env_set("ZORV_SCRIPT_ARGS_JSON", "[\"\\u00fc\\n\"]");
    EXPECT_EQ(script_arguments(), Args{"\xc3\xbc\n"});
    // Anything but one array of strings is passed over without an error. The joined list is still
    // set to an empty text, hence the single empty argument.
    for (const char* bad : {"[1, 2]", "[\"a\"] x", "{\"a\": \"b\"}", "[\"a\",]", "nope"}) {
        env_set("ZORV_SCRIPT_ARGS_JSON", bad);
        EXPECT_EQ(script_arguments(), Args{""}) << bad;
    }
    // The switch must be exactly 1; a trailing space turns it off and the valid JSON is ignored.
    env_set("ZORV_ISOLATED_IMPORTS", "1 ");
    env_set("ZORV_SCRIPT_ARGS_JSON", "[\"a\"]");
    EXPECT_EQ(script_arguments(), Args{""});

    env_unset("ZORV_ISOLATED_IMPORTS");
    env_unset("ZORV_SCRIPT_ARGS_JSON");
    env_unset("ZORV_SCRIPT_ARGS");
    set_run_script_arguments({});
}

TEST(EnvironmentReaders, InvalidUtf8CountsAsUnset) {
    // 0xff occurs in no UTF-8 text, so the reader returns an empty string, the integer reader
    // fails and the listing leaves the name out.
    env_set("ZV_BAD_UTF8", "\xff");
    EXPECT_EQ(env_var_get("ZV_BAD_UTF8"), "");
    EXPECT_FALSE(env_var_int("ZV_BAD_UTF8").ok());
    for (const auto& [name, value] : env_var_list()) EXPECT_NE(name, "ZV_BAD_UTF8");
    env_unset("ZV_BAD_UTF8");
}

TEST(EnvironmentReaders, NumberSyntax) {
    struct Case {
        const char* text;
        bool int_ok;
        bool float_ok;
    };
    // 9223372036854775808 is one more than the largest int64, so only the float reader takes it.
    // Neither reader trims spaces or accepts two signs.
    Case cases[] = {{"42", true, true},     {"-7", true, true},      {"+5", true, true},   {"+-5", false, false},
                    {" 1", false, false},   {"1 ", false, false},    {"", false, false},   {"9223372036854775808", false, true},
                    {"1e3", false, true},   {".5", false, true},     {"5.", false, true},  {"INF", false, true},
                    {"-infinity", false, true}, {"0x10", false, false}, {"1e", false, false}, {"nan", false, true}};
    for (const Case& c : cases) {
        env_set("ZV_NUMBER", c.text);
        EXPECT_EQ(env_var_int("ZV_NUMBER").ok(), c.int_ok) << c.text;
        EXPECT_EQ(env_var_float("ZV_NUMBER").ok(), c.float_ok) << c.text;
    }
    env_unset("ZV_NUMBER");
}

}  // namespace
}  // namespace zorv

namespace zorv {
namespace {

TEST(ProcessEnv, NamesTheEnvironmentCannotHold) {
    ASSERT_TRUE(env_set("ZV_PAIR", "B=x").ok());
    EXPECT_EQ(env_get("ZV_PAIR"), std::optional<std::string>("B=x"));
    // The environment holds ZV_PAIR=B=x as one string, and the name ends at the first equals sign.
    // A lookup by bare prefix would wrongly find x here.
    EXPECT_EQ(env_get("ZV_PAIR=B"), std::nullopt);
    EXPECT_EQ(env_get(""), std::nullopt);
    EXPECT_FALSE(env_set("", "v").ok());
    // The explicit length keeps the null byte in the view; without it the literal would end after
    // A and be a valid name.
    EXPECT_FALSE(env_set(std::string_view("A\0B", 3), "v").ok());
    EXPECT_FALSE(env_set("ZV_PAIR", std::string_view("a\0b", 3)).ok());
    bool listed = false;
    for (const auto& [name, value] : env_snapshot()) listed = listed || (name == "ZV_PAIR" && value == "B=x");
    EXPECT_TRUE(listed);
    ASSERT_TRUE(env_unset("ZV_PAIR").ok());
    EXPECT_EQ(env_get("ZV_PAIR"), std::nullopt);
}

}  // namespace
}  // namespace zorv
