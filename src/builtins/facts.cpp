#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "builtins/registry.hpp"

namespace zorv {

namespace {

// Every builtin call looks its name up here, so the table is an open-
// addressed array with a hash of the length and the first and last eight
// bytes: builtin names differ within those, and it costs two loads.
uint64_t name_hash(std::string_view name) {
    uint64_t head = 0, tail = 0;
    size_t n = name.size();
    if (n >= 8) {
        std::memcpy(&head, name.data(), 8);
        std::memcpy(&tail, name.data() + n - 8, 8);
    } else {
        std::memcpy(&head, name.data(), n);
    }
    uint64_t h = (head * 0x9E3779B97F4A7C15ull) ^ (tail + n) * 0xC2B2AE3D27D4EB4Full;
    return h ^ (h >> 29);
}

constexpr size_t kFactsCount = kBuiltinNameCount + 1;  // BUILTIN_NAMES, then `collect`
constexpr size_t kSlots = 2048;  // a power of two, over four times the names

// A name's facts are worked out on its first lookup: a run asks for a few
// builtins of the hundreds, and each answer is kept for the next call. The
// table is static storage that starts as zeros, so a run touches only the
// slots page and the pages of the facts it asks for: building it is one
// pass over the names, with no allocation.
struct FactsTable {
    BuiltinFacts facts[kFactsCount];
    std::atomic<bool> known[kFactsCount];
    // An entry's index plus one; zero is an empty slot.
    uint16_t slots[kSlots];
    std::mutex resolving;

    static std::string_view name_at(size_t index) {
        return index < kBuiltinNameCount ? BUILTIN_NAMES[index] : std::string_view("collect");
    }

    void add(size_t index) {
        size_t slot = name_hash(name_at(index)) & (kSlots - 1);
        while (slots[slot] != 0) slot = (slot + 1) & (kSlots - 1);
        slots[slot] = static_cast<uint16_t>(index + 1);
    }

    // The alias resolved, the canonical name's capabilities and signature.
    const BuiltinFacts& resolved(size_t index) {
        if (known[index].load(std::memory_order_acquire)) return facts[index];
        std::lock_guard lock(resolving);
        if (!known[index].load(std::memory_order_relaxed)) {
            std::string_view canonical = canonical_builtin_name(name_at(index));
            facts[index] = BuiltinFacts{canonical, builtin_required_capabilities(canonical),
                                        builtin_signature_view(canonical), index};
            known[index].store(true, std::memory_order_release);
        }
        return facts[index];
    }

    // The name's entry, or -1.
    int index_of(std::string_view name) const {
        size_t slot = name_hash(name) & (kSlots - 1);
        for (;;) {
            int index = static_cast<int>(slots[slot]) - 1;
            if (index < 0 || name_at(static_cast<size_t>(index)) == name) return index;
            slot = (slot + 1) & (kSlots - 1);
        }
    }

    const BuiltinFacts* find(std::string_view name) {
        int index = index_of(name);
        return index < 0 ? nullptr : &resolved(static_cast<size_t>(index));
    }
};

constinit FactsTable table_storage{};

// One entry per name a script can call; its facts are filled in on first
// use. Built once and never freed.
FactsTable& facts_table() {
    static const bool built = [] {
        for (size_t index = 0; index < kFactsCount; ++index) table_storage.add(index);
        return true;
    }();
    (void)built;
    return table_storage;
}

}  // namespace

const BuiltinFacts* builtin_facts(std::string_view name) { return facts_table().find(name); }

// The entries of BUILTIN_NAMES come first, in its order.
bool is_builtin_function_name(std::string_view name) {
    int index = facts_table().index_of(name);
    return index >= 0 && static_cast<size_t>(index) < kBuiltinNameCount;
}

size_t builtin_facts_count() { return kFactsCount; }

}  // namespace zorv
