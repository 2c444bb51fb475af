#pragma once
// `x = T { ... }` where x holds the only reference to a T of scalars:
// the literal's scalars are written into that record where it lies, so
// the store frees nothing and the literal takes nothing from the pool.
// No other holder exists, so no copy can see the record change.
#include "vm/field_cache.hpp"

namespace zorv {

struct Vm;

// The literal's values on top go into `held` and leave the stack; false,
// with nothing changed, unless `held` is such a record and the values
// are scalars in the site's field order.
bool refill_held_struct(Vm& vm, const StructSite& site, Value& held);

}  // namespace zorv
