// The collection and path natives on what scripts cannot build yet: the
// compact dictionary kinds, bytes, NaN, and calls without an interpreter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "builtins/collections.hpp"
#include "interpreter/native_functions/collections/collections.hpp"
#include "interpreter/mod.hpp"
#include "interpreter/native_functions/mod.hpp"
#include "interpreter/value_display.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {
namespace {

// The short builders below keep each case on one line, since the natives take and return plain
// Values.
Value str(const char* text) { return value_string_from_str(text); }
Value num(int64_t n) { return Value::from_int(n); }
Value real(double d) { return Value::from_float(d); }
Value arr(std::vector<Value> items) { return value_array(std::move(items)); }
// The length comes from strlen, so the text ends at its first zero byte, and an empty literal
// gives an empty bytes value.
Value bytes(const char* text) { return value_bytes(std::vector<uint8_t>(text, text + std::strlen(text))); }
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Holds what a native call needs apart from an interpreter: a full set of capabilities and an
// output buffer. Each call builds its own NativeContext from these two members, so calls on one
// Runtime share their output but no interpreter state.
struct Runtime {
    CapabilityFlags capabilities = CapabilityFlags::all_granted();
    CapturedOutputHandle output = std::make_shared<CapturedOutput>();

    // Goes through the general dispatcher, so checks made there can answer before the collection
    // family is reached. Tests that ask about the family alone use declines instead.
    Value call(std::string_view name, std::vector<Value> args = {}) {
        NativeContext context{capabilities, output};
        return call_native(context, name, std::move(args));
    }
    // The family itself, to see what it declines.
    bool declines(std::string_view name, std::vector<Value> args) {
        NativeContext context{capabilities, output};
        // An empty optional means the family leaves the call to others. An error Value still
        // counts as an answer, so a wrong argument that the family itself reports is not a
        // decline.
        return !call_collection_native(context, name, args).has_value();
    }
};

// Turns a result into one string, so that errors and ordinary values can be compared the same way.
// The "error: " prefix is added here and is not part of the Value's text. Display text drops the
// kind of a value: a text key and an integer key both read as 9, so tests that care about the kind
// also check the tag.
std::string shown(const Value& v) {
    if (v.is(ValueTag::Error)) return "error: " + v.text();
    auto text = value_to_display_string(v);
    return text ? text.value() : "(display failed)";
}

// Used instead of shown where display text is too coarse, such as for bytes and for the
// fingerprints of the reference rule below.
std::string debug(const Value& v) {
    auto text = v.debug_string();
    return text ? text.value() : "(debug failed)";
}

// Keys and values are matched by position, and the two lists may differ in length: a key past the
// end of the values has no value. Keys stay in the order given and may repeat, which the tests
// rely on.
Value fixed_dict(std::vector<const char*> keys, std::vector<Value> values) {
    std::vector<StrRef> shape;
    for (const char* k : keys) shape.push_back(make_text(k));
    return value_fixed_dict(std::move(values), Ref<KeyListObject>::make(std::move(shape)));
}

// A key given twice keeps its last value, because insert_or_assign overwrites.
Value int_dict(std::vector<std::pair<int64_t, Value>> entries) {
    IntDictMap map;
    for (auto& [k, v] : entries) map.insert_or_assign(k, v);
    return value_int_dict(std::move(map));
}

TEST(CollectionNatives, DeclinesWhatOtherFamiliesAnswer) {
    Runtime rt;
    EXPECT_TRUE(rt.declines("len", {str("abc")}));
    EXPECT_TRUE(rt.declines("contains", {num(5), num(5)}));
    EXPECT_TRUE(rt.declines("contains", {str("abc"), str("a")}));
    EXPECT_TRUE(rt.declines("index_of", {str("abc"), str("b")}));
    // Bytes can only be searched for bytes. With a text needle the family declines, while the same
    // haystack with a bytes needle is answered, as the last check shows.
    EXPECT_TRUE(rt.declines("index_of", {bytes("ab"), str("b")}));
    EXPECT_TRUE(rt.declines("read_file", {str("x")}));
    EXPECT_TRUE(rt.declines("set", {}));  // names are case-sensitive
    EXPECT_FALSE(rt.declines("len", {arr({})}));
    EXPECT_FALSE(rt.declines("index_of", {bytes("ab"), bytes("b")}));
}

TEST(CollectionNatives, CountMessagesWhenTheSignatureLetsThemThrough) {
    Runtime rt;
    // The messages are compared in full, so the singular "argument" for an expected count of one
    // and the plural otherwise are both fixed here.
    EXPECT_EQ(shown(rt.call("map", {arr({})})), "error: map expects 2 arguments, got 1");
    EXPECT_EQ(shown(rt.call("reduce", {arr({}), num(0)})), "error: reduce expects 3 arguments, got 2");
    EXPECT_EQ(shown(rt.call("sum", {})), "error: sum expects 1 argument, got 0");
    EXPECT_EQ(shown(rt.call("zip", {arr({})})), "error: zip expects 2 arguments, got 1");
    EXPECT_EQ(shown(rt.call("sort", {arr({}), arr({})})), "error: sort expects 1 argument, got 2");
    EXPECT_EQ(shown(rt.call("push", {arr({})})), "error: push expects 2 arguments, got 1");
}

TEST(CollectionNatives, CallbacksNeedAnInterpreter) {
    Runtime rt;
    // The function has an empty body and no closure. It serves only as a value of the right kind,
    // since the call must fail before a body could run.
    Value fn = value_function(ValueTag::Function, {"x"}, FunctionBodyHandle::create({}), Ref<ClosureCell>{});
    Value out = rt.call("map", {arr({num(1)}), fn});
    ASSERT_TRUE(out.is(ValueTag::Error));
    // Only a part of the message is checked, so its other wording may change freely.
    EXPECT_NE(out.text().find("no interpreter"), std::string::npos);
    // The kind check still comes first.
    EXPECT_EQ(shown(rt.call("filter", {num(1), fn})), "error: filter expects an array and a function");
}

TEST(CollectionNatives, BytesNatives) {
    Runtime rt;
    // A negative end counts back from the length: -1 on five bytes means 4, so the slice covers
    // positions 1 to 3, "ell".
    EXPECT_EQ(debug(rt.call("slice", {bytes("hello"), num(1), num(-1)})), debug(bytes("ell")));
    EXPECT_EQ(debug(rt.call("concat", {bytes("ab"), bytes("c")})), debug(bytes("abc")));
    EXPECT_EQ(shown(rt.call("concat", {arr({}), bytes("c")})), "error: concat() requires two arrays or two bytes values");
    EXPECT_EQ(shown(rt.call("len", {bytes("abc")})), "3");
    EXPECT_EQ(shown(rt.call("byte_length", {bytes("ab")})), "2");
    EXPECT_EQ(shown(rt.call("bytes_is_ascii", {bytes("")})), "true");
    // The two escapes are the bytes 0xC3 and 0xA9, both above 0x7F, so a single such character
    // makes the whole value non-ASCII.
    EXPECT_EQ(shown(rt.call("bytes_is_ascii", {bytes("a\xC3\xA9")})), "false");
    EXPECT_EQ(shown(rt.call("bytes_is_ascii", {str("a")})), "error: bytes_is_ascii() requires one bytes value");
    EXPECT_EQ(shown(rt.call("index_of", {bytes("abcabc"), bytes("ca")})), "2");
    // The "c" at position 2 matches, but no byte is left for the "d", so a partial match at the
    // end must not count.
    EXPECT_EQ(shown(rt.call("index_of", {bytes("abc"), bytes("cd")})), "-1");
    EXPECT_EQ(shown(rt.call("index_of", {bytes(""), bytes("")})), "0");
}

TEST(CollectionNatives, NotANumber) {
    Runtime rt;
    Value a = arr({num(1), num(2), num(3)});
    // take and skip accept floats that are not finite: NaN takes nothing, minus infinity skips
    // nothing, and plus infinity is limited to the length of the array.
    EXPECT_EQ(shown(rt.call("take", {a, real(kNaN)})), "[]");
    EXPECT_EQ(shown(rt.call("skip", {a, real(-INFINITY)})), "[1, 2, 3]");
    EXPECT_EQ(shown(rt.call("take", {a, real(INFINITY)})), "[1, 2, 3]");
    // Unlike take and skip, slice refuses NaN and infinity as a bound and names the bound at
    // fault.
    EXPECT_EQ(shown(rt.call("slice", {a, real(kNaN), num(2)})), "error: slice() start must be a number");
    EXPECT_EQ(shown(rt.call("slice", {a, num(0), real(INFINITY)})), "error: slice() end must be a number");
    EXPECT_EQ(shown(rt.call("range", {real(kNaN)})), "error: range() requires finite numeric arguments");
    EXPECT_EQ(shown(rt.call("contains", {arr({real(kNaN)}), real(kNaN)})), "false");
    // NaN is never less and nothing is less than it: both moves stop.
    Value sorted = rt.call("sort", {arr({real(kNaN), real(1.0)})});
    EXPECT_TRUE(std::isnan(sorted.items()[0].as_float()));
    // NaN is not equal to itself, so the second one is no repeat and both stay.
    EXPECT_EQ(rt.call("unique", {arr({real(kNaN), real(kNaN)})}).items().size(), 2u);
}

TEST(CollectionNatives, SortMatchesAStableReferenceOnLargeMixedNumbers) {
    Runtime rt;
    // The fixed seed gives the same numbers on every run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    std::vector<Value> items;
    for (int i = 0; i < 5000; ++i) {
        // The range is -100 to 99, far smaller than the number of items. Many values therefore
        // tie, also across kinds: the int 3 and the float 6 / 2 have the same sort key.
        int64_t n = static_cast<int64_t>(rng() % 200) - 100;
        items.push_back(rng() % 3 == 0 ? real(static_cast<double>(n) / 2) : num(n));
    }
    // Pre-sorted stretches exercise the run detection.
    for (int i = 0; i < 300; ++i) items.push_back(num(i));
    for (int i = 300; i > 0; --i) items.push_back(real(i));
    // Converting to double is exact for these small ints and halves, so the reference order does
    // not suffer from rounding.
    auto key = [](const Value& v) { return v.is(ValueTag::Int) ? static_cast<double>(v.as_int()) : v.as_float(); };
    std::vector<Value> expected = items;
    // stable_sort leaves equal keys in input order. Comparing position by position afterwards thus
    // checks the order of ties as well as the order of the keys.
    std::stable_sort(expected.begin(), expected.end(), [&](const Value& a, const Value& b) { return key(a) < key(b); });
    Value sorted = rt.call("sort", {arr(items)});
    // Must stop the test on a mismatch, because the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(sorted.items().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(debug(sorted.items()[i]), debug(expected[i])) << i;
}

TEST(CollectionNatives, SortComparesIntsWithFloatsExactly) {
    Runtime rt;
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. Converted, it would round to
    // 9007199254740992, tie with the float after it, and a stable sort would leave the int first.
    // The expected order has the float first, which needs an exact comparison. The floats of size
    // 9.3e18 lie just outside the int64 range, so they must sort beyond INT64_MIN and INT64_MAX.
    Value sorted = rt.call("sort", {arr({real(9.3e18), num(INT64_MAX), real(-9.3e18), num(INT64_MIN),
                                         num(9007199254740993), real(9007199254740992.0)})});
    EXPECT_EQ(debug(sorted), debug(arr({real(-9.3e18), num(INT64_MIN), real(9007199254740992.0),
                                        num(9007199254740993), num(INT64_MAX), real(9.3e18)})));
}

TEST(CollectionNatives, FixedDict) {
    Runtime rt;
    // Three keys, two values: the third key has no value.
    Value f = fixed_dict({"b", "a", "c"}, {num(2), num(1)});
    // The keys are stored as b, a, c but listed in sorted order, and values and items follow that
    // order too: a holds 1 and b holds 2, giving [1, 2].
    EXPECT_EQ(shown(rt.call("keys", {f})), "[a, b, c]");
    EXPECT_EQ(shown(rt.call("values", {f})), "[1, 2]");
    EXPECT_EQ(shown(rt.call("items", {f})), "[[a, 1], [b, 2]]");
    // len counts the keys, including the one without a value, so it answers 3 while items lists
    // only two pairs.
    EXPECT_EQ(shown(rt.call("len", {f})), "3");
    // A key without a value behaves as absent: get falls back to the default and has_key answers
    // 0.
    EXPECT_EQ(shown(rt.call("get", {f, str("c"), str("dflt")})), "dflt");
    EXPECT_EQ(shown(rt.call("get", {f, str("a")})), "1");
    EXPECT_EQ(shown(rt.call("has_key", {f, str("c")})), "0");
    EXPECT_EQ(shown(rt.call("get_default", {f, num(1), str("x")})), "x");
    // remove returns a pair: the dictionary without the key, then the removed value. For a key
    // that is not there, the second element is 0.
    EXPECT_EQ(shown(rt.call("remove", {f, str("a")})), "[{\"b\": 2}, 1]");
    EXPECT_EQ(shown(rt.call("merge", {Value::new_dict(DictMap{}), fixed_dict({"a", "b"}, {num(2), num(3)})})),
              "{\"a\": 2, \"b\": 3}");
    // Values turn into text keys and the old keys into values, so b: 2 becomes "2": b.
    EXPECT_EQ(shown(rt.call("invert", {f})), "{\"1\": a, \"2\": b}");
    EXPECT_TRUE(rt.call("clear", {f}).is(ValueTag::Dict));
    // A repeated key: the first position answers lookups, the later pair wins a rebuild.
    Value repeated = fixed_dict({"k", "k"}, {num(1), num(2)});
    EXPECT_EQ(shown(rt.call("get", {repeated, str("k")})), "1");
    EXPECT_EQ(shown(rt.call("remove", {repeated, str("z")})), "[{\"k\": 2}, 0]");
}

TEST(CollectionNatives, IntDict) {
    Runtime rt;
    Value d = int_dict({{10, str("ten")}, {9, str("nine")}, {-1, str("minus")}});
    // Integer keys sort by number. Sorted as text, "10" would come before "9".
    EXPECT_EQ(shown(rt.call("keys", {d})), "[-1, 9, 10]");
    // Keys come back as text even though the dictionary stores integers. The display above cannot
    // show this, hence the tag check.
    EXPECT_TRUE(rt.call("keys", {d}).items()[0].is(ValueTag::Str));
    EXPECT_EQ(shown(rt.call("get", {d, num(9)})), "nine");
    EXPECT_EQ(shown(rt.call("get", {d, str("10"), num(5)})), "ten");
    // Text finds an integer key only in its plain decimal form: "10" matches 10, while "010" and
    // "+9" fall back to the default.
    EXPECT_EQ(shown(rt.call("get", {d, str("010"), num(5)})), "5");
    EXPECT_EQ(shown(rt.call("get", {d, str("+9"), num(5)})), "5");
    // A float is not taken for an integer key, even when its value is whole: 9.0 does not find 9.
    EXPECT_EQ(shown(rt.call("get_default", {d, real(9.0), num(5)})), "5");
    EXPECT_EQ(shown(rt.call("has_key", {d, str("-1")})), "1");
    Value removed = rt.call("remove", {d, num(9)});
    EXPECT_TRUE(removed.items()[0].is(ValueTag::IntDict));
    EXPECT_EQ(shown(removed), "[{\"-1\": minus, \"10\": ten}, nine]");
    EXPECT_EQ(shown(rt.call("remove", {d, str("x")})), shown(arr({d, num(0)})));
    // On a shared key the right side wins, so 9 gives NINE, and the new key 3 takes its place
    // between -1 and 9.
    Value merged = rt.call("merge", {d, int_dict({{9, str("NINE")}, {3, str("three")}})});
    EXPECT_TRUE(merged.is(ValueTag::IntDict));
    EXPECT_EQ(shown(rt.call("values", {merged})), "[minus, three, NINE, ten]");
    // Merging different kinds gives a text-keyed Dict. An integer lookup still works on it, as the
    // next checks show for 10.
    Value mixed = rt.call("merge", {Value::new_dict(DictMap{}), d});
    EXPECT_TRUE(mixed.is(ValueTag::Dict));
    EXPECT_EQ(shown(rt.call("get", {mixed, num(10)})), "ten");
    EXPECT_TRUE(rt.call("clear", {d}).is(ValueTag::Dict));
    EXPECT_EQ(shown(rt.call("invert", {d})), "{\"minus\": -1, \"nine\": 9, \"ten\": 10}");
}

TEST(CollectionNatives, DenseDicts) {
    Runtime rt;
    // In the dense kinds a value's position is its key, so these three values have the keys 0, 1
    // and 2.
    Value dense = value_dense_int_dict({num(1), Value::null(), num(3)});
    EXPECT_EQ(shown(rt.call("keys", {dense})), "[0, 1, 2]");
    EXPECT_EQ(shown(rt.call("has_key", {dense, num(1)})), "1");
    // A stored null is a present entry: has_key answers 1 and get returns null rather than the
    // default. Only a position past the end, such as 3, gives the default.
    EXPECT_EQ(shown(rt.call("get", {dense, num(1), str("x")})), "null");
    EXPECT_EQ(shown(rt.call("get", {dense, num(3), str("x")})), "x");
    // Taking out key 1 leaves the keys 0 and 2, which no longer run without a gap, so the result
    // changes to an IntDict. Removing an absent key leaves the dense kind as it was.
    Value removed = rt.call("remove", {dense, num(1)});
    EXPECT_TRUE(removed.items()[0].is(ValueTag::IntDict));
    EXPECT_EQ(shown(removed), "[{\"0\": 1, \"2\": 3}, null]");
    EXPECT_TRUE(rt.call("remove", {dense, num(7)}).items()[0].is(ValueTag::DenseIntDict));

    // An empty optional reads back as null and still counts as an entry, so get at key 2 ignores
    // the default and len is 4.
    Value ints = value_dense_int_dict_int({1, 2, std::nullopt, 4});
    EXPECT_EQ(shown(rt.call("get", {ints, num(2), str("x")})), "null");
    EXPECT_EQ(shown(rt.call("get", {ints, num(9), str("x")})), "x");
    EXPECT_EQ(shown(rt.call("get", {ints, str("3")})), "4");
    EXPECT_EQ(shown(rt.call("values", {ints})), "[1, 2, null, 4]");
    EXPECT_EQ(shown(rt.call("len", {ints})), "4");

    Value full = value_dense_int_dict_int_full({1, 2, 3});
    EXPECT_EQ(shown(rt.call("items", {full})), "[[0, 1], [1, 2], [2, 3]]");
    // Two dictionaries of the same dense kind merge by position and keep their kind: 9 replaces
    // the 1 at key 0, and the rest of the longer left side stays.
    Value merged = rt.call("merge", {full, value_dense_int_dict_int_full({9})});
    EXPECT_TRUE(merged.is(ValueTag::DenseIntDictIntFull));
    EXPECT_EQ(shown(rt.call("values", {merged})), "[9, 2, 3]");
    Value longer = rt.call("merge", {value_dense_int_dict({num(1)}), value_dense_int_dict({num(7), num(8)})});
    EXPECT_EQ(shown(rt.call("values", {longer})), "[7, 8]");
    // An empty entry on the right also overwrites: key 0 changes from 1 to null instead of keeping
    // the left value.
    Value emptied = rt.call("merge", {ints, value_dense_int_dict_int({std::nullopt})});
    EXPECT_EQ(shown(rt.call("values", {emptied})), "[null, 2, null, 4]");
    // Different dense kinds fall back to a Dict of both sides' entries.
    EXPECT_TRUE(rt.call("merge", {full, ints}).is(ValueTag::Dict));
    EXPECT_EQ(shown(rt.call("invert", {full})), "{\"1\": 0, \"2\": 1, \"3\": 2}");
}

TEST(CollectionNatives, IntegerKeysOfTextKeyedDicts) {
    Runtime rt;
    DictMap map;
    dict_insert(map, "5", str("five"));
    Value d = Value::new_dict(std::move(map));
    // The key is stored as the text "5", and the integer 5 is looked up under that text. Every
    // access below relies on this.
    EXPECT_EQ(shown(rt.call("get", {d, num(5)})), "five");
    EXPECT_EQ(shown(rt.call("has_key", {d, num(5)})), "1");
    EXPECT_EQ(shown(rt.call("get_default", {d, num(6), num(0)})), "0");
    EXPECT_EQ(shown(rt.call("remove", {d, num(5)})), "[{}, five]");
}

TEST(CollectionNatives, SetsQueuesAndStacksCount) {
    Runtime rt;
    EXPECT_EQ(shown(rt.call("len", {value_set({num(1), num(2)})})), "2");
    EXPECT_EQ(shown(rt.call("len", {value_queue({num(1)})})), "1");
    EXPECT_EQ(shown(rt.call("len", {value_stack({})})), "0");
    // This message has the plural "arguments" even for a count of one, unlike the one for sum
    // above, and it is compared literally.
    EXPECT_EQ(shown(rt.call("len", {})), "error: len expects 1 arguments, got 0");
}

// The de-duplication rule written out plainly: fingerprint map plus a full
// scan of the kept elements.
std::vector<Value> reference_unique(const std::vector<Value>& items) {
    std::vector<Value> kept;
    std::map<std::string, size_t> first;
    for (const Value& v : items) {
        std::string fingerprint;
        // A dictionary's fingerprint holds only its number of keys, so dictionaries of equal size
        // collide whatever they contain, and equality has to tell them apart.
        if (is_dict_kind(v.tag())) {
            auto entries = dict_entries(v);
            // For a FixedDict the count comes from its key list, which may be longer than its list
            // of values.
            size_t n = v.is(ValueTag::FixedDict) ? v.payload<FixedDictObject>().keys->keys.size() : entries->size();
            fingerprint = "Dictionary{" + std::to_string(n) + " keys}";
        } else {
            fingerprint = debug(v);
        }
        auto [slot, fresh] = first.try_emplace(fingerprint, kept.size());
        // A value with a new fingerprint is kept without being compared to anything. Two numbers
        // equal within the tolerance can therefore both stay when their debug texts differ.
        if (fresh) {
            kept.push_back(v);
            continue;
        }
        // The first kept value with the same fingerprint is tried first; only if it differs are
        // all kept values scanned. For 1.0, NaN, NaN the second NaN shares a fingerprint with the
        // first but equals nothing kept, so three values remain.
        if (v.equals(kept[slot->second]) == Equality::Equal) continue;
        bool repeat = false;
        for (const Value& k : kept) repeat = repeat || k.equals(v) == Equality::Equal;
        if (!repeat) kept.push_back(v);
    }
    return kept;
}

// Numbers near 1 and 0.5 that are equal within the tolerance without being
// identical, ints and floats of one value, and containers of them.
Value random_value(std::mt19937_64& rng, int depth) {
    static const double kNumbers[] = {1.0, 0.9999999999999999, 0.5, 0.5000000000000001, 0.0, -0.0, 2.0, 3.5, kNaN};
    // Beyond depth 1 only the five scalar cases can be drawn, which ends the recursion: a
    // container at depth 0 may hold containers at depth 1, whose elements are scalars.
    switch (rng() % (depth > 1 ? 5 : 8)) {
        case 0: return num(static_cast<int64_t>(rng() % 4));
        case 1: return real(kNumbers[rng() % std::size(kNumbers)]);
        case 2: return str(rng() % 2 ? "a" : "b");
        case 3: return Value::from_bool(rng() % 2);
        case 4: return Value::null();
        case 5: {
            std::vector<Value> items;
            for (size_t i = rng() % 3; i > 0; --i) items.push_back(random_value(rng, depth + 1));
            return arr(std::move(items));
        }
        case 6: {
            DictMap map;
            for (size_t i = rng() % 3; i > 0; --i) dict_insert(map, std::to_string(rng() % 3), random_value(rng, depth + 1));
            return Value::new_dict(std::move(map));
        }
        default: {
            // The keys 0 to 2 match the texts used for the Dict case, so both kinds can turn up
            // with the same keys and be compared with each other.
            IntDictMap map;
            for (size_t i = rng() % 3; i > 0; --i) map.insert_or_assign(static_cast<int64_t>(rng() % 3), random_value(rng, depth + 1));
            return value_int_dict(std::move(map));
        }
    }
}

TEST(CollectionNatives, UniqueAgreesWithThePlainRule) {
    Runtime rt;
    std::mt19937_64 rng(11);
    for (int round = 0; round < 200; ++round) {
        std::vector<Value> items;
        for (int i = 0; i < 60; ++i) items.push_back(random_value(rng, 0));
        Value got = rt.call("unique", {arr(items)});
        std::vector<Value> want = reference_unique(items);
        ASSERT_EQ(got.items().size(), want.size()) << round;
        // Comparing the objects checks identity, not just equality: the result must hold the very
        // element that the plain rule kept, and not a later equal one. The debug texts below then
        // compare the contents.
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got.items()[i].object(), want[i].object()) << round;
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(debug(got.items()[i]), debug(want[i])) << round;
    }
}

