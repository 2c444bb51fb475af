/*
 * Pins the text shown for values of each kind in the tables below. Floats are checked directly
 * through their own formatter. The other values go through a helper that turns a failed conversion
 * into visible text, so a failure shows up as a mismatch with its message. Dictionary and struct
 * inputs are given out of order on purpose to expose the sorting.
 */
#include "interpreter/value_display.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zorv {
namespace {

DictMap fields(std::initializer_list<std::pair<const char*, Value>> entries) {
    DictMap map;
    for (const auto& [k, v] : entries) dict_insert(map, k, v);
    return map;
}

// The prefix keeps an error message from passing as a normal display text.
std::string shown(const Value& v) {
    auto r = value_to_display_string(v);
    return r ? r.value() : "FAILED: " + r.error();
}

TEST(ValueDisplay, FloatFormat) {
    struct Case {
        double value;
        const char* text;
    };
    // The text has the fewest digits that still read back as the same double, so 0.1 stays short
    // while 0.1 + 0.2 needs 17 digits. Whole numbers lose their fraction, exponents are written
    // out, and negative zero keeps its sign.
    Case cases[] = {
        {3.0, "3"},
        {2.5, "2.5"},
        {100.0, "100"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-7, "0.0000001"},
        {-0.0, "-0"},
        {-1.25, "-1.25"},
        {1e21, "1000000000000000000000"},
        {123456.789, "123456.789"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(display_float(c.value), c.text);
    // The shortest digits are padded with zeros. The exact binary value of 1e100 would have other
    // digits further on.
    EXPECT_EQ(display_float(1e100), "1" + std::string(100, '0'));
}

TEST(ValueDisplay, Texts) {
    IntDictMap ints;
    // 10 goes in before 9, and the expected text has 9 first. That is numeric order; sorting the
    // keys as text would put "10" first.
    ints.insert_or_assign(10, Value::from_int(1));
    ints.insert_or_assign(9, Value::from_int(2));
    // Three keys for two values: the spare key is left out of the text, and the rest are sorted,
    // so "a" comes before "z" although its value is second.
    auto keys = Ref<KeyListObject>::make(std::vector<StrRef>{make_text("z"), make_text("a"), make_text("extra")});
    auto gen_state = Ref<GeneratorState>::make();
    // Only this flag separates the exhausted generator's text from that of a fresh one.
    gen_state->exhausted = true;

    struct Case {
        Value value;
        const char* text;
    };
    // Strings are shown without quotes, even inside arrays, while dictionary keys are quoted but a
    // quote inside a key is not escaped. Secrets stay masked when nested. A gap in a dense dict
    // shows as null. A tagged value lists its field values without names, and without fields it is
    // just its tag. Plain functions, bytes, sets and channels have no text of their own and give
    // <unknown>, which is still a success and not an error.
    Case cases[] = {
        {Value::from_int(-42), "-42"},
        {value_string_from_str("plain \"text\""), "plain \"text\""},
        {value_secret("hunter2"), "***"},
        {Value::from_bool(false), "false"},
        {Value::null(), "null"},
        {value_native_function("len"), "<native function: len>"},
        {value_return(Value::from_int(5)), "5"},
        {value_error("oops"), "Error: oops"},
        {value_error_object("bad", {"f"}, 3, Value::null()), "Error: bad"},
        {value_array({}), "[]"},
        {value_array({value_string_from_str("a"), value_array({value_string_from_str("b"), value_secret("s")})}),
         "[a, [b, ***]]"},
        {Value::new_dict({}), "{}"},
        {Value::new_dict(fields({{"b", Value::from_int(2)}, {"a", Value::from_int(1)}, {"q\"", value_string_from_str("v")}})),
         "{\"a\": 1, \"b\": 2, \"q\"\": v}"},
        {value_fixed_dict({Value::from_int(1), Value::from_int(2)}, keys), "{\"a\": 2, \"z\": 1}"},
        {value_int_dict(ints), "{\"9\": 2, \"10\": 1}"},
        {value_int_dict({}), "{}"},
        {value_dense_int_dict({value_string_from_str("x")}), "{\"0\": x}"},
        {value_dense_int_dict_int({1, std::nullopt, 3}), "{\"0\": 1, \"1\": null, \"2\": 3}"},
        {value_dense_int_dict_int_full({7, 8}), "{\"0\": 7, \"1\": 8}"},
        {value_struct("P", fields({{"y", Value::from_int(2)}, {"x", value_string_from_str("s")}})), "P { x: s, y: 2 }"},
        {value_struct("E", {}), "E {  }"},
        {value_tagged("Leaf", {}), "Leaf"},
        {value_tagged("Pair", fields({{"a", Value::from_int(1)}})), "Pair(1)"},
        {value_ok(Value::from_float(1.0)), "Ok(1)"},
        {value_err(value_string_from_str("e")), "Err(e)"},
        {value_some(Value::null()), "Some(null)"},
        {value_none(), "None"},
        {value_function(ValueTag::GeneratorDef, {"a", "b"}, FunctionBodyHandle::create({}), {}),
         "<generator function with 2 params>"},
        {value_generator({"a"}, Ref<GeneratorState>::make()), "<generator (1 params)>"},
        {value_generator({}, gen_state), "<exhausted generator (0 params)>"},
        {value_iterator(Ref<IteratorObject>::make(Value::null())), "<iterator>"},
        {value_function(ValueTag::Function, {}, FunctionBodyHandle::create({}), {}), "<unknown>"},
        {value_bytes({1}), "<unknown>"},
        {value_set({}), "<unknown>"},
        {host_value(Ref<ChannelObject>::make()), "<unknown>"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(c.value), c.text);
}

}  // namespace
}  // namespace zorv
