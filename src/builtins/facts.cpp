#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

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

// A name's facts are worked out on its first lookup: a run asks for a few
// builtins of the hundreds, and each answer is kept for the next call.
struct FactsTable {
    static constexpr size_t kSlots = 2048;  // a power of two, over four times the names
    mutable std::vector<BuiltinFacts> facts;
    std::vector<std::string_view> names;
    std::vector<int16_t> slots = std::vector<int16_t>(kSlots, -1);
    std::unique_ptr<std::atomic<bool>[]> known;
    mutable std::mutex resolving;

    void add(std::string_view name) {
        facts.push_back(BuiltinFacts{{}, {}, std::nullopt, facts.size()});
        names.push_back(name);
        size_t slot = name_hash(name) & (kSlots - 1);
        while (slots[slot] >= 0) slot = (slot + 1) & (kSlots - 1);
        slots[slot] = static_cast<int16_t>(facts.size() - 1);
    }

    // The alias resolved, the canonical name's capabilities and signature.
    const BuiltinFacts& resolved(size_t index) const {
        if (known[index].load(std::memory_order_acquire)) return facts[index];
        std::lock_guard lock(resolving);
        if (!known[index].load(std::memory_order_relaxed)) {
            std::string_view canonical = canonical_builtin_name(names[index]);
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
            int16_t index = slots[slot];
            if (index < 0 || names[index] == name) return index;
            slot = (slot + 1) & (kSlots - 1);
        }
    }

    const BuiltinFacts* find(std::string_view name) const {
        int index = index_of(name);
        return index < 0 ? nullptr : &resolved(static_cast<size_t>(index));
    }
};

// One entry per name a script can call; its facts are filled in on first
// use. Built once and never freed.
const FactsTable& facts_table() {
    static const FactsTable* table = [] {
        auto* out = new FactsTable();
        out->facts.reserve(kBuiltinNameCount + 1);
        for (std::string_view name : BUILTIN_NAMES) out->add(name);
        out->add("collect");
        out->known = std::make_unique<std::atomic<bool>[]>(out->facts.size());
        return out;
    }();
    return *table;
}

}  // namespace

const BuiltinFacts* builtin_facts(std::string_view name) { return facts_table().find(name); }

// The entries of BUILTIN_NAMES come first, in its order.
bool is_builtin_function_name(std::string_view name) {
    int index = facts_table().index_of(name);
    return index >= 0 && static_cast<size_t>(index) < kBuiltinNameCount;
}

size_t builtin_facts_count() { return facts_table().facts.size(); }

}  // namespace zorv
