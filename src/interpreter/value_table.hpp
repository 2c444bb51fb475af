#pragma once
// The hash table behind dictionaries and name maps: entries stay dense in a
// vector (cheap iteration and copies), an open-addressing index of 64-bit
// slots points into it. A slot packs the entry position (+1) with the upper
// half of the hash so most probes never touch the entry itself. A table of
// a few entries (a struct's fields, a small dictionary) has no index: a
// scan of their hashes is as quick as a probe and spares an allocation.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace zorv {

// Keyed hash of text; the key is drawn from the OS random source once per
// process, so table layouts cannot be predicted by a hostile script.
uint64_t hash_text(std::string_view text) noexcept;

// Integer keys hash by a multiplicative mix of the key itself.
inline uint64_t hash_int(int64_t key) noexcept {
    uint64_t x = static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull;
    return x ^ (x >> 29);
}

// Traits: `Key` (stored), `View` (looked up), `hash(View)`, `hash_of(const
// Key&)`, `same(const Key&, View)` and `view(const Key&)`.
template <typename Traits, typename Mapped>
class HashTable {
public:
    using Key = typename Traits::Key;
    using View = typename Traits::View;
    struct Entry {
        Key key;
        uint64_t hash;
        Mapped value;
    };

    HashTable() = default;

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    // Values may change in place; keys never do.
    Mapped& value_at(size_t i) { return entries_[i].value; }

    void reserve(size_t n) {
        entries_.reserve(n);
        if (n <= kScanLimit) return;
        size_t want = slot_count_for(n);
        if (want > slots_.size()) rebuild(want);
    }

    void clear() {
        entries_.clear();
        slots_.clear();
        tombstones_ = 0;
    }

    const Mapped* find(View key) const { return find_hashed(key, Traits::hash(key)); }
    Mapped* find(View key) { return const_cast<Mapped*>(std::as_const(*this).find(key)); }

    const Mapped* find_hashed(View key, uint64_t hash) const {
        if (slots_.empty()) {
            for (const Entry& e : entries_) {
                if (e.hash == hash && Traits::same(e.key, key)) return &e.value;
            }
            return nullptr;
        }
        size_t mask = slots_.size() - 1;
        uint64_t tag = tag_of(hash);
        for (size_t i = home(hash) & mask;; i = (i + 1) & mask) {
            uint64_t s = slots_[i];
            if (s == kEmpty) return nullptr;
            if (s != kTombstone && (s >> 32) == tag) {
                const Entry& e = entries_[position(s)];
                if (Traits::same(e.key, key)) return &e.value;
            }
        }
    }

    // Inserts or replaces; returns true when the key was new.
    bool insert_or_assign(Key key, Mapped value) {
        uint64_t hash = Traits::hash_of(key);
        return insert_hashed(std::move(key), hash, std::move(value));
    }

    bool insert_hashed(Key key, uint64_t hash, Mapped value) {
        if (Mapped* found = const_cast<Mapped*>(find_hashed(Traits::view(key), hash))) {
            *found = std::move(value);
            return false;
        }
        insert_absent(std::move(key), hash, std::move(value));
        return true;
    }

    // Inserts a key the caller has just failed to find (inline, as the tail
    // of every insert).
    [[gnu::always_inline]] void insert_absent(Key key, uint64_t hash, Mapped value) {
        if (slots_.empty() && entries_.size() < kScanLimit) {
            entries_.push_back(Entry{std::move(key), hash, std::move(value)});
            return;
        }
        if ((entries_.size() + tombstones_ + 1) * 4 > slots_.size() * 3) {
            rebuild(slot_count_for(entries_.size() + 1));
        }
        entries_.push_back(Entry{std::move(key), hash, std::move(value)});
        place(hash, entries_.size() - 1);
    }

    // Removes the key; the last entry moves into the gap, so iteration order
    // changes (no caller relies on it). Returns whether the key was there.
    bool erase(View key) {
        uint64_t hash = Traits::hash(key);
        if (slots_.empty()) return erase_scanned(key, hash);
        size_t slot = find_slot(key, hash);
        if (slot == kNoSlot) return false;
        size_t pos = position(slots_[slot]);
        slots_[slot] = kTombstone;
        ++tombstones_;
        size_t last = entries_.size() - 1;
        if (pos != last) {
            size_t moved = find_slot_of_position(entries_[last].hash, last);
            slots_[moved] = pack(entries_[last].hash, pos);
            entries_[pos] = std::move(entries_[last]);
        }
        entries_.pop_back();
        return true;
    }

private:
    // Tables up to this size keep no index.
    static constexpr size_t kScanLimit = 8;
    static constexpr uint64_t kEmpty = 0;
    static constexpr uint64_t kTombstone = ~uint64_t{0};
    static constexpr size_t kNoSlot = ~size_t{0};

    static uint64_t tag_of(uint64_t hash) { return hash >> 32; }
    // The first slot probed. Text hashes have their lowest bit set (0 means
    // "not computed" in a text's cache), so that bit must not pick slots:
    // it would leave half of them unused as homes and double the probes.
    static size_t home(uint64_t hash) { return static_cast<size_t>(hash >> 1); }
    static uint64_t pack(uint64_t hash, size_t pos) { return (tag_of(hash) << 32) | (pos + 1); }
    static size_t position(uint64_t slot) { return static_cast<size_t>(slot & 0xFFFFFFFFu) - 1; }

    // Smallest power of two keeping the load at or below three quarters.
    static size_t slot_count_for(size_t n) {
        size_t cap = 8;
        while (cap * 3 < n * 4) cap *= 2;
        return cap;
    }

    size_t find_slot(View key, uint64_t hash) const {
        size_t mask = slots_.size() - 1;
        uint64_t tag = tag_of(hash);
        for (size_t i = home(hash) & mask;; i = (i + 1) & mask) {
            uint64_t s = slots_[i];
            if (s == kEmpty) return kNoSlot;
            if (s != kTombstone && (s >> 32) == tag && Traits::same(entries_[position(s)].key, key)) return i;
        }
    }

    // `erase` on a table without an index, with the same reordering.
    bool erase_scanned(View key, uint64_t hash) {
        for (size_t pos = 0; pos < entries_.size(); ++pos) {
            if (entries_[pos].hash != hash || !Traits::same(entries_[pos].key, key)) continue;
            if (pos + 1 != entries_.size()) entries_[pos] = std::move(entries_.back());
            entries_.pop_back();
            return true;
        }
        return false;
    }

    size_t find_slot_of_position(uint64_t hash, size_t pos) const {
        size_t mask = slots_.size() - 1;
        uint64_t want = pack(hash, pos);
        for (size_t i = home(hash) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == want) return i;
        }
    }

    void place(uint64_t hash, size_t pos) {
        size_t mask = slots_.size() - 1;
        size_t i = home(hash) & mask;
        while (slots_[i] != kEmpty && slots_[i] != kTombstone) i = (i + 1) & mask;
        if (slots_[i] == kTombstone) --tombstones_;
        slots_[i] = pack(hash, pos);
    }

    void rebuild(size_t slot_count) {
        slots_.assign(slot_count, kEmpty);
        tombstones_ = 0;
        for (size_t pos = 0; pos < entries_.size(); ++pos) place(entries_[pos].hash, pos);
    }

    std::vector<Entry> entries_;
    std::vector<uint64_t> slots_;
    size_t tombstones_ = 0;
};

}  // namespace zorv
