// The random natives of the system family.
#include <cmath>

#include "builtins/random.hpp"
#include "interpreter/native_functions/system/natives.hpp"

namespace zorv {

namespace {

// Checks and converts script arguments for the random generator and shapes its results as values.
// system_random_native first sends off the names that take arguments, then applies one shared
// no-argument check to the rest. The seed is not kept here: set_random_seed and the call that
// clears it pass through to the generator's own functions. Bad arguments, and a UUID that could
// not be made, are reported through value_error.
constexpr int64_t kMaxIdLength = 8388609;

std::string expects(std::string_view what, size_t count) {
    return std::string(what) + ", got " + std::to_string(count);
}

Value random_int_native(std::span<const Value> args) {
    if (args.size() != 2) return value_error(expects("random_int() expects 2 arguments (min, max)", args.size()));
    if (!is_number(args[0]) || !is_number(args[1])) return value_error("random_int requires number arguments");
    double min = number_as_double(args[0]);
    double max = number_as_double(args[1]);
    // NaN has to be stopped here, since min > max is false for it and the next check would let it
    // pass.
    if (!std::isfinite(min) || !std::isfinite(max)) return value_error("random_int requires finite number arguments");
    if (min > max) return value_error("random_int min must be less than or equal to max");
    // Fractions are cut toward zero: bounds 1.9 and 3.9 become 1 and 3. Cutting keeps the order,
    // so min is still not above max.
    return Value::from_int(saturating_int(random_int_in_range(saturating_int(min), saturating_int(max))));
}

Value random_choice_native(std::span<const Value> args) {
    if (args.size() != 1) return value_error(expects("random_choice() expects 1 argument (array)", args.size()));
    if (!args[0].is(ValueTag::Array)) return value_error("random_choice requires an array argument");
    // An empty array is not refused here, so its answer is up to random_choice_element.
    return random_choice_element(args[0].items());
}

Value random_id_native(std::span<const Value> args) {
    if (args.size() != 1) return value_error(expects("random_id() expects 1 argument (length)", args.size()));
    if (!args[0].is(ValueTag::Int)) return value_error("random_id requires an integer length argument");
    int64_t length = args[0].as_int();
    // Must come before the cast to size_t below, which would turn -1 into a huge length.
    if (length < 0) return value_error("random_id length must be >= 0");
    // The maximum itself is allowed: 8388609 passes and 8388610 is refused.
    if (length > kMaxIdLength) {
        return value_error("random_id length exceeds maximum generated string length " + std::to_string(kMaxIdLength));
    }
    return value_string_from_owned(random_id_string(static_cast<size_t>(length)));
}

// An Int seed is its two's-complement bits; a Float is cut and saturated
// to the unsigned range, negatives and NaN giving 0.
uint64_t seed_of(const Value& seed) {
    // Int and Float seeds differ below zero: -1 becomes 18446744073709551615, while -1.0 gives 0.
    if (seed.is(ValueTag::Int)) return static_cast<uint64_t>(seed.as_int());
    double f = std::trunc(seed.as_float());
    if (std::isnan(f) || f <= 0) return 0;
    // A cast from 2^64 or more is undefined, so such seeds are capped first.
    if (f >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<uint64_t>(f);
}

Value set_random_seed_native(std::span<const Value> args) {
    if (args.size() != 1) return value_error(expects("set_random_seed() expects 1 argument (seed)", args.size()));
    if (!is_number(args[0])) return value_error("set_random_seed requires a number argument");
    set_random_seed_value(seed_of(args[0]));
    return Value::null();
}

Value uuid_native() {
    auto uuid = uuid_v4_string();
    if (!uuid) return value_error(std::move(uuid).error());
    return value_string_from_owned(std::move(uuid).value());
}

}  // namespace

Value system_random_native(std::string_view name, std::span<const Value> args) {
    if (name == "random_int") return random_int_native(args);
    if (name == "random_choice") return random_choice_native(args);
    if (name == "random_id") return random_id_native(args);
    if (name == "set_random_seed") return set_random_seed_native(args);
    // Names that take arguments have already returned, so this one check serves all the remaining
    // calls.
    if (!args.empty()) return expects_no_arguments(name, args.size());
    if (name == "random") return Value::from_float(random_float());
    if (name == "uuid_v4") return uuid_native();
    // Any name left over clears the seed, so a new native without arguments needs its test above
    // this line.
    clear_random_seed_value();
    return Value::null();
}

}  // namespace zorv
