#include "interpreter/record_pool.hpp"

#include <new>

namespace zorv {

namespace {

// Records of more fields than this carry an index and are rarely made in
// a loop: they are freed as usual.
constexpr size_t kMostFields = 8;
// Records kept per type bucket, and the buckets (by the type's number).
constexpr size_t kPerBucket = 8;
constexpr size_t kBuckets = 16;

struct Bucket {
    RecordObject* items[kPerBucket];
    size_t size;
};

// Zero at thread start and trivially destructible, like the release queue:
// no guard on each use, and a release during thread exit, after the pool
// is emptied, still finds it and frees as usual.
struct RecordPool {
    Bucket buckets[kBuckets];
    bool open;    // a drain is registered for this thread
    bool closed;  // the thread is ending: nothing more is kept
    bool keeps;   // open and not closed: one test on the scalar path
};

thread_local RecordPool pool;

// Frees what the pool holds when its thread ends, so nothing leaks.
struct PoolDrain {
    // Naming it from a thread registers its destructor there.
    void arm() noexcept {}
    ~PoolDrain() {
        pool.closed = true;
        pool.keeps = false;
        for (Bucket& bucket : pool.buckets) {
            while (bucket.size > 0) delete bucket.items[--bucket.size];
        }
    }
};

thread_local PoolDrain drain;

Bucket& bucket_for(uint16_t type_id) { return pool.buckets[type_id % kBuckets]; }

// The entries of a record's table, whose values the pool builds in place
// (its keys it only reads): one address, not a checked index per field.
DictMap::Entry* writable_entries(DictMap& fields) noexcept {
    return const_cast<DictMap::Entry*>(fields.entries().data());
}

// The first use on a thread registers the drain at its exit; true.
[[gnu::noinline, gnu::cold]] bool open_pool() noexcept {
    drain.arm();
    pool.open = true;
    pool.keeps = !pool.closed;
    return true;
}

// The fields from `at` on nulls, those that hold an object released: out
// of line and called last, so a record of scalars is kept without saving
// registers for the call.
[[gnu::noinline]] bool release_fields_from(DictMap::Entry* entries, size_t at, size_t count) noexcept {
    if (!pool.open) open_pool();
    for (; at < count; ++at) {
        Value& field = entries[at].value;
        if (field.has_object()) {
            field = Value::null();
        } else {
            new (&field) Value();
        }
    }
    return true;
}


// The source's values built over a kept record's nulls in one pass that
// also compares the keys; at the first key that differs, the values built
// so far are nulls again and the answer is false.
bool copy_values_over(RecordObject& kept, const DictMap& source) noexcept {
    size_t count = source.size();
    if (kept.fields.size() != count) return false;
    const DictMap::Entry* from = source.entries().data();
    DictMap::Entry* to = writable_entries(kept.fields);
    for (size_t i = 0; i < count; ++i) {
        if (to[i].key.get() != from[i].key.get()) {
            for (size_t j = 0; j < i; ++j) to[j].value = Value();
            return false;
        }
        new (&to[i].value) Value(from[i].value);
    }
    return true;
}

// The last record kept for the type, still in its bucket, or null.
RecordObject* kept_of_type(uint16_t type_id) noexcept {
    if (type_id == 0) return nullptr;
    Bucket& bucket = bucket_for(type_id);
    if (bucket.size == 0) return nullptr;
    RecordObject* record = bucket.items[bucket.size - 1];
    return record->type_id == type_id ? record : nullptr;
}

// The bucket's last record handed out, with one reference.
RecordObject* take_last(RecordObject* record) noexcept {
    --bucket_for(record->type_id).size;
    record->refs.store(1, std::memory_order_relaxed);
    record->nesting = 0;
    return record;
}

// The values moved into a kept record's first `count` fields go back
// where they came from, its fields nulls again; null.
[[gnu::noinline]] RecordObject* moved_back(DictMap::Entry* fields, Value* values, size_t count) noexcept {
    for (size_t i = 0; i < count; ++i) new (&values[i]) Value(std::move(fields[i].value));
    return nullptr;
}

// The bucket's last record when it is of the type and has the prototype's
// keys in its order, else null. Type 0 is never kept, so it never matches.
RecordObject* kept_like(uint16_t type_id, const DictMap& prototype) noexcept {
    Bucket& bucket = bucket_for(type_id);
    if (bucket.size == 0) return nullptr;
    RecordObject* record = bucket.items[bucket.size - 1];
    if (record->type_id != type_id) return nullptr;
    const DictMap::Entry* have = record->fields.entries().data();
    const DictMap::Entry* want = prototype.entries().data();
    size_t count = prototype.size();
    if (record->fields.size() != count) return nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (have[i].key.get() != want[i].key.get()) return nullptr;
    }
    return record;
}

}  // namespace

RecordObject* take_kept_record(uint16_t type_id, const DictMap& prototype) noexcept {
    RecordObject* record = kept_like(type_id, prototype);
    return record ? take_last(record) : nullptr;
}

RecordObject* take_kept_filled(uint16_t type_id, const DictMap& prototype, Value* values) noexcept {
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

bool keep_freed_record(RecordObject* record) noexcept {
    if (pool.closed || record->type_id == 0 || record->fields.size() > kMostFields) return false;
    Bucket& bucket = bucket_for(record->type_id);
    if (bucket.size == kPerBucket) return false;
    // Kept before its values are released: releases are queued here, so
    // none reaches the pool meanwhile.
    bucket.items[bucket.size++] = record;
    // Scalars own nothing: nulls are built over them, in the one pass.
    DictMap::Entry* entries = writable_entries(record->fields);
    for (size_t i = 0, n = record->fields.size(); i < n; ++i) {
        Value& field = entries[i].value;
        if (field.has_object()) [[unlikely]] return release_fields_from(entries, i, n);
        new (&field) Value();
    }
    return pool.open || open_pool();
}

bool keep_freed_scalars(RecordObject* record) noexcept {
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

// Copy-on-write of a record in a loop (a field written through a shared
// array) then reuses the records the last step freed: their keys are the
// source's already, so only the values are copied.
RecordObject* copy_record(const RecordObject& source) {
    RecordObject* kept = kept_of_type(source.type_id);
    if (kept && copy_values_over(*kept, source.fields)) return take_last(kept);
    return new RecordObject(source);
}

}  // namespace zorv
