// The loop's own answers for builtins (kernels) and the families' handlers
// by name must say what the native entry says: for every argument list a
// kernel takes, the same value; for every refusal, no answer at all.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "builtins/registry.hpp"
#include "interpreter/native_functions/collections/collections.hpp"
#include "interpreter/native_functions/core/core.hpp"
#include "interpreter/native_functions/math.hpp"
#include "interpreter/native_functions/mod.hpp"
#include "interpreter/native_functions/strings/strings.hpp"
#include "vm/handlers.hpp"

namespace zorv {
namespace {

Value str(const char* text) { return value_string_from_str(text); }
Value num(int64_t n) { return Value::from_int(n); }
Value real(double f) { return Value::from_float(f); }

// Both keys are also among the sample texts, so key lookups on this dictionary meet hits as well
// as misses. The key "7" is text that reads as a number, which would show a kernel that mixes up
// text and integer keys.
Value text_dict() {
    DictMap map;
    map.insert_or_assign(make_text("a"), num(1));
    map.insert_or_assign(make_text("7"), str("seven"));
    return Value::new_dict(std::move(map));
}

// Key 3 is also a sample number and gives a hit; -2 is not in the samples, so -1 is a negative key
// that misses.
Value int_dict() {
    IntDictMap map;
    map.insert_or_assign(3, str("three"));
    map.insert_or_assign(-2, num(9));
    return value_int_dict(std::move(map));
}

// Values of every kind the kernels look at, and their edges: negative and
// huge numbers, NaN, texts that are not ASCII, empty ones, the other
// dictionary kinds.
std::vector<Value> samples() {
    // There are 26 values here, so three arguments make 26 * 26 * 26 = 17576 lists for one name,
    // and each value added makes that grow with the cube. "a" and "bc" are parts of "abc", so
    // searches and replacements find something.
    return {
        num(0), num(2), num(3), num(-1), num(std::numeric_limits<int64_t>::max()), real(2.75), real(-0.0),
        real(std::nan("")), real(1e300), real(-1e300), Value::from_bool(true), Value::from_bool(false), Value::null(),
        str(""), str("abc"), str("h\xc3\xa9llo"), str(" 42 "), str("a"), str("7"), str("bc"), value_array({num(1), str("x")}),
        value_array({}), text_dict(), int_dict(), value_dense_int_dict({num(4), num(5)}), value_set({num(1)}),
    };
}

// Comparing text lets two NaN results agree, which comparing the floats would not. The tag in
// front keeps values of different kinds apart even when their debug text is the same.
std::string shown(const Value& v) {
    std::string out = std::to_string(static_cast<int>(v.tag())) + ":";
    auto debug = v.debug_string();
    return out + (debug ? debug.value() : "?");
}

// The context is built anew for each call, so captured output does not carry over from one
// argument list to the next. With all capabilities granted, a failure comes from the arguments and
// not from a missing grant.
Value entry_answer(std::string_view name, const std::vector<Value>& args) {
    CapabilityFlags capabilities = CapabilityFlags::all_granted();
    CapturedOutputHandle output = std::make_shared<CapturedOutput>();
    NativeContext context{capabilities, output};
    return call_native(context, name, args);
}

bool is_failure(const Value& v) { return v.is(ValueTag::Error) || v.is(ValueTag::ErrorObject); }

// Every argument list of `count` values drawn from the samples.
void for_each_arguments(size_t count, const std::function<void(const std::vector<Value>&)>& visit) {
    std::vector<Value> pool = samples();
    // One index into the pool per argument, counted up like the digits of an odometer with the
    // first digit fastest: for two arguments {0,0}, {1,0} up to {25,0}, then {0,1}.
    std::vector<size_t> at(count, 0);
    while (true) {
        std::vector<Value> args;
        for (size_t i : at) args.push_back(pool[i]);
        visit(args);
        size_t i = 0;
        while (i < count && ++at[i] == pool.size()) at[i++] = 0;
        // A digit that reaches the pool size goes back to 0 and carries into the next. When the
        // carry runs past the last digit, all lists have been visited.
        if (i == count) return;
    }
}

const char* const kKernelNames[] = {
    "len",     "to_string", "to_float", "to_int",   "char_at", "substring", "replace",     "get_default", "get",
    "has_key", "is_string", "is_int",   "is_float", "is_bool", "is_null",   "is_array",    "is_dict",
    "abs",     "floor",     "sqrt",     "sin",      "cos",     "pow",       "min",         "max",
};

TEST(NativeKernels, AnswerAsTheEntryDoes) {
    for (const char* name : kKernelNames) {
        NativeKernel kernel = native_kernel(name);
        ASSERT_NE(kernel, nullptr) << name;
        const BuiltinFacts* facts = builtin_facts(name);
        ASSERT_NE(facts, nullptr) << name;
        // A kernel receives only arguments and an output slot, no context, so it has no means to
        // check a grant. A builtin that needs a capability must not be listed above.
        EXPECT_TRUE(facts->capabilities.empty()) << name;
        for (size_t count = 1; count <= 3; ++count) {
            size_t answered = 0;
            for_each_arguments(count, [&](const std::vector<Value>& args) {
                Value out;
                // False means the kernel declines; `out` is then ignored and the list is left to
                // the entry.
                if (!kernel(args.data(), args.size(), out)) return;
                ++answered;
                Value expected = entry_answer(name, args);
                EXPECT_FALSE(is_failure(expected)) << name << " answered what the entry refuses";
                EXPECT_EQ(shown(out), shown(expected)) << name << " with " << count << " arguments";
            });
            // The kernel is tried with one to three arguments whatever the signature says. If it
            // answered even one list of this length, the signature, where there is one, must
            // accept that length.
            if (answered > 0) EXPECT_TRUE(!facts->signature || facts->signature->accepts(count)) << name;
        }
    }
}

TEST(NativeKernels, NoneForOtherNames) {
    for (const char* name : {"push", "join", "print", "pop", "keys", "time"}) EXPECT_EQ(native_kernel(name), nullptr);
}

// The handlers by name decline or answer; an answer is the entry's.
TEST(NativeKernels, HandlersByNameAnswerAsTheEntryDoes) {
    const char* const names[] = {"len",      "contains", "index_of", "get",     "get_default", "has_key", "keys",
                                 "push",     "set_add",  "join",     "replace", "substring",   "char_at", "split",
                                 "to_float", "to_int",   "to_string", "to_bool", "is_dict",    "type",    "upper",
                                 "remove",   "sort",     "slice",    "values",  "trim"};
    CapabilityFlags capabilities = CapabilityFlags::all_granted();
    CapturedOutputHandle output = std::make_shared<CapturedOutput>();
    NativeContext context{capabilities, output};
    for (const char* name : names) {
        // A family that does not know the name gives null and is skipped below, so a name may be
        // tested against several families or against none.
        NativeHandler found[] = {string_native_handler(name), collection_native_handler(name), core_native_handler(name),
                                 math_native_handler(name)};
        for (NativeHandler handler : found) {
            if (!handler) continue;
            const BuiltinFacts* facts = builtin_facts(name);
            for (size_t count = 1; count <= 3; ++count) {
                // Unlike kernels, handlers are only called with argument counts the signature
                // accepts; without a known signature all three counts are tried.
                if (facts && facts->signature && !facts->signature->accepts(count)) continue;
                for_each_arguments(count, [&](const std::vector<Value>& args) {
                    // The handler gets the canonical name from the facts while the entry is called
                    // with the name as listed, so both spellings must lead to the same answer.
                    NativeOutcome outcome = handler(context, facts ? facts->canonical : name, args);
                    if (!outcome) return;
                    // An error is a valid answer here, unlike for kernels, as long as the entry
                    // gives the same one.
                    EXPECT_EQ(shown(*outcome), shown(entry_answer(name, args))) << name << " with " << count;
                });
            }
        }
    }
}

// The higher-order natives call back into the runtime: no handler of theirs
// may be handed arguments that lie on a stack the callback grows.
TEST(NativeKernels, NoHandlerForNativesThatCallBack) {
    for (const char* name : {"map", "filter", "reduce", "find", "any", "all"}) {
        EXPECT_EQ(collection_native_handler(name), nullptr) << name;
    }
    EXPECT_EQ(string_native_handler("render_markdown"), nullptr);
    EXPECT_EQ(core_native_handler("debug"), nullptr);
}

}  // namespace
}  // namespace zorv
