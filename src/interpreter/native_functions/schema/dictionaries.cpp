// Which values the schema side reads as dictionaries, and key lookups in
// them: integer-keyed kinds answer only the canonical decimal text of a key.
#include "interpreter/native_functions/schema/dialect.hpp"
#include "vm/data_ops.hpp"

namespace zorv {

bool is_schema_dictionary(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Dict:
        case ValueTag::FixedDict:
        case ValueTag::IntDict:
        case ValueTag::DenseIntDict: return true;
        // The raw-integer kinds have no case in each_schema_entry, which visits nothing for them.
        // Accepting only the empty ones keeps that honest: no entry is skipped unseen.
        case ValueTag::DenseIntDictInt: return value.payload<DenseIntObject>().slots.empty();
        case ValueTag::DenseIntDictIntFull: return value.payload<DenseIntFullObject>().slots.empty();
        default: return false;
    }
}

size_t schema_entry_count(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Dict: return value.dict().size();
        case ValueTag::FixedDict: return value.payload<FixedDictObject>().entry_count();
        case ValueTag::IntDict: return value.payload<IntDictObject>().map.size();
        case ValueTag::DenseIntDict: return value.items().size();
        default: return 0;
    }
}

std::optional<size_t> canonical_index(std::string_view text) {
    // Nineteen digits give at most 9999999999999999999, which is below 2^64, so the sum in the
    // loop can't overflow a 64-bit size_t.
    if (text.empty() || text.size() > 19) return std::nullopt;
    // Each index has a single spelling: "0" passes, "00" and "07" don't.
    if (text.size() > 1 && text[0] == '0') return std::nullopt;
    size_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<size_t>(c - '0');
    }
    return n;
}

// The result points into the dictionary itself, so it is good only while that value lives
// unchanged.
const Value* schema_dict_get(const Value& value, std::string_view key) {
    switch (value.tag()) {
        case ValueTag::Dict:
        case ValueTag::FixedDict: return dict_get(value, key);
        case ValueTag::IntDict: {
            std::optional<int64_t> n = canonical_int_key(key);
            return n ? value.payload<IntDictObject>().map.find(*n) : nullptr;
        }
        case ValueTag::DenseIntDict: {
            std::optional<size_t> i = canonical_index(key);
            const auto& items = value.items();
            // In a list of three, "2" finds the last entry, while "3" and "02" find nothing.
            return i && *i < items.size() ? &items[*i] : nullptr;
        }
        default: return nullptr;
    }
}

}  // namespace zorv
