// The async file variants have no name in a script's global scope; they are
// reached through the native call entry alone, so they are checked here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter/mod.hpp"
#include "interpreter/native_functions/mod.hpp"
#include "interpreter/promises.hpp"

namespace zorv {
namespace {

// Every capability is granted, so the errors expected below come from the arguments or from the
// file operation itself, not from a denied permission.
struct Runtime {
    CapabilityFlags capabilities = CapabilityFlags::all_granted();
    CapturedOutputHandle output = std::make_shared<CapturedOutput>();

    Value call(std::string_view name, std::vector<Value> args) {
        NativeContext context{capabilities, output};
        return call_native(context, name, std::move(args));
    }
};

// A fresh directory per test, removed with everything in it at the end;
// ctest runs tests in parallel processes.
struct ScratchDir {
    std::string path;
    // mkdtemp replaces the trailing Xs in place, so it needs a writable, null-terminated buffer,
    // and path may be read from it only afterwards. EXPECT is used because the ASSERT macros
    // return from the function, which GoogleTest does not support in constructors.
    ScratchDir() {
        std::string pattern = testing::TempDir() + "zorv-fsplain-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        EXPECT_NE(::mkdtemp(buffer.data()), nullptr);
        path = buffer.data();
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
};

Value str(const std::string& text) { return value_string_from_owned(text); }

// Turns a result into text so that the tables can compare plain strings. Errors get a prefix that
// keeps them apart from a string with the same words, and a type not handled here becomes
// "(other)", which matches no expected row.
std::string shown(const Value& v) {
    if (v.is(ValueTag::Error)) return "error: " + v.text();
    if (v.is(ValueTag::Str)) return v.text();
    if (v.is(ValueTag::Bool)) return v.as_bool() ? "true" : "false";
    if (v.is(ValueTag::Array)) {
        std::vector<std::string> names;
        for (const Value& item : v.payload<ListObject>().items) names.push_back(shown(item));
        // Directory entries come in no fixed order, so they are sorted before comparing; the tests
        // say nothing about the order a script sees.
        std::sort(names.begin(), names.end());
        std::string out = "[";
        for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
        return out + "]";
    }
    return "(other)";
}

// Waits for the promise and shows what it settled with.
std::string settled(const Value& promise) {
    // A call that fails its argument check returns an error value at once. Each way of not getting
    // a value has its own text here, so a failed comparison tells at which stage it went wrong.
    if (!promise.is(ValueTag::Promise)) return "not a promise: " + shown(promise);
    std::optional<SharedReceiver> receiver = promise.payload<PromiseObject>().receiver->content;
    if (!receiver) return "no receiver";
    ReceivePoll poll = wait_for_receiver(*receiver);
    if (poll.kind != ReceivePoll::Kind::Ready) return "closed";
    // The error has to be looked at before the value, since a rejected promise is also reported as
    // Ready.
    if (poll.outcome.error) return "rejected: " + *poll.outcome.error;
    return shown(poll.outcome.value);
}

// A file that cannot be opened reads as empty text, so a missing file still fails a comparison
// with real content.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

TEST(PlainFileAsync, SettleWithTheSynchronousMessages) {
    Runtime rt;
    ScratchDir scratch;
    const std::string& dir = scratch.path;
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before any call reads it.
    std::ofstream(dir + "/abc.txt", std::ios::binary) << "abc";
    // The byte 0xff never occurs in valid UTF-8, so this file can be opened but not returned as a
    // string.
    std::ofstream(dir + "/bad.txt", std::ios::binary) << "a\xff";
    std::ofstream(dir + "/empty.txt", std::ios::binary);

    struct Case {
        std::string name;
        std::vector<Value> args;
        std::string expected;
    };
    // The order of the rows matters, as they share one directory. abc.txt is read before it is
    // replaced, and the listing contains new.txt only because an earlier row wrote it. The second
    // row shows that read_file_async ignores a surplus argument.
    std::vector<Case> cases = {
        {"read_file_async", {str(dir + "/abc.txt")}, "abc"},
        {"read_file_async", {str(dir + "/abc.txt"), Value::from_int(1)}, "abc"},
        {"read_file_async", {str(dir + "/empty.txt")}, ""},
        {"read_file_async", {str(dir + "/none.txt")},
         "rejected: Cannot read file '" + dir + "/none.txt': No such file or directory (os error 2)"},
        {"read_file_async", {str(dir + "/bad.txt")},
         "rejected: Cannot read file '" + dir + "/bad.txt': stream did not contain valid UTF-8"},
        {"write_file_async", {str(dir + "/new.txt"), str("fresh")}, "true"},
        {"write_file_async", {str(dir + "/abc.txt"), str("x")},
         "rejected: Cannot write file '" + dir +
             "/abc.txt': file already exists (pass overwrite=true to replace it)"},
        {"write_file_async", {str(dir + "/abc.txt"), str("replaced"), Value::from_bool(true)}, "true"},
        {"write_file_async", {str(dir + "/no/dir.txt"), str("x")},
         "rejected: Cannot write file '" + dir + "/no/dir.txt': No such file or directory (os error 2)"},
        {"list_dir_async", {str(dir)}, "[abc.txt, bad.txt, empty.txt, new.txt]"},
        {"list_dir_async", {str(dir + "/abc.txt")},
         "rejected: Cannot list directory '" + dir + "/abc.txt': Not a directory (os error 20)"},
    };
    // Each promise is waited for before the next call starts, so a row sees the finished effects
    // of the rows above it.
    for (Case& c : cases) {
        EXPECT_EQ(settled(rt.call(c.name, c.args)), c.expected) << c.name;
    }
    // A result of "true" only reports success; the contents prove it, and also that the write
    // without the overwrite flag was not the last to touch abc.txt.
    EXPECT_EQ(file_text(dir + "/new.txt"), "fresh");
    EXPECT_EQ(file_text(dir + "/abc.txt"), "replaced");
}

TEST(PlainFileAsync, PayloadOverTheLimitIsRefusedInTheTask) {
    Runtime rt;
    ScratchDir scratch;
    const std::string& dir = scratch.path;
    // One byte more than the limit of 8388608, which is 8 * 1024 * 1024.
    Value big = str(std::string(8388609, 'x'));
    EXPECT_EQ(settled(rt.call("write_file_async", {str(dir + "/big.txt"), big})),
              "rejected: Cannot write file '" + dir +
                  "/big.txt': payload exceeds maximum write size (8388609 bytes > 8388608 bytes)");
    // The refused write must leave nothing behind, not even an empty file, so reading it back
    // reports that it does not exist.
    EXPECT_EQ(settled(rt.call("read_file_async", {str(dir + "/big.txt")})),
              "rejected: Cannot read file '" + dir + "/big.txt': No such file or directory (os error 2)");
}

// These calls are not waited for: the error must be the direct return value, and a promise would
// show as "(other)". The async variants name the plain function in their messages, read_file for
// example, whereas list_dir_sync names itself.
TEST(PlainFileAsync, ArgumentMistakesFailAtTheCall) {
    Runtime rt;
    struct Case {
        std::string name;
        std::vector<Value> args;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"read_file_async", {}, "error: read_file requires a string path argument"},
        {"read_file_async", {Value::from_int(1)}, "error: read_file requires a string path argument"},
        {"write_file_async", {str("a")}, "error: write_file requires 2 or 3 arguments: path, content/bytes, [overwrite]"},
        {"write_file_async", {str("a"), str("b"), str("yes")}, "error: write_file optional overwrite flag must be a bool"},
        {"write_file_async", {str("a"), Value::from_int(1)}, "error: write_file requires string arguments"},
        {"list_dir_async", {Value::from_int(1)}, "error: list_dir requires a string path argument"},
        {"list_dir_sync", {}, "error: list_dir_sync requires a string path argument"},
    };
    for (Case& c : cases) EXPECT_EQ(shown(rt.call(c.name, c.args)), c.expected) << c.name;
}

// The calls build on each other: the first creates t.txt, which the second is then refused.
// Argument errors carry the _sync name, while the message about an existing file has the same
// wording as in the async test.
TEST(PlainFileSync, TwinsAnswerAsTheirPlainNames) {
    Runtime rt;
    ScratchDir scratch;
    const std::string& dir = scratch.path;
    EXPECT_EQ(shown(rt.call("write_file_sync", {str(dir + "/t.txt"), str("twin")})), "true");
    EXPECT_EQ(shown(rt.call("write_file_sync", {str(dir + "/t.txt"), str("again")})),
              "error: Cannot write file '" + dir + "/t.txt': file already exists (pass overwrite=true to replace it)");
    EXPECT_EQ(shown(rt.call("write_file_sync", {str(dir + "/t.txt")})),
              "error: write_file_sync requires 2 or 3 arguments: path, content/bytes, [overwrite]");
    EXPECT_EQ(shown(rt.call("write_file_sync", {str(dir + "/t.txt"), Value::from_int(1)})),
              "error: write_file_sync requires string arguments");
    // Still the first text, so the refused write and the two malformed calls changed nothing.
    EXPECT_EQ(shown(rt.call("read_file_sync", {str(dir + "/t.txt")})), "twin");
    EXPECT_EQ(shown(rt.call("list_dir_sync", {str(dir), Value::from_int(7)})), "[t.txt]");
}

}  // namespace
}  // namespace zorv