TEST(CollectionNatives, UniqueWithRepeatedFixedKeysStillFindsItsRepeats) {
    Runtime rt;
    // Equality of a FixedDict with a repeated key asks only whether each of
    // its pairs is found in the other dictionary.
    DictMap map;
    dict_insert(map, "k", num(1));
    dict_insert(map, "j", num(1));
    Value plain = Value::new_dict(std::move(map));
    Value odd = fixed_dict({"k", "k"}, {num(1), num(1)});
    // Each dictionary sits in an array so that the fingerprint is the array's debug text. As a new
    // fingerprint is kept unseen, a single survivor means that both texts agree and that equality
    // then found the repeat.
    std::vector<Value> items{arr({odd}), arr({plain})};
    // Checks the plain rule first, so that the native is measured against a count known to hold
    // for this input.
    ASSERT_EQ(reference_unique(items).size(), 1u);
    EXPECT_EQ(rt.call("unique", {arr(items)}).items().size(), 1u);
}

// Unlike reference_unique, this compares every value with all members so far and uses no
// fingerprint. 1.0 followed by 0.9999999999999999 therefore leaves just 1.0, and which of two
// near-equal numbers stays depends on their order.
std::vector<Value> reference_members(const std::vector<Value>& items) {
    std::vector<Value> members;
    for (const Value& v : items) {
        bool present = false;
        for (const Value& m : members) present = present || m.equals(v) == Equality::Equal;
        if (!present) members.push_back(v);
    }
    return members;
}

