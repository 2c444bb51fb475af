#pragma once
// Process-wide counts of integer-keyed dictionary reads and writes, kept
// only when ZORV_HASHMAP_PROFILE is set and written after each VM run.
#include <atomic>
#include <cstdint>

namespace zorv {

enum class HashMapCounter : uint8_t {
    GetIntDict, GetDenseIntDict, GetDenseIntDictInt, GetDictIntKey,
    SetIntDict, SetDenseIntDict, SetDenseIntDictInt, SetDictIntKey,
};

// The switch itself is hashmap_profile_enabled() (main/interrupt_flags.hpp).
void count_hashmap_access(HashMapCounter counter);
// "=== HASHMAP PROFILE ===" and the eight totals, on standard error.
void write_hashmap_profile();

}  // namespace zorv
