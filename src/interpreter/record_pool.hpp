#pragma once
// Freed struct records kept, per thread, for the next literal of the same
// type and fields: a record that lives for one loop step (a point, a
// vector, a small result) then costs no allocation, no key copies and no
// free, where a new one would cost two of each.
#include <cstdint>

#include "interpreter/value.hpp"

namespace zorv {

// A kept record of the type whose fields are the prototype's keys in its
// order, its values null and one reference held, or null when none is kept.
RecordObject* take_kept_record(uint16_t type_id, const DictMap& prototype) noexcept;

// The same record with its values moved from `values`, one per key of
// the prototype; null, and nothing moved, when none is kept.
RecordObject* take_kept_filled(uint16_t type_id, const DictMap& prototype, Value* values) noexcept;

// Keeps a record being freed when it is small and typed and there is room:
// its values are released, its keys and name stay. False when it was not
// kept (the caller deletes it). Called only while releases are queued.
bool keep_freed_record(RecordObject* record) noexcept;

// The same for a record of scalars only, which releases nothing and so
// needs no queue; false when it was not kept, its values maybe nulled.
bool keep_freed_scalars(RecordObject* record) noexcept;

}  // namespace zorv
