/*
 * Tests copying values by way of a sendable form. Most tests go through one helper that converts a
 * value, starting at depth 0 with a node budget, and then rebuilds it; a refusal comes back as an
 * empty optional. Around that path they check the depth and budget limits, the kinds that are
 * refused, and that a copy shares nothing with its source. Cloning is tested apart, since a cloned
 * function does share its body.
 */
#include "interpreter/value_copy.hpp"

#include <gtest/gtest.h>

namespace zorv {
namespace {

DictMap fields(std::initializer_list<std::pair<const char*, Value>> entries) {
    DictMap map;
    for (const auto& [k, v] : entries) dict_insert(map, k, v);
    return map;
}

// The budget is this function's own copy, so callers cannot see how much was spent. The budget
// test calls the conversion directly for that reason.
std::optional<Value> round_trip(const Value& v, uint64_t budget = kSendableBudget) {
    auto s = value_to_sendable(v, 0, budget);
    if (!s) return std::nullopt;
    return value_from_sendable(std::move(*s));
}

// Arrays nested so that the innermost stands at `depth` (the top at 0).
Value chain(int depth, std::vector<Value> innermost) {
    Value v = value_array(std::move(innermost));
    for (int i = 0; i < depth; ++i) v = value_array({v});
    return v;
}

TEST(ValueCopy, DepthLimit) {
    // Depth 63 is the last one allowed. An empty array there passes, but an integer inside it
    // stands at depth 64 and is refused, just like an array at 64.
    EXPECT_TRUE(round_trip(chain(63, {})));
    EXPECT_FALSE(round_trip(chain(63, {Value::from_int(1)})));
    EXPECT_FALSE(round_trip(chain(64, {})));
}

TEST(ValueCopy, BudgetCountsEveryNodeAndIsSpentByRefusals) {
    // The array itself costs one node: 100000 elements need 100001 and are refused, while 99999
    // need exactly 100000 and pass.
    EXPECT_FALSE(round_trip(value_array(std::vector<Value>(100000, Value::from_int(1)))));
    EXPECT_TRUE(round_trip(value_array(std::vector<Value>(99999, Value::from_int(1)))));

    // The set is refused, yet the node it cost stays spent: 10 becomes 9.
    uint64_t budget = 10;
    EXPECT_FALSE(value_to_sendable(value_set({}), 0, budget));
    EXPECT_EQ(budget, 9u);
}

TEST(ValueCopy, RefusesWhatIsNotPlainData) {
    auto keys = Ref<KeyListObject>::make(std::vector<StrRef>{make_text("a")});
    Value fn = value_function(ValueTag::Function, {}, FunctionBodyHandle::create({}), {});
    // One refused part refuses the whole value, as with the function in the struct's field, the
    // channel in the array and the iterator inside Some. The fixed dict is refused because it has
    // two values for a single key.
    Value refused[] = {
        value_fixed_dict({Value::from_int(1), Value::from_int(2)}, keys),
        value_struct("S", fields({{"f", fn}})),
        value_set({}),
        value_error("e"),
        value_array({host_value(Ref<ChannelObject>::make())}),
        value_some(value_iterator(Ref<IteratorObject>::make(Value::null()))),
    };
    for (const Value& v : refused) EXPECT_FALSE(round_trip(v)) << value_tag_name(v.tag());
}

TEST(ValueCopy, RoundTripGivesEqualIndependentValues) {
    IntDictMap ints;
    ints.insert_or_assign(-5, value_string_from_str("neg"));
    auto keys = Ref<KeyListObject>::make(std::vector<StrRef>{make_text("a"), make_text("b")});
    // One array holds the accepted kinds, including a negative integer key, a dense dict with a
    // gap and nested results, so one round trip covers them.
    Value source = value_array({
        Value::from_int(1), Value::from_float(2.5), Value::from_bool(true), Value::null(),
        value_string_from_str("s"), value_secret("pw"), value_bytes({1, 2}), value_native_function("len"),
        Value::new_dict(fields({{"k", value_array({})}})), value_fixed_dict({Value::from_int(1), Value::null()}, keys),
        value_int_dict(ints), value_dense_int_dict({Value::from_int(3)}),
        value_dense_int_dict_int({std::nullopt, 4}), value_dense_int_dict_int_full({9}),
        value_tagged("T", fields({{"x", Value::from_int(1)}})), value_struct("P", fields({{"y", Value::null()}})),
        value_ok(value_err(Value::from_int(1))), value_some(Value::null()), value_none(),
    });
    auto copy = round_trip(source);
    ASSERT_TRUE(copy);
    // Sets and errors never equal themselves, so equality covers every kind here.
    EXPECT_EQ(copy->equals(source), Equality::Equal);
    // Tags are compared as well, so a dictionary must come back in the same representation. Values
    // that live in an object must get a new one, not a second reference to the source's.
    for (size_t i = 0; i < source.items().size(); ++i) {
        EXPECT_EQ(copy->items()[i].tag(), source.items()[i].tag()) << i;
        if (source.items()[i].has_object()) {
            EXPECT_NE(copy->items()[i].object(), source.items()[i].object()) << i;
        }
    }
    EXPECT_TRUE(copy->payload_is_unique());

    // A write to the copy must not reach the source, whose first element stays 1.
    copy->mut_items()[0] = Value::from_int(99);
    EXPECT_EQ(source.items()[0].as_int(), 1);
}

TEST(ValueCopy, CloningAFunctionSharesItsBody) {
    Value fn = value_function(ValueTag::Function, {}, FunctionBodyHandle::create({}), {});
    uint64_t id = fn.payload<FunctionObject>().body.id();
    EXPECT_EQ(function_body_handle_count(id), 1u);
    {
        // The inner scope ends the copy's life before the last count. The original is dropped
        // first, so the body must live on through the copy alone and be unregistered only when
        // that goes too.
        Value copy = fn.clone();
        EXPECT_EQ(copy.equals(fn), Equality::Equal);
        fn = Value::null();
        EXPECT_EQ(function_body_handle_count(id), 1u);  // the copy keeps the body registered
    }
    EXPECT_EQ(function_body_handle_count(id), 0u);
}

}  // namespace
}  // namespace zorv
