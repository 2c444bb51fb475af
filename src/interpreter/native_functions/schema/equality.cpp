// JSON equality for const and enum: numbers by value (1 equals 1.0),
// dictionaries whatever their key order. A work list instead of recursion,
// bounded by the call's step budget before anything is queued.
#include <memory>

#include "interpreter/native_functions/schema/dialect.hpp"

namespace zorv {
namespace {

struct PendingPair {
    const Value* left;
    const Value* right;
    uint64_t depth;
};

bool is_value_dictionary(const Value& value) { return value.is(ValueTag::Dict) || value.is(ValueTag::FixedDict); }

bool is_container(const Value& value) { return value.is(ValueTag::Array) || is_dict_kind(value.tag()); }

// A pair without children: numbers by value, the rest by the runtime's equality.
bool leaves_equal(const Value& a, const Value& b) {
    if (is_finite_number(a) && is_finite_number(b)) return compare_schema_numbers(a, b) == 0;
    return a.equals(b) == Equality::Equal;
}

}  // namespace

const Value& schema_value_view(const Value& value, std::optional<Value>& holder) {
    switch (value.tag()) {
        case ValueTag::IntDict:
        case ValueTag::DenseIntDict:
        case ValueTag::DenseIntDictInt:
        case ValueTag::DenseIntDictIntFull:
            holder = to_plain_dict(value);
            return *holder;
        default: return value;
    }
}

SchemaResult<bool> schema_values_equal(const Value& left, const Value& right, SchemaValidationContext& context) {
    // Most enum and const checks compare two scalars: no work list for them.
    if (!is_container(left) && !is_container(right)) {
        if (++context.validation_nodes > kSchemaMaxSteps) return fail(SchemaError("exceeded validation node limit (100000)"));
        return leaves_equal(left, right);
    }
    std::vector<PendingPair> pending{{&left, &right, 0}};
    // Views of integer-keyed dictionaries, alive while their children wait.
    std::vector<std::unique_ptr<Value>> converted;
    auto view = [&converted](const Value* value) -> const Value* {
        std::optional<Value> holder;
        schema_value_view(*value, holder);
        if (!holder) return value;
        converted.push_back(std::make_unique<Value>(std::move(*holder)));
        return converted.back().get();
    };
    // Whether the steps left, after the pairs already waiting, cover the children.
    auto room_for = [&](size_t waiting, size_t children) {
        uint64_t left_steps = kSchemaMaxSteps - std::min(kSchemaMaxSteps, context.validation_nodes);
        return left_steps >= waiting && left_steps - waiting >= children;
    };
    while (!pending.empty()) {
        PendingPair pair = pending.back();
        pending.pop_back();
        if (pair.depth > kSchemaMaxDepth) return fail(SchemaError("exceeded schema recursion depth limit (64)"));
        const Value& a = *view(pair.left);
        const Value& b = *view(pair.right);
        if (++context.validation_nodes > kSchemaMaxSteps) return fail(SchemaError("exceeded validation node limit (100000)"));
        if (a.is(ValueTag::Array) && b.is(ValueTag::Array)) {
            const auto& xs = a.items();
            const auto& ys = b.items();
            if (xs.size() != ys.size()) return false;
            if (!room_for(pending.size(), xs.size())) return fail(SchemaError("exceeded validation node limit (100000)"));
            for (size_t i = xs.size(); i-- > 0;) pending.push_back({&xs[i], &ys[i], pair.depth + 1});
        } else if (is_value_dictionary(a) && is_value_dictionary(b)) {
            if (schema_entry_count(a) != schema_entry_count(b)) return false;
            size_t waiting = pending.size();
            bool all_keys = true;
            each_schema_entry(a, [&](std::string_view key, const Value& value) {
                const Value* other = schema_dict_get(b, key);
                if (!other) return all_keys = false;
                pending.push_back({&value, other, pair.depth + 1});
                return true;
            });
            if (!all_keys) return false;
            if (!room_for(waiting, pending.size() - waiting)) {
                return fail(SchemaError("exceeded validation node limit (100000)"));
            }
        } else if (!leaves_equal(a, b)) {
            return false;
        }
    }
    return true;
}

}  // namespace zorv
