#include "interpreter/record_pool.hpp"

#include <new>

namespace zorv {

namespace kept_records {
thread_local constinit Pool pool{};
}  // namespace kept_records

using namespace kept_records;

namespace {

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

}  // namespace

RecordObject* take_kept_record(uint16_t type_id, const DictMap& prototype) noexcept {
    RecordObject* record = kept_like(type_id, prototype);
    return record ? take_last(record) : nullptr;
}

RecordObject* kept_records::moved_back(DictMap::Entry* fields, Value* values, size_t count) noexcept {
    for (size_t i = 0; i < count; ++i) new (&values[i]) Value(std::move(fields[i].value));
    return nullptr;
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

// Copy-on-write of a record in a loop (a field written through a shared
// array) then reuses the records the last step freed: their keys are the
// source's already, so only the values are copied.
RecordObject* copy_record(const RecordObject& source) {
    RecordObject* kept = kept_of_type(source.type_id);
    if (kept && copy_values_over(*kept, source.fields)) return take_last(kept);
    return new RecordObject(source);
}

}  // namespace zorv
