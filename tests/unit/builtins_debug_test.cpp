/*
 * Checks the exact debug text of values by building them directly in C++ and comparing what
 * format_value_debug returns. Promises and tasks are wrapped once and then changed through the Ref
 * the test still holds, so the later checks show that the text follows the object's current state.
 * Other tests go through call_native with a NativeContext: debug lines land in its output handle,
 * and a failed assert_contains comes back as an Error value whose text is compared.
 */
#include "builtins/debug.hpp"
#include "main/runner_thread.hpp"

#include <gtest/gtest.h>

#include "builtins/format.hpp"
#include "interpreter/mod.hpp"
#include "interpreter/native_functions/mod.hpp"

namespace zorv {
namespace {

Value num(int64_t n) { return Value::from_int(n); }
Value str(const char* s) { return value_string_from_str(s); }

// Kinds a script cannot build yet: keyed and dense dicts, the ordered
// collections and the host handles.
TEST(BuiltinsDebug, CollectionsAndDictKinds) {
    // Inserted as 10, -5, 2 but expected as -5, 2, 10: the keys print in numeric order, neither as
    // inserted nor as text, which would put 10 before 2.
    IntDictMap ints;
    ints.insert_or_assign(10, str("ten"));
    ints.insert_or_assign(-5, num(1));
    ints.insert_or_assign(2, Value::null());
    EXPECT_EQ(format_value_debug(value_int_dict(std::move(ints))), "Dict{-5: Int(1), 2: Null, 10: String(\"ten\")}");

    // Dense kinds take no keys; the position in the list is the key, so the first item prints
    // under 0.
    EXPECT_EQ(format_value_debug(value_dense_int_dict({num(7), str("a")})), "Dict{0: Int(7), 1: String(\"a\")}");
    // An empty slot still counts as an entry and prints as Null, so later positions keep their
    // keys.
    EXPECT_EQ(format_value_debug(value_dense_int_dict_int({3, std::nullopt})), "Dict{0: Int(3), 1: Null}");
    EXPECT_EQ(format_value_debug(value_dense_int_dict_int_full({})), "Dict{}");

    // Names and values pair up by position, z with 1 and a with 2, before the output is sorted by
    // name. Sorting the names alone would give a: Int(1).
    auto keys = Ref<KeyListObject>::make(std::vector<StrRef>{make_text("z"), make_text("a")});
    EXPECT_EQ(format_value_debug(value_fixed_dict({num(1), num(2)}, keys)), "Dict{a: Int(2), z: Int(1)}");

    // A set keeps the order it was given; 2 stays ahead of 1.
    EXPECT_EQ(format_value_debug(value_set({num(2), num(1)})), "Set{Int(2), Int(1)}");
    EXPECT_EQ(format_value_debug(value_queue({num(1), str("b")})), "Queue[Int(1), String(\"b\")]");
    EXPECT_EQ(format_value_debug(value_stack({})), "Stack[]");

    DictMap fields;
    dict_insert(fields, "x", num(1));
    EXPECT_EQ(format_value_debug(value_tagged("Pair", std::move(fields))), "Pair{ x: Int(1) }");
    EXPECT_EQ(format_value_debug(value_return(value_ok(num(1)))), "Return(Ok(Int(1)))");
    // The quotes inside the message are printed as they are, with no backslash added.
    EXPECT_EQ(format_value_debug(value_error("bad \"x\"")), "Error(\"bad \"x\"\")");
    EXPECT_EQ(format_value_debug(value_enum("Color::Red")), "Enum(Color::Red)");
    EXPECT_EQ(format_value_debug(Value::array_marker()), "ArrayMarker");
}

TEST(BuiltinsDebug, PromisesTasksAndHosts) {
    auto promise = Ref<PromiseObject>::make();
    // The wrapped value shares the object with the local Ref, so the changes below show through
    // pending without wrapping it again.
    Value pending = host_value(promise);
    EXPECT_EQ(format_value_debug(pending), "Promise(Pending)");
    // The flag and the outcome are both set before the text is read again. The rejected case then
    // only replaces the outcome, as the flag is already true.
    promise->is_polled->content = true;
    promise->cached_result->content = PromiseOutcome::resolved(value_array({num(1)}));
    EXPECT_EQ(format_value_debug(pending), "Promise(Resolved: Array[Int(1)])");
    promise->cached_result->content = PromiseOutcome::rejected("timed out");
    EXPECT_EQ(format_value_debug(pending), "Promise(Rejected: timed out)");

    auto task = Ref<TaskObject>::make();
    Value handle = host_value(task);
    EXPECT_EQ(format_value_debug(handle), "TaskHandle(Running)");
    // The cancel flag is all that changes between the two checks, so it alone turns Running into
    // Cancelled.
    task->cancel_flag->store(true);
    EXPECT_EQ(format_value_debug(handle), "TaskHandle(Cancelled)");

    auto server = Ref<HttpServerObject>::make();
    server->host = "127.0.0.1";
    server->port = 8080;
    EXPECT_EQ(format_value_debug(host_value(server)), "HttpServer(host: 127.0.0.1, port: 8080)");
    auto tls = Ref<TlsStreamObject>::make();
    tls->peer_address = "1.2.3.4:443";
    tls->protocol = "TLSv1.3";
    tls->cipher = "AES";
    EXPECT_EQ(format_value_debug(host_value(tls)), "TlsStream(peer: 1.2.3.4:443, protocol: TLSv1.3, cipher: AES)");
    DatabaseHandle db_handle;
    db_handle.db_type = "sqlite";
    // Filled in so that the exact match below proves the connection string stays out of the debug
    // text; only the type is shown.
    db_handle.connection_string = "secret-dsn";
    auto db = Ref<DatabaseObject>::make(std::move(db_handle));
    EXPECT_EQ(format_value_debug(host_value(db)), "Database(type: sqlite)");

    auto state = Ref<GeneratorState>::make();
    Value generator = value_generator({"a", "b"}, state);
    EXPECT_EQ(format_value_debug(generator), "Generator([\"a\", \"b\"], exhausted: false)");
    // An iterator names the kind of its source and not the contents.
    EXPECT_EQ(format_value_debug(value_iterator(Ref<IteratorObject>::make(value_array({})))),
              "Iterator(source: Array)");
}

// A value nested beyond the walk's limit is cut, not followed to the end.
TEST(BuiltinsDebug, DeepNestingIsCut) {
    // The Int sits innermost, under five more arrays than the limit, so it stays out of reach
    // whatever value the constant has.
    Value v = num(1);
    for (size_t i = 0; i < kMaxValueNesting + 5; ++i) v = value_array({v});
    // On a runner's stack, as in a run: sanitizer frames outgrow the test's.
    std::string text;
    // The lambda fills text by reference, so text is read only after the call has returned and end
    // reports success.
    auto end = run_on_named_thread("debug-walk", RUNNER_STACK_BYTES, [&] { text = format_value_debug(v); });
    ASSERT_TRUE(end.ok());
    // The dots show that the walk was cut, and the absent Int(1) shows that it did not go on to
    // the innermost value.
    EXPECT_NE(text.find("..."), std::string::npos);
    EXPECT_EQ(text.find("Int(1)"), std::string::npos);
}

TEST(BuiltinsDebug, DebugLineGoesToCapturedOutput) {
    CapabilityFlags capabilities = CapabilityFlags::all_granted();
    // The test keeps its own handle to the buffer that the context writes to, which is how it
    // reads the lines afterwards.
    CapturedOutputHandle output = std::make_shared<CapturedOutput>();
    NativeContext context{capabilities, output};
    EXPECT_TRUE(call_native(context, "debug", {num(1), str("x")}).is(ValueTag::Null));
    // Without arguments the line is still written, as the prefix, its space and a line break.
    EXPECT_TRUE(call_native(context, "debug", {}).is(ValueTag::Null));
    EXPECT_EQ(output->text, "[DEBUG] Int(1) String(\"x\")\n[DEBUG] \n");
}

TEST(BuiltinsFormat, IntDictMembership) {
    IntDictMap map;
    EXPECT_FALSE(int_dict_contains_key(map, 0));
    map.insert_or_assign(1, num(1));
    map.insert_or_assign(-5, num(2));
    EXPECT_TRUE(int_dict_contains_key(map, -5));
    EXPECT_FALSE(int_dict_contains_key(map, 2));
}

// The keyed and dense dict kinds of assert_contains, which scripts cannot
// build yet: Int keys, or texts that read as one.
TEST(BuiltinsFormat, AssertContainsOnIntKeyedDicts) {
    CapabilityFlags capabilities = CapabilityFlags::all_granted();
    CapturedOutputHandle output;
    NativeContext context{capabilities, output};
    // Turns each outcome into one string, the message of an Error or "passed" for any other value,
    // so that every case is a plain comparison.
    auto contains = [&](const Value& collection, Value item) {
        Value result = call_native(context, "assert_contains", {collection, std::move(item)});
        return result.is(ValueTag::Error) ? result.text() : std::string("passed");
    };
    IntDictMap map;
    map.insert_or_assign(1, num(1));
    map.insert_or_assign(-5, num(2));
    Value ints = value_int_dict(std::move(map));
    EXPECT_EQ(contains(ints, num(-5)), "passed");
    EXPECT_EQ(contains(ints, str("-5")), "passed");
    EXPECT_EQ(contains(ints, num(2)), "Assertion failed: IntDict{2 keys} does not contain Int(2)");
    // A Float equal to a key is still no match: 1.0 does not find key 1.
    EXPECT_EQ(contains(ints, Value::from_float(1.0)), "Assertion failed: IntDict{2 keys} does not contain Float(1)");

    // Membership goes by key and not by value. Three items give keys 0 to 2, so 2 is found
    // although no value is 2, and 3 is the first key past the end.
    Value dense = value_dense_int_dict_int_full({4, 5, 6});
    EXPECT_EQ(contains(dense, num(2)), "passed");
    EXPECT_EQ(contains(dense, str("0")), "passed");
    EXPECT_EQ(contains(dense, num(3)), "Assertion failed: DenseIntDictIntFull{3 keys} does not contain Int(3)");
    EXPECT_EQ(contains(dense, num(-1)), "Assertion failed: DenseIntDictIntFull{3 keys} does not contain Int(-1)");

    auto keys = Ref<KeyListObject>::make(std::vector<StrRef>{make_text("a")});
    Value fixed = value_fixed_dict({num(1)}, keys);
    EXPECT_EQ(contains(fixed, str("a")), "passed");
    // These messages write a text as Str("b"), while format_value_debug writes String("b"); the
    // two forms are separate and tests must not mix them.
    EXPECT_EQ(contains(fixed, str("b")), "Assertion failed: Dict{1 keys} does not contain Str(\"b\")");
    // Scripts see the plain type name dict, whatever the kind of dict underneath.
    EXPECT_EQ(call_native(context, "type", {fixed}).text(), "dict");
}

}  // namespace
}  // namespace zorv
