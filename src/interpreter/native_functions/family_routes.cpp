#include "interpreter/native_functions/family_routes.hpp"

#include <atomic>
#include <memory>

#include "builtins/registry.hpp"

namespace zorv {

namespace {

// Two shapes per name cover a builtin called with, say, a text and an
// array; further shapes walk the families as before.
constexpr size_t kWays = 2;

// One word per way: the shape in the high half, the family plus one in the
// low half (zero: empty). Runners and workers share the table, and a word
// is read and written whole, so no lock is needed.
std::atomic<uint64_t>* route_words() {
    static std::atomic<uint64_t>* words = [] {
        size_t count = builtin_facts_count() * kWays;
        auto* table = new std::atomic<uint64_t>[count];
        for (size_t i = 0; i < count; ++i) table[i].store(0, std::memory_order_relaxed);
        return table;
    }();
    return words;
}

uint32_t kind_code(std::span<const Value> args, size_t at) noexcept {
    return at < args.size() ? static_cast<uint32_t>(args[at].tag()) : 0xFFu;
}

}  // namespace

uint32_t native_call_shape(std::span<const Value> args) noexcept {
    uint32_t count = args.size() < 0xFF ? static_cast<uint32_t>(args.size()) : 0xFFu;
    return count | kind_code(args, 0) << 8 | kind_code(args, 1) << 16 | kind_code(args, 2) << 24;
}

std::optional<size_t> remembered_family(size_t name, uint32_t shape) noexcept {
    std::atomic<uint64_t>* ways = route_words() + name * kWays;
    for (size_t way = 0; way < kWays; ++way) {
        uint64_t word = ways[way].load(std::memory_order_relaxed);
        if (word == 0) return std::nullopt;
        if (static_cast<uint32_t>(word >> 32) == shape) return static_cast<size_t>(word & 0xFFFFFFFFu) - 1;
    }
    return std::nullopt;
}

void remember_family(size_t name, uint32_t shape, size_t family) noexcept {
    std::atomic<uint64_t>* ways = route_words() + name * kWays;
    uint64_t word = static_cast<uint64_t>(shape) << 32 | static_cast<uint64_t>(family + 1);
    for (size_t way = 0; way < kWays; ++way) {
        uint64_t expected = 0;
        if (ways[way].compare_exchange_strong(expected, word, std::memory_order_relaxed)) return;
        if (static_cast<uint32_t>(expected >> 32) == shape) return;
    }
}

}  // namespace zorv
