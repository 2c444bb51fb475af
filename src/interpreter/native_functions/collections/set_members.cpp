// The member index of large sets: open addressing over the members'
// equality hashes, each slot naming a member by position. Values whose
// equality no hash follows (see equality_hash) make the whole set fall
// back to scanning, as does a probe with such a value.
#include "interpreter/native_functions/collections/set_members.hpp"

#include <vector>

#include "builtins/collections.hpp"

namespace zorv {

struct SetMemberIndex {
    struct Slot {
        uint64_t hash = 0;
        size_t position = 0;  // one past the member's position; 0 is empty
    };
    std::vector<Slot> slots;  // a power of two, at most half full
    size_t count = 0;         // the members indexed: the first `count`
    bool irregular = false;
};

void free_set_member_index(SetMemberIndex* index) noexcept { delete index; }

namespace {

// Below this many members a scan is cheaper than hashing.
constexpr size_t kScanLimit = 8;

bool equal(const Value& a, const Value& b) { return a.equals(b) == Equality::Equal; }

bool scan(const std::vector<Value>& members, const Value& item) {
    for (const Value& member : members) {
        if (equal(member, item)) return true;
    }
    return false;
}

void place(SetMemberIndex& index, uint64_t hash, size_t position) {
    size_t mask = index.slots.size() - 1;
    size_t at = hash & mask;
    while (index.slots[at].position != 0) at = (at + 1) & mask;
    index.slots[at] = {hash, position + 1};
}

void grow(SetMemberIndex& index, size_t capacity) {
    std::vector<SetMemberIndex::Slot> old = std::move(index.slots);
    index.slots.assign(capacity, {});
    for (const auto& slot : old) {
        if (slot.position != 0) place(index, slot.hash, slot.position - 1);
    }
}

// Indexes the members from `index.count` on.
void extend(SetMemberIndex& index, const std::vector<Value>& members) {
    size_t capacity = index.slots.empty() ? 16 : index.slots.size();
    while (capacity < 2 * members.size()) capacity *= 2;
    if (capacity != index.slots.size()) grow(index, capacity);
    for (; index.count < members.size(); ++index.count) {
        EqualityHash h = equality_hash(members[index.count]);
        index.irregular = index.irregular || h.irregular;
        place(index, h.hash, index.count);
    }
}

bool indexed_has(const SetMemberIndex& index, const std::vector<Value>& members, const Value& item) {
    if (index.irregular) return scan(members, item);
    EqualityHash h = equality_hash(item);
    if (h.irregular) return scan(members, item);
    size_t mask = index.slots.size() - 1;
    for (size_t at = h.hash & mask; index.slots[at].position != 0; at = (at + 1) & mask) {
        const auto& slot = index.slots[at];
        if (slot.hash == h.hash && equal(members[slot.position - 1], item)) return true;
    }
    return false;
}

// The published index of a shared set, built by the first caller; a racing
// builder's copy is dropped in favour of the one published first.
const SetMemberIndex* shared_index(const SetObject& set) {
    SetMemberIndex* index = set.index.load(std::memory_order_acquire);
    if (index) return index;
    auto* built = new SetMemberIndex();
    extend(*built, set.items);
    auto& slot = const_cast<std::atomic<SetMemberIndex*>&>(set.index);
    if (slot.compare_exchange_strong(index, built, std::memory_order_acq_rel)) return built;
    delete built;
    return index;
}

}  // namespace

bool set_has_member(const Value& set, const Value& item) {
    const ListObject& list = set.payload<ListObject>();
    if (list.items.size() < kScanLimit || !list.indexed_set) return scan(list.items, item);
    const SetMemberIndex* index = shared_index(static_cast<const SetObject&>(list));
    // Every change of a set's members goes through its holder alone, who
    // keeps the index whole; a partial one is never read.
    if (index->count != list.items.size()) return scan(list.items, item);
    return indexed_has(*index, list.items, item);
}

void set_add_member(Value& set, Value item) {
    const ListObject& current = set.payload<ListObject>();
    if (!set.payload_is_unique() || !current.indexed_set) {
        std::vector<Value> members = set.payload_is_unique() ? std::move(set.mut_items()) : current.items;
        set = value_set(std::move(members));
    }
    auto& own = static_cast<SetObject&>(set.mut_payload<ListObject>());
    if (own.items.size() < kScanLimit) {
        if (!scan(own.items, item)) own.items.push_back(std::move(item));
        return;
    }
    SetMemberIndex* index = own.index.load(std::memory_order_relaxed);
    if (!index) {
        index = new SetMemberIndex();
        own.index.store(index, std::memory_order_release);
    }
    extend(*index, own.items);
    if (indexed_has(*index, own.items, item)) return;
    own.items.push_back(std::move(item));
    extend(*index, own.items);
}

}  // namespace zorv
