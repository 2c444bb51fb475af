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
};

thread_local RecordPool pool;

// Frees what the pool holds when its thread ends, so nothing leaks.
struct PoolDrain {
    // Naming it from a thread registers its destructor there.
    void arm() noexcept {}
    ~PoolDrain() {
        pool.closed = true;
        for (Bucket& bucket : pool.buckets) {
            while (bucket.size > 0) delete bucket.items[--bucket.size];
        }
    }
};

thread_local PoolDrain drain;

Bucket& bucket_for(uint16_t type_id) { return pool.buckets[type_id % kBuckets]; }

// The same keys in the same order: a site's keys are shared texts, so the
// pointers tell.
bool same_keys(const DictMap& fields, const DictMap& prototype) {
    if (fields.size() != prototype.size()) return false;
    const auto& have = fields.entries();
    const auto& want = prototype.entries();
    for (size_t i = 0; i < have.size(); ++i) {
        if (have[i].key.get() != want[i].key.get()) return false;
    }
    return true;
}

bool owns_objects(const DictMap& fields) noexcept {
    for (const auto& entry : fields.entries()) {
        if (entry.value.has_object()) return true;
    }
    return false;
}

// The fields of a record that hold objects, each released, out of line:
// a record of scalars is kept without saving registers for the calls.
[[gnu::noinline]] void release_fields(DictMap& fields) noexcept {
    for (size_t i = 0; i < fields.size(); ++i) fields.value_at(i) = Value::null();
}

}  // namespace

RecordObject* take_kept_record(uint16_t type_id, const DictMap& prototype) noexcept {
    if (type_id == 0) return nullptr;
    Bucket& bucket = bucket_for(type_id);
    if (bucket.size == 0) return nullptr;
    RecordObject* record = bucket.items[bucket.size - 1];
    if (record->type_id != type_id || !same_keys(record->fields, prototype)) return nullptr;
    --bucket.size;
    record->refs.store(1, std::memory_order_relaxed);
    record->nesting = 0;
    return record;
}

bool keep_freed_record(RecordObject* record) noexcept {
    if (pool.closed || record->type_id == 0 || record->fields.size() > kMostFields) return false;
    Bucket& bucket = bucket_for(record->type_id);
    if (bucket.size == kPerBucket) return false;
    if (!pool.open) {
        // The first use on this thread registers the drain at its exit.
        drain.arm();
        pool.open = true;
    }
    if (owns_objects(record->fields)) {
        release_fields(record->fields);
    } else {
        // Scalars own nothing: nulls are built over them.
        for (size_t i = 0, n = record->fields.size(); i < n; ++i) new (&record->fields.value_at(i)) Value();
    }
    bucket.items[bucket.size++] = record;
    return true;
}

// Copy-on-write of a record in a loop (a field written through a shared
// array) then reuses the records the last step freed: their keys are the
// source's already, so only the values are copied.
RecordObject* copy_record(const RecordObject& source) {
    RecordObject* kept = take_kept_record(source.type_id, source.fields);
    if (!kept) return new RecordObject(source);
    // The kept values are nulls, which own nothing: each is built over.
    const auto& from = source.fields.entries();
    for (size_t i = 0, n = from.size(); i < n; ++i) new (&kept->fields.value_at(i)) Value(from[i].value);
    return kept;
}

}  // namespace zorv
