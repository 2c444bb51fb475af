/*
 * Checks the operations on runtime values by their exact results and error texts: arithmetic,
 * ordering, equality, truthiness and the views that treat every dictionary representation in the
 * tables alike. Most tests hold a table of cases and run one loop over it, so a new case is a new
 * row and the failure message prints the operands. The tests share only the constants and small
 * builders at the top, so they can run in any order.
 */
#include "interpreter/value_ops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zorv {
namespace {

// NaN is unequal to everything, itself included, so the ordering and equality rows that hold it
// expect false.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Value str(const char* s) { return value_string_from_str(s); }

// Meant for failure messages: a value whose debug form cannot be written yields the error text
// instead, so printing a case works either way.
std::string debug_or(const Value& v) {
    auto r = v.debug_string();
    return r ? r.value() : r.error();
}

// The entries of an initializer list are const, so each value is copied into the map and the
// caller's value stays as it was.
DictMap fields(std::initializer_list<std::pair<const char*, Value>> entries) {
    DictMap map;
    for (const auto& [k, v] : entries) dict_insert(map, k, v);
    return map;
}

IntDictMap int_fields(std::initializer_list<std::pair<int64_t, Value>> entries) {
    IntDictMap map;
    for (const auto& [k, v] : entries) map.insert_or_assign(k, v);
    return map;
}

TEST(ValueOps, ArityMessages) {
    // The braces hold the name, the minimum and the maximum. Equal bounds print one number and
    // differing bounds print a range.
    EXPECT_EQ(format_arity_error({"f", 2, 2}, 3), "f expects 2 arguments, got 3");
    EXPECT_EQ(format_arity_error({"f", 1, 3}, 0), "f expects 1 to 3 arguments, got 0");
    // Without a maximum the text says "at least", and the noun stays plural even for a count of
    // one.
    EXPECT_EQ(format_arity_error({"f", 1, std::nullopt}, 0), "f expects at least 1 arguments, got 0");
}

// A row holds either a result or nullopt with the exact error. The loop chooses its check by that,
// so the error text of a successful row is not read.
TEST(ValueOps, IntegerArithmetic) {
    struct Case {
        int64_t left;
        char op;
        int64_t right;
        std::optional<int64_t> result;
        const char* error;
    };
    // The two ends of the range, where going one past must be reported and not wrapped. min / -1
    // would be one above max; min % -1 is 0 on paper, but C++ leaves it undefined because the
    // quotient does not fit, so it is reported as overflow too.
    const int64_t max = INT64_MAX, min = INT64_MIN;
    // Division truncates toward zero and the remainder takes the sign of the left operand: -7 / 2
    // gives -3, and -3 * 2 + -1 is -7 again.
    Case cases[] = {
        {2, '+', 3, 5, ""},
        {-7, '/', 2, -3, ""},
        {-7, '%', 2, -1, ""},
        {-7, '%', 3, -1, ""},
        {6, '*', -7, -42, ""},
        {max, '+', 1, std::nullopt, "Integer overflow: 9223372036854775807 + 1"},
        {min, '-', 1, std::nullopt, "Integer overflow: -9223372036854775808 - 1"},
        {max, '*', 2, std::nullopt, "Integer overflow: 9223372036854775807 * 2"},
        {min, '/', -1, std::nullopt, "Integer overflow: -9223372036854775808 / -1"},
        {min, '%', -1, std::nullopt, "Integer overflow: -9223372036854775808 % -1"},
        {7, '/', 0, std::nullopt, "Division by zero"},
        {7, '%', 0, std::nullopt, "Modulo by zero"},
        {7, '^', 1, std::nullopt, "Unsupported integer operator: ^"},
    };
    for (const auto& c : cases) {
        auto r = int_arithmetic(c.left, c.op, c.right);
        if (c.result) {
            // The assertion is fatal so that value() is not asked of a failed result.
            ASSERT_TRUE(r) << c.left << c.op << c.right;
            EXPECT_EQ(r.value(), *c.result);
        } else {
            ASSERT_FALSE(r) << c.left << c.op << c.right;
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST(ValueOps, FloatArithmetic) {
    // The remainder keeps the sign of the left operand, as with integers: -7.5 is -3 * 2.0 - 1.5.
    EXPECT_EQ(float_arithmetic('%', -7.5, 2.0).value(), -1.5);
    EXPECT_EQ(float_arithmetic('+', kInf, 1.0).value(), kInf);
    // A NaN divisor is not a zero divisor, so the call succeeds. EXPECT_EQ could not check the
    // result, because NaN differs from itself.
    EXPECT_TRUE(std::isnan(float_arithmetic('/', 7.0, kNaN).value()));
    EXPECT_EQ(float_arithmetic('/', 7.0, 0.0).error(), "Division by zero");
    // Negative zero compares equal to zero, so it is refused as a divisor as well.
    EXPECT_EQ(float_arithmetic('/', 7.0, -0.0).error(), "Division by zero");
    EXPECT_EQ(float_arithmetic('%', 7.0, 0.0).error(), "Modulo by zero");
    EXPECT_EQ(float_arithmetic('&', 1.0, 1.0).error(), "Unsupported float operator: &");
}

TEST(ValueOps, Comparison) {
    struct Case {
        Value left;
        const char* op;
        Value right;
        bool result;
    };
    // A longer string sorts after its own prefix, and an int is ordered against a float by numeric
    // value. Both NaN rows are false, so >= cannot be computed as the negation of <: that would
    // make NaN >= NaN true.
    Case cases[] = {
        {str("a"), "<", str("b"), true},
        {str("ab"), ">", str("a"), true},
        {str("a"), ">=", str("a"), true},
        {Value::from_int(1), "<", Value::from_float(1.5), true},
        {Value::from_float(2.5), "<=", Value::from_int(2), false},
        {Value::from_int(-1), "<", Value::from_int(0), true},
        {Value::from_float(kNaN), "<", Value::from_int(1), false},
        {Value::from_float(kNaN), ">=", Value::from_float(kNaN), false},
    };
    for (const auto& c : cases) {
        auto r = compare_values(c.left, c.op, c.right);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r.value(), c.result) << debug_or(c.left) << c.op;
    }
    // The text "1" is not parsed to compare it with 2. The message names the two types in operand
    // order.
    EXPECT_EQ(compare_values(str("1"), "<", Value::from_int(2)).error(), "Invalid binary operation: string < int");
    // The operand check wins over an unknown operator.
    EXPECT_EQ(compare_values(Value::null(), "<>", Value::from_int(2)).error(), "Invalid binary operation: null <> int");
    // Two ints pass the operand check, so here the operator itself is reported.
    EXPECT_EQ(compare_values(Value::from_int(1), "<>", Value::from_int(2)).error(), "Unknown comparison: <>");
}

// An int can equal a float, and dictionaries compare across representations by the text of their
// keys: integer key 1 matches "1" but not "01", and a nullopt slot matches null. A secret does not
// equal the same plain text, nor a struct a tagged value with the same name and fields.
TEST(ValueOps, Equality) {
    // These values are built once so that a row can put the same one on both sides. An error is
    // then unequal even to itself, while a function equals its own copy.
    Value err = value_error("e");
    Value err_obj = value_error_object("e", {}, std::nullopt, std::nullopt);
    Value body_fn = value_function(ValueTag::Function, {"x"}, FunctionBodyHandle::create({}), {});
    // Generators compare by this state: two that hold it are equal, and one given a state of its
    // own is not.
    auto gen_state = Ref<GeneratorState>::make();
    struct Case {
        Value left;
        Value right;
        bool equal;
    };
    // 0.1 + 0.2 and 0.3 differ by about 5.5e-17 and count as equal, while 1 and the next double,
    // about 2.2e-16 higher, do not. 1e16 and 1e16 + 2 are neighbouring doubles and still unequal,
    // so the tolerance does not grow with the magnitude.
    Case cases[] = {
        {Value::from_int(1), Value::from_float(1.0), true},
        {Value::from_float(0.1 + 0.2), Value::from_float(0.3), true},
        {Value::from_int(1), Value::from_float(1.0000000000000002), false},
        {Value::from_float(1e16), Value::from_float(1e16 + 2), false},
        {Value::from_float(kNaN), Value::from_float(kNaN), false},
        {Value::from_float(kInf), Value::from_float(kInf), true},
        {str("a"), str("a"), true},
        {str("a"), value_secret("a"), false},
        {value_secret("a"), value_secret("a"), true},
        {Value::null(), Value::null(), true},
        {Value::from_bool(true), Value::from_int(1), false},
        {value_bytes({1}), value_bytes({1}), true},
        {value_native_function("len"), value_native_function("len"), true},
        {err, err, false},
        {err_obj, err_obj, false},
        {value_set({}), value_set({}), false},
        {body_fn, body_fn, true},
        {value_generator({}, gen_state), value_generator({}, gen_state), true},
        {value_generator({}, gen_state), value_generator({}, Ref<GeneratorState>::make()), false},
        {value_array({Value::from_int(1), str("x")}), value_array({Value::from_float(1.0), str("x")}), true},
        {value_array({Value::from_int(1)}), value_array({Value::from_int(1), Value::from_int(2)}), false},
        {value_struct("P", fields({{"x", Value::from_int(1)}})), value_struct("P", fields({{"x", Value::from_int(1)}})), true},
        {value_struct("P", fields({{"x", Value::from_int(1)}})), value_struct("Q", fields({{"x", Value::from_int(1)}})), false},
        {value_struct("P", fields({{"x", Value::from_int(1)}})), value_tagged("P", fields({{"x", Value::from_int(1)}})), false},
        {Value::new_dict(fields({{"1", str("v")}})), value_int_dict(int_fields({{1, str("v")}})), true},
        {Value::new_dict(fields({{"01", str("v")}})), value_int_dict(int_fields({{1, str("v")}})), false},
        {value_dense_int_dict_int({5, std::nullopt}), Value::new_dict(fields({{"0", Value::from_int(5)}, {"1", Value::null()}})), true},
        {value_dense_int_dict_int_full({5}), value_dense_int_dict({Value::from_int(5)}), true},
        {Value::new_dict(fields({{"a", Value::from_int(1)}})), Value::new_dict(fields({{"a", Value::from_int(2)}})), false},
        {value_ok(Value::null()), value_ok(Value::null()), true},
        {value_ok(Value::null()), value_err(Value::null()), false},
        {value_none(), value_none(), true},
        {value_some(Value::from_int(1)), value_some(Value::from_float(1.0)), true},
    };
    for (const auto& c : cases) {
        // The expected value is a named outcome and not a bool, so a comparison that gives up as
        // TooDeep fails the row instead of passing as unequal.
        Equality expected = c.equal ? Equality::Equal : Equality::Unequal;
        EXPECT_EQ(c.left.equals(c.right), expected) << debug_or(c.left) << " vs " << debug_or(c.right);
    }
}

TEST(ValueOps, Truthiness) {
    struct Case {
        Value value;
        bool truthy;
    };
    // Emptiness alone does not decide: an empty array and an empty Dict are false, while an empty
    // FixedDict, IntDict, Bytes or Set is true. NaN is true because it is not equal to zero.
    Case cases[] = {
        {Value::from_int(0), false},
        {Value::from_int(-1), true},
        {Value::from_float(0.0), false},
        {Value::from_float(-0.0), false},
        {Value::from_float(kNaN), true},
        {str(""), false},
        {str("x"), true},
        {value_secret(""), false},
        {Value::null(), false},
        {value_array({}), false},
        {Value::new_dict({}), false},
        {value_fixed_dict({}, Ref<KeyListObject>::make(std::vector<StrRef>{})), true},
        {value_int_dict({}), true},
        {value_bytes({}), true},
        {value_set({}), true},
        {value_none(), true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.is_truthy(), c.truthy) << debug_or(c.value);
}

TEST(ValueOps, DictionaryViews) {
    // The nullopt slot is a present key with a null value, not an absent key, so the views below
    // must give two entries.
    Value dense = value_dense_int_dict_int({5, std::nullopt});
    auto entries = dict_entries(dense);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[1].first, "1");
    EXPECT_TRUE((*entries)[1].second.is(ValueTag::Null));
    // A value that is not a dictionary gives no list at all, which differs from an empty list.
    EXPECT_FALSE(dict_entries(value_array({})));

    auto plain = to_plain_dict(dense);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->is(ValueTag::Dict));
    EXPECT_EQ(plain->dict().find("0")->as_int(), 5);
    EXPECT_TRUE(plain->dict().find("1")->is(ValueTag::Null));
    // A value that already is a Dict yields no converted one, so a caller must not read the
    // missing result as an empty dictionary.
    EXPECT_FALSE(to_plain_dict(Value::new_dict({})));

    // A FixedDict key beyond the value list has no value.
    auto keys = Ref<KeyListObject>::make(std::vector<StrRef>{make_text("a"), make_text("b")});
    // Values belong to keys by position: "a" has slot 0, while "b" would need slot 1, past the end
    // of the one-element list.
    Value fixed = value_fixed_dict({Value::from_int(1)}, keys);
    ASSERT_NE(dict_get(fixed, "a"), nullptr);
    EXPECT_EQ(dict_get(fixed, "a")->as_int(), 1);
    EXPECT_EQ(dict_get(fixed, "b"), nullptr);
    // Key 1 is present with a null value, yet the lookup by the text "1" gives nullptr, so nullptr
    // does not prove that the entry is absent.
    EXPECT_EQ(dict_get(value_int_dict(int_fields({{1, Value::null()}})), "1"), nullptr);
    // The entry view leaves out the key without a value too, so it can be shorter than the key
    // list.
    EXPECT_EQ(dict_entries(fixed)->size(), 1u);
}

}  // namespace
}  // namespace zorv
