/*
 * Calls native functions by name and checks the values that come back: reading of standard input,
 * a shared counter, and the two kinds of error value. Each case makes its own capabilities and
 * output, but standard input and the shared store belong to the whole process, so a case sets them
 * before it reads them.
 */
#include "interpreter/native_functions/system/system.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <fstream>
#include <thread>
#include <vector>

#include "interpreter/mod.hpp"

namespace zorv {
namespace {

// All capabilities are granted, so a denied permission cannot be mistaken for the failure a case
// expects.
struct Runtime {
    CapabilityFlags capabilities = CapabilityFlags::all_granted();
    CapturedOutputHandle output = std::make_shared<CapturedOutput>();

    Value call(std::string_view name, std::vector<Value> args = {}) {
        NativeContext context{capabilities, output};
        return call_native(context, name, std::move(args));
    }
};

// Only plain errors and strings are spelled out. An error object yields "(other)" and so cannot
// match an expected message by accident.
std::string describe(const Value& v) {
    if (v.is(ValueTag::Error)) return "error: " + v.text();
    if (v.is(ValueTag::Str)) return v.text();
    return "(other)";
}

// Standard input comes from a file for these cases; one file per process,
// because ctest runs the cases of this suite in parallel processes.
void feed_stdin(const std::string& bytes) {
    std::string path = testing::TempDir() + "zorv-stdin-test-" + std::to_string(::getpid());
    // The temporary stream closes at the end of this statement, which puts the bytes in the file
    // before it is reopened for reading.
    std::ofstream(path, std::ios::binary) << bytes;
    // Reopening swaps the file behind stdin and clears its end-of-file state, so a case may feed
    // input several times.
    ASSERT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);
}

TEST(SystemNatives, InputTrimsTrailingWhiteSpaceOnly) {
    Runtime rt;
    feed_stdin("  name \t\r\n\xe3\x80\x80second\xe3\x80\x80\nlast");
    EXPECT_EQ(describe(rt.call("input")), "  name");
    EXPECT_EQ(describe(rt.call("input")), "\xe3\x80\x80second");  // U+3000 is white space
    EXPECT_EQ(describe(rt.call("input")), "last");
    // At the end of input the result is an empty string, not an error.
    EXPECT_EQ(describe(rt.call("input")), "");
}

TEST(SystemNatives, ReadStdinLimits) {
    Runtime rt;
    feed_stdin("abc");
    EXPECT_EQ(describe(rt.call("read_stdin", {Value::from_int(3)})), "abc");
    feed_stdin("abcd");
    // The limit is inclusive: 3 bytes pass under a limit of 3, and a fourth is an error, not a
    // cut-off result.
    EXPECT_EQ(describe(rt.call("read_stdin", {Value::from_int(3)})), "error: read_stdin() input exceeds byte limit");
    // One byte is within the limit, so it is the encoding that fails here.
    feed_stdin("\xff");
    EXPECT_EQ(describe(rt.call("read_stdin", {Value::from_int(3)})), "error: read_stdin() input is not valid UTF-8");
    std::string big(100000, 'z');
    feed_stdin(big);
    EXPECT_EQ(describe(rt.call("read_stdin", {Value::from_int(100000)})), big);
}

// Adds from several threads are never lost.
TEST(SystemNatives, SharedAddIntIsAtomic) {
    Runtime setup;
    setup.call("shared_set", {value_string_from_str("counter"), Value::from_int(0)});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            // Each thread has a runtime of its own; the counter's name is all they share.
            Runtime rt;
            for (int i = 0; i < 1000; ++i) rt.call("shared_add_int", {value_string_from_str("counter"), Value::from_int(1)});
        });
    }
    for (auto& t : threads) t.join();
    // Read only after the joins, when 4 threads of 1000 adds must have made exactly 4000.
    Value total = setup.call("shared_get", {value_string_from_str("counter")});
    ASSERT_TRUE(total.is(ValueTag::Int));
    EXPECT_EQ(total.as_int(), 4000);
}

// The environment and date failures are error objects, the others plain.
TEST(SystemNatives, FailureForms) {
    Runtime rt;
    // This relies on the variable being absent from the environment the tests run in.
    EXPECT_TRUE(rt.call("env_required", {value_string_from_str("ZV_SURELY_UNSET")}).is(ValueTag::ErrorObject));
    EXPECT_TRUE(rt.call("env_int", {value_string_from_str("ZV_SURELY_UNSET")}).is(ValueTag::ErrorObject));
    EXPECT_TRUE(rt.call("parse_datetime", {value_string_from_str("x")}).is(ValueTag::ErrorObject));
    EXPECT_TRUE(rt.call("format_date_tz", {Value::from_int(0), value_string_from_str("YYYY"), value_string_from_str("Nowhere/City")})
                    .is(ValueTag::ErrorObject));
    // An Int where a name belongs is a wrong argument, and that gives the plain error form.
    EXPECT_TRUE(rt.call("env", {Value::from_int(1)}).is(ValueTag::Error));
    EXPECT_TRUE(rt.call("kv_get", {Value::from_int(1)}).is(ValueTag::Error));
}

}  // namespace
}  // namespace zorv
