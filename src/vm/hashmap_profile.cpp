// The integer-keyed dictionary profile.
#include "vm/hashmap_profile.hpp"

#include "main/interrupt_flags.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zorv {

namespace {

std::array<std::atomic<uint64_t>, 8> counters{};

// Indexed by the enumerator's value, as `counters` is: SetIntDict is 4, so it reads "SET IntDict".
// A reordered enum needs the same order here.
constexpr const char* kCounterLabels[8] = {
    "GET IntDict", "GET DenseIntDict", "GET DenseIntDictInt", "GET Dict(IntKey)",
    "SET IntDict", "SET DenseIntDict", "SET DenseIntDictInt", "SET Dict(IntKey)",
};

}  // namespace

void count_hashmap_access(HashMapCounter counter) {
    if (!hashmap_profile_enabled()) return;
    // Relaxed is enough: no increment is lost, and no other data is ordered by these counts.
    counters[static_cast<size_t>(counter)].fetch_add(1, std::memory_order_relaxed);
}

void write_hashmap_profile() {
    std::string text = "=== HASHMAP PROFILE ===\n";
    for (size_t i = 0; i < counters.size(); ++i) {
        text += kCounterLabels[i];
        text += ": ";
        // Read without a reset, so a later report includes the earlier runs' counts.
        text += std::to_string(counters[i].load(std::memory_order_relaxed));
        text += '\n';
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace zorv
