#pragma once
// Freed struct records kept, per thread, for the next literal of the same
// type and fields: a record that lives for one loop step (a point, a
// vector, a small result) then costs no allocation, no key copies and no
// free, where a new one would cost two of each.
#include <cstddef>
#include <cstdint>
#include <new>

#include "interpreter/value.hpp"

namespace zorv {

// The pool's state, here so that the two paths of a loop step below run
// inline where a literal is made and a record freed.
namespace kept_records {

// Records of more fields than this carry an index and are rarely made in
// a loop: they are freed as usual.
inline constexpr size_t kMostFields = 8;
// Records kept per type bucket, and the buckets (by the type's number).
inline constexpr size_t kPerBucket = 8;
inline constexpr size_t kBuckets = 16;

struct Bucket {
    RecordObject* items[kPerBucket];
    size_t size;
};

// Zero at thread start and trivially destructible, like the release queue:
// no guard on each use (constinit: no wrapper call from other files), and
// a release during thread exit, after the pool is emptied, still finds it
// and frees as usual.
struct Pool {
    Bucket buckets[kBuckets];
    bool open;    // a drain is registered for this thread
    bool closed;  // the thread is ending: nothing more is kept
    bool keeps;   // open and not closed: one test on the scalar path
};

extern thread_local constinit Pool pool;

inline Bucket& bucket_for(uint16_t type_id) noexcept { return pool.buckets[type_id % kBuckets]; }

// The entries of a record's table, whose values the pool builds in place
// (its keys it only reads): one address, not a checked index per field.
inline DictMap::Entry* writable_entries(DictMap& fields) noexcept {
    return const_cast<DictMap::Entry*>(fields.entries().data());
}

// The bucket's last record handed out, with one reference.
inline RecordObject* take_last(RecordObject* record) noexcept {
    --bucket_for(record->type_id).size;
    record->refs.store(1, std::memory_order_relaxed);
    record->nesting = 0;
    return record;
}

// The bucket's last record when it is of the type and has the prototype's
// keys in its order, still kept; else null. Type 0 is never kept, so it
// never matches.
inline RecordObject* kept_like(uint16_t type_id, const DictMap& prototype) noexcept {
    Bucket& bucket = bucket_for(type_id);
    if (bucket.size == 0) return nullptr;
    RecordObject* record = bucket.items[bucket.size - 1];
    size_t count = prototype.size();
    if (record->type_id != type_id || record->fields.size() != count) return nullptr;
    const DictMap::Entry* have = record->fields.entries().data();
    const DictMap::Entry* want = prototype.entries().data();
    for (size_t i = 0; i < count; ++i) {
        if (have[i].key.get() != want[i].key.get()) return nullptr;
    }
    return record;
}

// The values moved into a kept record's first `count` fields go back
// where they came from, its fields nulls again; null.
[[gnu::noinline]] RecordObject* moved_back(DictMap::Entry* fields, Value* values, size_t count) noexcept;

}  // namespace kept_records

// A kept record of the type whose fields are the prototype's keys in its
// order, its values null and one reference held, or null when none is kept.
RecordObject* take_kept_record(uint16_t type_id, const DictMap& prototype) noexcept;

// Keeps a record being freed when it is small and typed and there is room:
// its values are released, its keys and name stay. False when it was not
// kept (the caller deletes it). Called only while releases are queued.
bool keep_freed_record(RecordObject* record) noexcept;

// The same record with its values moved from `values`, one per key of
// the prototype; null, and nothing moved, when none is kept.
inline RecordObject* take_kept_filled(uint16_t type_id, const DictMap& prototype, Value* values) noexcept {
    using namespace kept_records;
    Bucket& bucket = bucket_for(type_id);
    size_t kept = bucket.size;
    if (kept == 0) return nullptr;
    RecordObject* record = bucket.items[kept - 1];
    size_t count = prototype.size();
    if (record->type_id != type_id || record->fields.size() != count) return nullptr;
    // Keys compared and values moved in one pass: the keys differ only
    // where one type's literals list their fields in different orders.
    DictMap::Entry* to = writable_entries(record->fields);
    const DictMap::Entry* want = prototype.entries().data();
    for (size_t i = 0; i < count; ++i) {
        if (to[i].key.get() != want[i].key.get()) [[unlikely]] return moved_back(to, values, i);
        new (&to[i].value) Value(std::move(values[i]));
    }
    return take_last(record);
}

// The same for a record of scalars only, which releases nothing and so
// needs no queue; false when it was not kept, its values maybe nulled.
inline bool keep_freed_scalars(RecordObject* record) noexcept {
    using namespace kept_records;
    if (!pool.keeps || record->type_id == 0) return false;
    Bucket& bucket = bucket_for(record->type_id);
    DictMap::Entry* at = writable_entries(record->fields);
    DictMap::Entry* end = at + record->fields.size();
    if (bucket.size == kPerBucket || end - at > static_cast<ptrdiff_t>(kMostFields)) return false;
    // Nulls built over scalars lose nothing: a record left at an object is
    // freed the usual way, its scalars already gone.
    for (; at != end; ++at) {
        if (at->value.has_object()) return false;
        new (&at->value) Value();
    }
    bucket.items[bucket.size++] = record;
    return true;
}

}  // namespace zorv