TEST(CollectionNatives, SetsAgreeWithPlainScans) {
    Runtime rt;
    std::mt19937_64 rng(5);
    auto same = [](const Value& got, const std::vector<Value>& want) {
        // The sizes are compared first because the loop indexes both lists by the expected size.
        if (got.items().size() != want.size()) return false;
        for (size_t i = 0; i < want.size(); ++i) {
            if (got.items()[i].object() != want[i].object() || debug(got.items()[i]) != debug(want[i])) return false;
        }
        return true;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<Value> left, right;
        for (int i = 0; i < 40; ++i) left.push_back(random_value(rng, 0));
        for (int i = 0; i < 40; ++i) right.push_back(random_value(rng, 0));
        Value a = rt.call("Set", {arr(left)});
        Value b = rt.call("Set", {arr(right)});
        std::vector<Value> members_a = reference_members(left);
        std::vector<Value> members_b = reference_members(right);
        ASSERT_TRUE(same(a, members_a)) << round;
        ASSERT_TRUE(same(b, members_b)) << round;
        // A union is the members of the left followed by those of the right, reduced again, so on
        // a tie the left element stays.
        std::vector<Value> both = members_a;
        both.insert(both.end(), members_b.begin(), members_b.end());
        EXPECT_TRUE(same(rt.call("set_union", {a, b}), reference_members(both))) << round;
        // Each member of the left goes into exactly one of these lists. Both results thus hold
        // elements of the left set, in its order, even where the right has an equal one.
        std::vector<Value> shared, only_a;
        for (const Value& m : members_a) {
            bool in_b = false;
            for (const Value& n : members_b) in_b = in_b || n.equals(m) == Equality::Equal;
            (in_b ? shared : only_a).push_back(m);
        }
        EXPECT_TRUE(same(rt.call("set_intersect", {a, b}), shared)) << round;
        EXPECT_TRUE(same(rt.call("set_difference", {a, b}), only_a)) << round;
    }
}

