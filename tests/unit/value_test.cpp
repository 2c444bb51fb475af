/*
 * Checks the value type itself: its size, type names and debug forms, the sharing of payloads
 * between copies, the text-keyed map, and very deep nesting. Copies point to one counted object
 * until a mutating accessor is called, and the tests see this by comparing object addresses before
 * and after a write. Names and debug forms are tables of values with exact texts, and the map is
 * compared step by step with a standard container. The nesting test runs on threads whose stack
 * size it chooses, because the amount of stack used is what it is about.
 */
#include "interpreter/value.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <random>
#include <unordered_map>

#include "interpreter/value_display.hpp"

namespace zorv {
namespace {

// Break is mere filler: the debug form of a function prints how many statements it has, so only n
// matters.
StmtList statements(size_t n) {
    StmtList out;
    for (size_t i = 0; i < n; ++i) out.push_back(Stmt(st::Break{}));
    return out;
}

// dict_insert accepts plain characters as the key, so the tests can write literals without calling
// make_text.
DictMap fields(std::initializer_list<std::pair<const char*, Value>> entries) {
    DictMap map;
    for (const auto& [k, v] : entries) dict_insert(map, k, v);
    return map;
}

// A failure comes back as text with a prefix, so a table row that fails shows its reason in the
// ordinary string comparison.
std::string debug(const Value& v) {
    auto r = v.debug_string();
    return r ? r.value() : "FAILED: " + r.error();
}

// Runs fn on a thread with the given stack size.
void on_stack_of(size_t bytes, std::function<void()> fn) {
    // The stack size must be in the attributes before the thread is created. std::thread has no
    // way to set it, hence the direct use of pthreads.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer that pthread_create takes,
    // so fn has to travel through the void pointer.
    auto body = [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
    };
    // The thread gets the address of this call's own parameter, which stays valid because the join
    // waits for the thread to end. If creation fails, the assertion returns before the join can
    // touch a thread that never started.
    ASSERT_EQ(pthread_create(&thread, &attr, body, &fn), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Gives fixed counts, so the debug form can be checked without compiling anything. The name starts
// unset, which prints as <lambda>, and a test sets it later for the other form.
struct FakeCompiled final : CompiledFunction {
    std::optional<std::string> name;
    // The view points into the characters of name, so it holds only until name changes or this
    // object is gone.
    std::optional<std::string_view> chunk_name() const override { return name; }
    size_t instruction_count() const override { return 7; }
    size_t captured_count() const override { return 2; }
    // Identity decides: two fakes with equal counts are still different functions.
    bool same_function(const CompiledFunction& other) const override { return this == &other; }
};

TEST(Value, IsTwoWordsAndScalarsCarryNoObject) {
    EXPECT_EQ(sizeof(Value), 16u);
    // The array marker is a tag without a payload, so it belongs with the scalars here.
    for (Value v : {Value::from_int(1), Value::from_float(1.5), Value::from_bool(true), Value::null(),
                    Value::array_marker()}) {
        EXPECT_FALSE(v.has_object()) << value_tag_name(v.tag());
    }
    EXPECT_TRUE(value_string_from_str("x").has_object());
}

TEST(Value, RuntimeTypeNames) {
    struct Case {
        Value value;
        const char* name;
    };
    // These names are coarser than the tags: a generator is a "function", both error kinds are
    // "error", the dictionary representations listed are all "dict", and bytes, sets, enums,
    // promises and Ok fall together under "value".
    Case cases[] = {
        {Value::from_int(1), "int"},
        {Value::from_float(1), "float"},
        {value_string_from_str("s"), "string"},
        {value_secret("s"), "secret"},
        {Value::from_bool(false), "bool"},
        {Value::null(), "null"},
        {value_function(ValueTag::Function, {}, FunctionBodyHandle::create({}), {}), "function"},
        {value_generator({}, Ref<GeneratorState>::make()), "function"},
        {value_native_function("len"), "native_function"},
        {value_error("e"), "error"},
        {value_error_object("e", {}, std::nullopt, std::nullopt), "error"},
        {value_struct("P", {}), "struct"},
        {value_array({}), "array"},
        {value_int_dict({}), "dict"},
        {value_dense_int_dict_int_full({}), "dict"},
        {value_bytes({}), "value"},
        {value_set({}), "value"},
        {value_enum("A"), "value"},
        {host_value(Ref<PromiseObject>::make()), "value"},
        {value_ok(Value::null()), "value"},
    };
    // EXPECT_STREQ compares the characters, where EXPECT_EQ on two char pointers would compare
    // addresses.
    for (const auto& c : cases) EXPECT_STREQ(runtime_type_name(c.value), c.name) << value_tag_name(c.value.tag());
}

TEST(Value, DebugForms) {
    // The objects whose fields matter are filled in before the table, and its rows then refer to
    // these same objects.
    auto closure = Ref<ClosureCell>::make();
    auto compiled = Ref<FakeCompiled>::make();
    auto tls = Ref<TlsStreamObject>::make();
    tls->peer_address = "1.2.3.4:443";
    tls->protocol = "TLSv1.3";
    tls->cipher = "AES";
    auto image = Ref<ImageObject>::make();
    image->format = "png";
    image->width = 3;
    image->height = 4;
    auto promise = Ref<PromiseObject>::make();
    // Marking the promise as polled and giving it a cached rejection is enough for the form to
    // show the outcome; nothing has to run.
    promise->is_polled->content = true;
    promise->cached_result->content = PromiseOutcome::rejected("boom");
    auto task = Ref<TaskObject>::make();
    // The raised flag alone makes the form say Cancelled, without a task being started.
    task->cancel_flag->store(true);
    auto iterator = Ref<IteratorObject>::make(value_array({}));
    iterator->index = 2;

    struct Case {
        Value value;
        const char* debug;
    };
    Case cases[] = {
        {Value::from_int(-3), "Int(-3)"},
        {Value::from_float(2.0), "Float(2)"},
        {Value::from_float(0.5), "Float(0.5)"},
        {value_string_from_str("a\"b\n\x01"), "Str(\"a\\\"b\\n\\u{1}\")"},
        {value_secret(""), "Secret(***)"},
        {Value::from_bool(true), "Bool(true)"},
        {Value::null(), "Null"},
        {value_bytes({1, 2, 3}), "Bytes(3 bytes)"},
        {value_function(ValueTag::Function, {"x", "y"}, FunctionBodyHandle::create(statements(3)), {}),
         "Function([\"x\", \"y\"], 3 stmts)"},
        {value_function(ValueTag::AsyncFunction, {}, FunctionBodyHandle::create(statements(1)), closure),
         "AsyncFunction([], 1 stmts +closure)"},
        {value_function(ValueTag::GeneratorDef, {"n"}, FunctionBodyHandle::create(statements(2)), closure),
         "GeneratorDef([\"n\"], 2 stmts)"},
        {value_native_function("len"), "NativeFunction(len)"},
        {value_compiled_function(compiled), "BytecodeFunction(<lambda>, 7 instructions, 2 captured)"},
        {host_value(Ref<BytecodeGeneratorState>::make()), "BytecodeGenerator(ip=0, exhausted=false)"},
        {Value::array_marker(), "ArrayMarker"},
        {value_return(Value::from_int(5)), "Return(Int(5))"},
        {value_error("bad thing"), "Error(bad thing)"},
        {value_error_object("m", {"f", "g"}, 3, Value::from_int(1)),
         "ErrorObject { message: \"m\", stack: [\"f\", \"g\"], line: Some(3), cause: Some(\"...\") }"},
        {value_error_object("m", {}, std::nullopt, std::nullopt),
         "ErrorObject { message: \"m\", stack: [], line: None, cause: None }"},
        {value_enum("Color.Red"), "Enum(Color.Red)"},
        {value_struct("P", fields({{"x", Value::from_int(1)}})), "Struct { name: \"P\", fields: {\"x\": Int(1)} }"},
        {value_tagged("T", {}), "Tagged { tag: \"T\", fields: {} }"},
        {value_struct_def("P", {"x", "y"}, fields({{"m", Value::null()}})),
         "StructDef { name: \"P\", field_names: [\"x\", \"y\"], methods: \"1 methods\" }"},
        {value_array({Value::null(), Value::null()}), "Array[2]"},
        {Value::new_dict(fields({{"a", Value::null()}})), "Dict{1 keys}"},
        {value_fixed_dict({}, Ref<KeyListObject>::make(std::vector<StrRef>{make_text("a"), make_text("b")})),
         "FixedDict{2 keys}"},
        {value_int_dict({}), "IntDict{0 keys}"},
        {value_dense_int_dict({Value::null()}), "DenseIntDict{1 keys}"},
        {value_dense_int_dict_int({std::nullopt, 4}), "DenseIntDictInt{2 keys}"},
        {value_dense_int_dict_int_full({1, 2, 3}), "DenseIntDictIntFull{3 keys}"},
        {value_set({Value::null()}), "Set{1 items}"},
        {value_queue({}), "Queue(0 items)"},
        {value_stack({Value::null()}), "Stack(1 items)"},
        {host_value(Ref<ChannelObject>::make()), "Channel"},
        {host_value(tls), "TlsStream(peer=1.2.3.4:443, protocol=TLSv1.3, cipher=AES)"},
        {host_value(image), "Image(3x4, format=png)"},
        {value_ok(Value::null()), "Ok(Null)"},
        {value_err(value_string_from_str("e")), "Err(Str(\"e\"))"},
        {value_some(value_some(Value::from_int(1))), "Some(Some(Int(1)))"},
        {value_none(), "None"},
        {value_generator({"a"}, Ref<GeneratorState>::make()), "Generator([\"a\"], exhausted=false)"},
        {value_iterator(iterator), "Iterator(source=Array[0], index=2)"},
        {host_value(promise), "Promise(Rejected: boom)"},
        {host_value(task), "TaskHandle(Cancelled)"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug(c.value), c.debug);

    // The table covered the unnamed form. The object is shared and not copied, so setting the
    // field is seen by the new value wrapped around it.
    compiled->name = "add";
    EXPECT_EQ(debug(value_compiled_function(compiled)), "BytecodeFunction(add, 7 instructions, 2 captured)");
}

TEST(Value, CopyOnWriteKeepsHoldersIndependent) {
    Value a = value_array({Value::from_int(1), Value::from_int(2)});
    Value b = a;
    EXPECT_EQ(a.object(), b.object());
    // a still holds the payload, so mut_items first gives b an array of its own. The 9 lands there
    // and a keeps its 1.
    b.mut_items()[0] = Value::from_int(9);
    EXPECT_NE(a.object(), b.object());
    EXPECT_EQ(a.items()[0].as_int(), 1);
    EXPECT_EQ(b.items()[0].as_int(), 9);

    // A sole holder changes its payload in place.
    const Object* before = b.object();
    b.mut_items().push_back(Value::null());
    EXPECT_EQ(b.object(), before);

    Value d = Value::new_dict(fields({{"k", Value::from_int(1)}}));
    Value e = d;
    // mut_dict separates e from d before dict_insert receives the map, so the insert itself needs
    // to know nothing about sharing.
    dict_insert(e.mut_dict(), "k", Value::from_int(2));
    EXPECT_EQ(d.dict().find("k")->as_int(), 1);
    EXPECT_EQ(e.dict().find("k")->as_int(), 2);
}

// Random inserts, replacements and removals checked against a reference map.
TEST(DictMap, AgreesWithAReferenceMap) {
    DictMap map;
    std::unordered_map<std::string, int64_t> reference;
    // The fixed seed gives the same steps on each run, so a failure can be repeated. 200,000 steps
    // over 3,000 keys touch a key about 67 times on average, so removed keys are often inserted
    // again.
    std::mt19937_64 rng(7);
    for (int step = 0; step < 200000; ++step) {
        std::string key = "k" + std::to_string(rng() % 3000);
        // Drawn even when the step does not use it, so a step takes three draws whichever
        // operation it picks.
        int64_t value = static_cast<int64_t>(rng() % 1000);
        switch (rng() % 3) {
            case 0:
                // The return values must agree as well as the contents: true for a new key, false
                // for a replacement.
                EXPECT_EQ(map.insert_or_assign(make_text(key), Value::from_int(value)),
                          reference.insert_or_assign(key, value).second);
                break;
            case 1: EXPECT_EQ(map.erase(key), reference.erase(key) == 1); break;
            default: {
                const Value* found = map.find(key);
                auto it = reference.find(key);
                // Fatal, because the check below reads through the iterator, which would be the
                // end iterator if only the map had the key.
                ASSERT_EQ(found != nullptr, it != reference.end()) << key;
                if (found) {
                    EXPECT_EQ(found->as_int(), it->second);
                }
            }
        }
        ASSERT_EQ(map.size(), reference.size());
    }
    // at() throws for a key the reference lacks. The sizes were equal after the last step, so
    // checking from the map's side is enough.
    for (const auto& e : map) EXPECT_EQ(reference.at(e.key->text), e.value.as_int());
}

TEST(Value, TextAppendInPlaceIsPrivateAndRehashes) {
    Value a = value_string_from_str("ab");
    Value b = a;
    DictMap map;
    // The map shares the text object of a as its key. An append that changed this object in place
    // would leave the entry filed under the hash of the old text, so mut_text on b must copy
    // first.
    map.insert_or_assign(a.shared_text(), Value::null());
    b.mut_text() += "c";
    EXPECT_EQ(a.text(), "ab");
    EXPECT_EQ(b.text(), "abc");
    EXPECT_NE(map.find("ab"), nullptr);

    // A sole holder appends in place and the cached hash follows the text.
    const Object* before = b.object();
    // Asking for the hash before the append fills the cache, which lets the last check notice a
    // hash that was not renewed.
    EXPECT_EQ(b.payload<StrObject>().hash(), TextKeyTraits::hash("abc"));
    b.mut_text() += "d";
    EXPECT_EQ(b.object(), before);
    EXPECT_EQ(b.payload<StrObject>().hash(), TextKeyTraits::hash("abcd"));
}

// A chain of 100,000 nested values: releasing it must not recurse, and the
// recursive walks must fail with a message instead of overflowing.
// A chain of 100,000 nested values: the recursive walks fail with a message
// at the nesting limit, and releasing the chain runs on a stack far too
// small for one frame per level.
TEST(Value, DeepNestingReleasesAndFailsCleanly) {
    // Ten times the limit of 10000 levels named in the messages below.
    const int depth = 100000;
    Value a = value_array({});
    Value s = value_struct("S", {});
    Value opt = Value::from_int(1);
    for (int i = 0; i < depth; ++i) {
        // Each round wraps the value of the round before, so the chain grows outward and its
        // innermost level is the starting value.
        a = value_array({a});
        s = value_struct("S", fields({{"inner", s}}));
        opt = value_some(opt);
    }
    Value b = a;
    b.mut_items();  // a second, distinct top payload sharing the chain

    // 64 MiB leaves room for a recursive walk to go down to the limit and report it.
    on_stack_of(64 << 20, [&] {
        auto shown = value_to_display_string(a);
        ASSERT_FALSE(shown);
        EXPECT_EQ(shown.error(), "Maximum value nesting depth of 10000 exceeded while displaying a value");
        // Below their tops both sides are the same objects, and the comparison still descends
        // through them until it gives up.
        EXPECT_EQ(a.equals(b), Equality::TooDeep);
        auto dbg = s.debug_string();
        ASSERT_FALSE(dbg);
        EXPECT_EQ(dbg.error(), "Maximum value nesting depth of 10000 exceeded while writing a debug form");

        // Result and Option chains are walked in a loop, at any depth.
        Value opt2 = value_some(opt);
        // opt is 100,000 levels deep, well past the limit that stops the array walk, and still
        // compares as Equal.
        EXPECT_EQ(opt2.inner().equals(opt), Equality::Equal);
        auto opt_text = value_to_display_string(opt);
        ASSERT_TRUE(opt_text);
        // Each level adds "Some(" and ")", 6 characters, and the innermost 1 adds one more: 100000
        // * 6 + 1 = 600001.
        EXPECT_EQ(opt_text.value().size(), depth * 6 + 1u);
    });

    // 256 KiB over 100,000 levels is under 3 bytes a level, so a release that took a frame for
    // each would overflow.
    on_stack_of(256 << 10, [&] {
        // The assignments run from right to left. b goes before a and gives up only its own top,
        // so the chain they share is released when a is assigned.
        a = b = s = opt = Value::null();
    });
}

}  // namespace
}  // namespace zorv
