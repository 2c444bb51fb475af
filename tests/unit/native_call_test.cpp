/*
 * Calls built-in functions by name through call_native and compares returned values, error texts,
 * printed output and file contents with fixed expectations. A small runtime object supplies the
 * capability flags and the output buffer that make up the call context. Refusals come back as
 * ordinary error values, so the tables of failing calls compare plain strings. The file tests work
 * in a directory of their own that is made and removed around each test. The last test needs a
 * separate process, because it replaces standard output.
 */
#include "interpreter/native_functions/mod.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "interpreter/mod.hpp"
#include "interpreter/native_functions/io/io.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {
namespace {

Value str(const char* text) { return value_string_from_str(text); }
Value num(int64_t n) { return Value::from_int(n); }

// Grants everything by default, so a test of some other rule is not stopped by a missing
// capability. The output buffer collects the text of all calls made through the same object.
struct Runtime {
    CapabilityFlags capabilities = CapabilityFlags::all_granted();
    CapturedOutputHandle output = std::make_shared<CapturedOutput>();

    // Builds the context anew for each call, so a change to the flags between two calls takes
    // effect at the next one.
    Value call(std::string_view name, std::vector<Value> args = {}) {
        NativeContext context{capabilities, output};
        return call_native(context, name, std::move(args));
    }
};

// The placeholder makes an unexpected success show up as a mismatch in the message tables.
std::string error_text(const Value& v) { return v.is(ValueTag::Error) ? v.text() : "(not an error)"; }

// The name in the message need not be the name called: pad_start reports pad_left, substr reports
// substring, and await_all reports Promise.all. Scripts see these texts, so the aliases and the
// odd plural in "1 arguments" are part of what is pinned down.
TEST(NativeCall, ArityRefusals) {
    struct Case {
        const char* name;
        size_t count;
        const char* message;
    };
    Case cases[] = {
        {"join", 1, "join expects 2 arguments, got 1"},
        {"exit", 2, "exit expects 0 to 1 arguments, got 2"},
        {"dict", 1, "dict expects 0 arguments, got 1"},
        {"error", 0, "error expects 1 arguments, got 0"},
        {"collect", 2, "collect expects 1 arguments, got 2"},
        {"http_request", 0, "http_request expects 1 to 3 arguments, got 0"},
        {"promise_all", 3, "Promise.all expects 1 to 2 arguments, got 3"},
        {"await_all", 3, "Promise.all expects 1 to 2 arguments, got 3"},
        {"pad_start", 2, "pad_left expects 3 arguments, got 2"},
        {"substr", 2, "substring expects 3 arguments, got 2"},
        {"http_get_file_response", 2, "http_get_file_response expects 3 arguments, got 2"},
        {"process_usage", 1, "process_usage expects 0 arguments, got 1"},
        {"len", 2, "len expects 1 arguments, got 2"},
        {"__vm_for_iterable", 2, "__vm_for_iterable expects 1 argument, got 2"},
    };
    Runtime rt;
    for (const auto& c : cases) {
        // Each argument is the int 1, whatever type the function wants. The count must therefore
        // be checked before the types, or the message would differ.
        EXPECT_EQ(error_text(rt.call(c.name, std::vector<Value>(c.count, num(1)))), c.message) << c.name;
    }
}

// With nothing granted, a gated function must be refused with the name of the capability and the
// flag that grants it. The name may again be that of the underlying function: time is reported as
// current_timestamp.
TEST(NativeCall, CapabilityGate) {
    Runtime rt;
    rt.capabilities = CapabilityFlags::none_granted();
    struct Case {
        const char* name;
        size_t count;
        const char* message;
    };
    Case cases[] = {
        {"time", 0, "Capability denied: clock required for current_timestamp; rerun with --allow-clock"},
        {"copy_file", 2, "Capability denied: filesystem-write required for copy_file; rerun with --allow-fs-write"},
        // The gate runs before the arity check.
        {"env", 7, "Capability denied: env-read required for env; rerun with --allow-env-read"},
        {"http_request", 0, "Capability denied: network-client required for http_request; rerun with --allow-net-client"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_text(rt.call(c.name, std::vector<Value>(c.count, num(1)))), c.message) << c.name;
    }
    // copy_file needs two grants and checks write first. Once write is granted, the refusal moves
    // on to read, so one grant alone does not let the copy run.
    rt.capabilities.set(Capability::FilesystemWrite, true);
    EXPECT_EQ(error_text(rt.call("copy_file", {str("a"), str("b")})),
              "Capability denied: filesystem-read required for copy_file; rerun with --allow-fs-read");
    // Ungated and structural builtins pass without any grant.
    EXPECT_TRUE(rt.call("print", {}).is(ValueTag::Null));
    EXPECT_TRUE(rt.call("dict").is(ValueTag::Dict));
}

TEST(NativeCall, UnknownNamesAreReportedAsWritten) {
    Runtime rt;
    // Lookup is case-sensitive, so Println and PRINT are unknown although println and print exist.
    // An empty name gives the same message with nothing after the colon.
    for (const char* name : {"no_such_builtin", "Println", "", "PRINT"}) {
        EXPECT_EQ(error_text(rt.call(name, {num(1)})), std::string("Unknown native function: ") + name);
    }
}

TEST(NativeCall, StructuralBuiltins) {
    Runtime rt;
    Value d1 = rt.call("dict"), d2 = rt.call("dict");
    ASSERT_TRUE(d1.is(ValueTag::Dict));
    EXPECT_TRUE(d1.dict().empty());
    // Two calls must give two objects; a shared empty dict would let a change through one value
    // appear in the other.
    EXPECT_NE(d1.object(), d2.object());

    EXPECT_TRUE(rt.call("array").items().empty());
    Value arr = rt.call("array", {num(1), str("s")});
    ASSERT_EQ(arr.items().size(), 2u);
    EXPECT_EQ(arr.items()[1].text(), "s");

    Value err = rt.call("error", {num(42)});
    ASSERT_TRUE(err.is(ValueTag::ErrorObject));
    // A message that is not a string is stored in its debug form, so 42 becomes Int(42), while a
    // string is stored as it is.
    EXPECT_EQ(err.payload<ErrorObjectPayload>().message, "Int(42)");
    EXPECT_TRUE(err.payload<ErrorObjectPayload>().stack.empty());
    EXPECT_EQ(rt.call("error", {str("boom")}).payload<ErrorObjectPayload>().message, "boom");

    Value same = rt.call("collect", {arr});
    // An array is handed back as the same object, not as a copy.
    EXPECT_EQ(same.object(), arr.object());
    EXPECT_EQ(error_text(rt.call("collect", {num(3)})), "collect() expects an iterator or array");
}

// Joins the items with commas so that a table can hold the expected list as one string. An item
// that is not an int must carry text.
std::string shown_items(const Value& v) {
    if (!v.is(ValueTag::Array)) return "(not an array)";
    std::string out;
    for (const Value& item : v.items()) {
        if (!out.empty()) out += ",";
        out += item.is(ValueTag::Int) ? std::to_string(item.as_int()) : item.text();
    }
    return out;
}

// A number n yields 0 up to n - 1, and a negative one yields nothing. Floats are cut towards zero
// first, so 2.9 gives 0,1 and 0.5 gives nothing, as does NaN. A string is split into characters,
// not bytes: the two-byte é stays one item. A dict yields its keys.
TEST(NativeCall, ForIterable) {
    DictMap map;
    dict_insert(map, "k", num(1));
    struct Case {
        Value value;
        const char* items;
    };
    Case cases[] = {
        {num(3), "0,1,2"},
        {num(-2), ""},
        {Value::from_float(0.5), ""},
        {Value::from_float(2.9), "0,1"},
        {Value::from_float(std::nan("")), ""},
        {str("a\xc3\xa9"), "a,\xc3\xa9"},
        {Value::new_dict(std::move(map)), "k"},
    };
    Runtime rt;
    for (const auto& c : cases) EXPECT_EQ(shown_items(rt.call("__vm_for_iterable", {c.value})), c.items);
    Value arr = value_array({num(5)});
    // An array needs no conversion, so the loop gets the original object.
    EXPECT_EQ(rt.call("__vm_for_iterable", {arr}).object(), arr.object());
    // A bool is passed back unchanged and is not turned into an error at this point.
    Value b = rt.call("__vm_for_iterable", {Value::from_bool(true)});
    EXPECT_TRUE(b.is(ValueTag::Bool) && b.as_bool());
    // A range this large could not be built as an array, so the call must answer with an error
    // before trying.
    EXPECT_TRUE(rt.call("__vm_for_iterable", {num(INT64_MAX)}).is(ValueTag::Error));
}

// Arguments are joined by single spaces, and print ends its line just as println does. Strings
// appear without quotes, also inside arrays and as dict values, while dict keys are quoted.
TEST(NativeCall, PrintWritesDisplayTextToTheCapturedBuffer) {
    DictMap map;
    // The key b goes in before a, yet the expected text shows a first, so the display order does
    // not follow insertion.
    dict_insert(map, "b", num(2));
    dict_insert(map, "a", str("x"));
    Runtime rt;
    EXPECT_TRUE(rt.call("print", {num(1), str("two"), Value::from_float(2.5), Value::from_bool(true)}).is(ValueTag::Null));
    rt.call("println", {Value::null(), value_array({num(1), str("s")}), Value::new_dict(std::move(map))});
    // A call without arguments still writes its line end.
    rt.call("print", {});
    // A secret is shown as three stars in place of its content. The sum 0.1 + 0.2 is printed with
    // as many digits as it takes to read the same double back.
    rt.call("println", {value_secret("pw"), Value::from_float(0.1 + 0.2), value_native_function("len")});
    EXPECT_EQ(rt.output->text,
              "1 two 2.5 true\n"
              "null [1, s] {\"a\": x, \"b\": 2}\n"
              "\n"
              "*** 0.30000000000000004 <native function: len>\n");
}

// The captured buffer belongs to print and println; eprint must go past it to the real stream.
TEST(NativeCall, EprintWritesToStandardError) {
    Runtime rt;
    // Capturing has to start before the call. Reading the captured text also ends the capture and
    // restores the stream.
    testing::internal::CaptureStderr();
    Value result = rt.call("eprint", {str("warn"), num(7)});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "warn 7\n");
    EXPECT_TRUE(result.is(ValueTag::Null));
    EXPECT_TRUE(rt.output->text.empty());
}

