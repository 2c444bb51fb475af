#pragma once
// The sendable form: a self-contained tree of plain data in which values
// cross into another task or thread. It shares nothing with its source and
// holds no reference counts, so it can be moved to any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "interpreter/value.hpp"

namespace zorv {

enum class SendableTag : uint8_t {
    Tagged = 0,
    Int = 1,
    Float = 2,
    Str = 3,
    Secret = 4,
    Bool = 5,
    Null = 6,
    Bytes = 7,
    NativeFunction = 8,
    Struct = 9,
    Array = 10,
    Dict = 11,
    FixedDict = 12,
    IntDict = 13,
    DenseIntDict = 14,
    DenseIntDictInt = 15,
    DenseIntDictIntFull = 16,
    Result = 17,
    Option = 18,
};

struct SendableValue {
    using Entries = std::vector<std::pair<std::string, SendableValue>>;
    using IntEntries = std::vector<std::pair<int64_t, SendableValue>>;
    // Tagged and Struct: the tag or name with the fields.
    struct Named {
        std::string name;
        Entries fields;
    };

    SendableTag tag = SendableTag::Null;
    // Bool's value; is_ok of Result; is_some of Option.
    bool flag = false;
    std::variant<std::monostate,
                 int64_t,                            // Int
                 double,                             // Float
                 std::string,                        // Str, Secret, NativeFunction
                 std::vector<uint8_t>,               // Bytes
                 std::vector<SendableValue>,         // Array, DenseIntDict; Result and Option hold one
                 Entries,                            // Dict, FixedDict
                 IntEntries,                         // IntDict
                 Named,                              // Tagged, Struct
                 std::vector<std::optional<int64_t>>,  // DenseIntDictInt
                 std::vector<int64_t>>               // DenseIntDictIntFull
        payload;
};

// The node budget a spawn gives each captured binding.
inline constexpr uint64_t kSendableBudget = 100000;
// Conversion refuses values at this depth or below.
inline constexpr uint64_t kSendableMaxDepth = 64;

// Plain data no deeper than 64 levels and with no more nodes than the budget
// converts; anything else (functions, generators, channels, host handles,
// sets, errors, ...) refuses with nullopt. The budget is consumed also by a
// refused attempt.
std::optional<SendableValue> value_to_sendable(const Value& value, uint64_t depth, uint64_t& budget);

// Builds fresh payloads with one reference each. Never fails.
Value value_from_sendable(SendableValue sendable);

}  // namespace zorv
