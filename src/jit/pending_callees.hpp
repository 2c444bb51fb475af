#pragma once
// Callees that compiled code has loaded for a call still to come. They are
// no words, so the code holds a handle (a position here) instead; calls
// nest, so the store is a stack of this thread.
#include <cstdint>

#include "interpreter/value.hpp"

namespace zorv {

int64_t jit_hold_callee(Value callee);
// A copy of a held callee (Null for a handle that is not held).
Value jit_pending_callee(int64_t handle);
// Takes a callee out and forgets it and every later one.
Value jit_take_callee(int64_t handle);
void jit_truncate_callees(int64_t first_handle);

}  // namespace zorv