// Returns the single byte EE for a value that is not bytes. None of the tests expects that
// content, so a failed read cannot pass for an empty one.
std::vector<uint8_t> bytes_of(const Value& v) {
    return v.is(ValueTag::Bytes) ? v.payload<BytesObject>().bytes : std::vector<uint8_t>{0xEE};
}

Value blob(std::vector<uint8_t> bytes) { return value_bytes(std::move(bytes)); }

// Gives each test an empty directory. The process id in its name keeps test processes running at
// the same time apart.
class ByteRangeNatives : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("zorv-io-" + std::to_string(::getpid()));
        // Clears what an interrupted run with the same process id may have left behind.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    Value path(const char* name) { return value_string_from_owned((dir_ / name).string()); }

    std::filesystem::path dir_;
    Runtime rt_;
};

TEST_F(ByteRangeNatives, ReadsAndWritesRanges) {
    Value file = path("f.bin");
    ASSERT_TRUE(rt_.call("io_write_bytes", {file, blob({1, 2, 3, 4, 5})}).as_bool());
    ASSERT_TRUE(rt_.call("io_append_bytes", {file, blob({6})}).as_bool());
    // The file holds 1 to 6 at this point. An offset of 4.9 is cut to 4, and a count of 100 is
    // limited to the two bytes that are left. Offset 6 is exactly the end and gives an empty
    // result, not an error.
    struct Case {
        const char* name;
        std::vector<Value> args;
        std::vector<uint8_t> bytes;
    };
    Case cases[] = {
        {"io_read_at", {file, num(1), num(2)}, {2, 3}},
        {"io_read_at", {file, Value::from_float(4.9), num(100)}, {5, 6}},
        {"io_read_at", {file, num(6), num(3)}, {}},
        {"io_read_at", {file, num(0), num(0)}, {}},
        {"io_read_bytes", {file, num(3)}, {1, 2, 3}},
        {"io_seek_read", {file, num(3)}, {4, 5, 6}},
    };
    for (const auto& c : cases) EXPECT_EQ(bytes_of(rt_.call(c.name, c.args)), c.bytes) << c.name;

    // The file is 6 bytes long, so writing at offset 8 leaves a gap at 6 and 7 that reads as
    // zeros. From offset 5 that gives 6, 0, 0, 9.
    ASSERT_TRUE(rt_.call("io_write_at", {file, blob({9}), num(8)}).as_bool());
    EXPECT_EQ(bytes_of(rt_.call("io_seek_read", {file, num(5)})), (std::vector<uint8_t>{6, 0, 0, 9}));
    // The size may also grow: going from 9 to 11 bytes adds two zeros at the end.
    ASSERT_TRUE(rt_.call("io_truncate", {file, num(11)}).as_bool());
    EXPECT_EQ(bytes_of(rt_.call("io_seek_read", {file, num(8)})), (std::vector<uint8_t>{9, 0, 0}));

    Value copy = path("copy.bin");
    ASSERT_TRUE(rt_.call("io_copy_range", {file, copy, num(1), num(2)}).as_bool());
    EXPECT_EQ(bytes_of(rt_.call("io_read_bytes", {copy, num(10)})), (std::vector<uint8_t>{2, 3}));
    // Offset 50 lies past the end, so there is nothing to copy. The call still succeeds, and the
    // two bytes from the copy before are gone, so the target is emptied first.
    ASSERT_TRUE(rt_.call("io_copy_range", {file, copy, num(50), num(2)}).as_bool());
    EXPECT_TRUE(bytes_of(rt_.call("io_read_bytes", {copy, num(10)})).empty());
}