TEST(CollectionHelpers, ParseIntKey) {
    EXPECT_EQ(parse_int_key("0"), 0);
    EXPECT_EQ(parse_int_key("-42"), -42);
    EXPECT_EQ(parse_int_key("9223372036854775807"), INT64_MAX);
    // The magnitude of INT64_MIN is one more than INT64_MAX, so the digits cannot be read as a
    // positive int64 and negated afterwards.
    EXPECT_EQ(parse_int_key("-9223372036854775808"), INT64_MIN);
    // Only one spelling per integer is accepted, so plus signs, leading zeros and "-0" fail, as do
    // blanks and stray letters. The last entry is INT64_MAX + 1 and must be refused rather than
    // wrap around.
    for (const char* bad : {"", "+1", "07", "-0", "-", "1a", " 1", "9223372036854775808"}) {
        EXPECT_FALSE(parse_int_key(bad).has_value()) << bad;
    }
}

TEST(CollectionHelpers, FloatKeyText) {
    // Whole floats lose their decimal point, which gives 2.0 the same text as the integer 2.
    EXPECT_EQ(float_key_text(2.0), "2");
    EXPECT_EQ(float_key_text(0.5), "0.5");
    // Large values are written out in full digits, without an exponent.
    EXPECT_EQ(float_key_text(1e21), "1000000000000000000000");
    // Negative zero keeps its sign, and parse_int_key refuses the resulting text, so it never
    // reads back as the integer 0.
    EXPECT_EQ(float_key_text(-0.0), "-0");
    EXPECT_EQ(float_key_text(0.1), "0.1");
    EXPECT_EQ(float_key_text(kNaN), "NaN");
    EXPECT_EQ(float_key_text(INFINITY), "inf");
    EXPECT_EQ(float_key_text(-INFINITY), "-inf");
}

}  // namespace
}  // namespace zorv