// Too few arguments and wrong types have separate messages. The offset "0" is a string, but it
// gets the same text as a negative offset. The mode limit is octal 777, which is 511, so 512 is
// the first value refused.
TEST_F(ByteRangeNatives, Refusals) {
    Value missing = path("missing.bin");
    std::string missing_text = missing.text();
    struct Case {
        const char* name;
        std::vector<Value> args;
        std::string message;
    };
    Case cases[] = {
        {"io_write_at", {missing, blob({1}), num(0)},
         "Cannot open file '" + missing_text + "': No such file or directory (os error 2)"},
        {"io_write_bytes", {missing, str("text")}, "io_write_bytes requires path (string) and bytes arguments"},
        {"io_read_at", {missing, num(1)}, "io_read_at requires three arguments: path, offset, and count"},
        {"io_read_at", {num(1), num(1), num(1)},
         "io_read_at requires path (string), offset (int), and count (int) arguments"},
        {"io_read_at", {missing, str("0"), num(1)}, "io_read_at offset must be non-negative"},
        {"io_truncate", {missing, num(-1)}, "io_truncate size must be non-negative"},
        {"io_set_permissions", {missing, num(512)}, "io_set_permissions mode must be between 0 and 511 (0o777)"},
        {"io_file_metadata", {}, "io_file_metadata requires a string path argument"},
        {"io_file_metadata", {missing},
         "Cannot get metadata for '" + missing_text + "': No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_text(rt_.call(c.name, c.args)), c.message) << c.name;
    // None of the refused calls may leave a file behind, so io_write_at does not create its
    // target.
    EXPECT_FALSE(std::filesystem::exists(missing_text));
}

TEST_F(ByteRangeNatives, PermissionsAndMetadata) {
    Value file = path("p.txt");
    ASSERT_TRUE(rt_.call("io_write_bytes", {file, blob({1, 2, 3})}).as_bool());
    // Octal 0600 is 6 * 64 = 384, the decimal value expected in both mode fields below.
    Value perms = rt_.call("io_set_permissions", {file, num(0600)});
    ASSERT_TRUE(perms.is(ValueTag::Dict)) << error_text(perms);
    EXPECT_EQ(dict_get(perms, "requested_mode")->as_int(), 384);
    EXPECT_EQ(dict_get(perms, "actual_mode")->as_int(), 384);
    EXPECT_TRUE(dict_get(perms, "verified")->as_bool());

    // Metadata follows the link: the size of 3 and the is_file flag belong to the target.
    std::filesystem::create_symlink(file.text(), dir_ / "link");
    Value meta = rt_.call("io_file_metadata", {path("link")});
    ASSERT_TRUE(meta.is(ValueTag::Dict)) << error_text(meta);
    EXPECT_EQ(dict_get(meta, "size")->as_int(), 3);
    EXPECT_TRUE(dict_get(meta, "is_file")->as_bool());
    EXPECT_EQ(dict_get(meta, "mode")->as_int(), 0600);
    EXPECT_FALSE(dict_get(meta, "readonly")->as_bool());
    // The device id is given as text, unlike the size and the time, which are ints.
    EXPECT_TRUE(dict_get(meta, "device_id")->is(ValueTag::Str));
    EXPECT_TRUE(dict_get(meta, "modified")->is(ValueTag::Int));
    Value dir = rt_.call("io_file_metadata", {value_string_from_owned(dir_.string())});
    EXPECT_TRUE(dict_get(dir, "is_dir")->as_bool());
}

// A reader that went away turns printing into a clean failure, not a crash
// or an endless loop of lost writes.
void print_into_closed_pipe() {
    // By default this signal would end the process at the first write. Ignored, it lets the write
    // fail with error 32 (EPIPE), which print can report.
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    // Makes the write end of the pipe the standard output. Exit code 3 marks a failed setup, so
    // that it is not confused with a wrong result.
    if (pipe(fds) != 0 || dup2(fds[1], STDOUT_FILENO) < 0) std::_Exit(3);
    // This was the sole read end, so from here on writes to the pipe have no reader.
    close(fds[0]);
    CapabilityFlags caps;
    // With an empty handle there is no buffer to collect the text, so print goes to the real
    // standard output.
    CapturedOutputHandle none;
    NativeContext context{caps, none};
    // Output may be buffered, so the failure can come many lines after the first print. The limit
    // turns an error that is never reported into exit code 1 instead of an endless loop.
    for (int i = 0; i < 100000; ++i) {
        Value r = call_native(context, "print", {value_string_from_str("line")});
        if (r.is(ValueTag::Error)) {
            // Code 0 requires both the exact message and the recorded closed state; any other
            // error ends with 2.
            bool expected = r.text() == "Cannot write to standard output: Broken pipe (os error 32)" &&
                            standard_output_closed();
            std::_Exit(expected ? 0 : 2);
        }
    }
    std::_Exit(1);
}

TEST(NativeCallDeathTest, PrintToClosedStandardOutputFailsCleanly) {
    // The statement runs in a child process, so the ignored signal and the replaced output do not
    // reach the other tests.
    EXPECT_EXIT(print_into_closed_pipe(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zorv
