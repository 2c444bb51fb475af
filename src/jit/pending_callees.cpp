/*
 * Parks callees on a per-thread stack until their call; a handle stays good until a take or
 * truncation at or below it.
 */
#include "jit/pending_callees.hpp"

#include <vector>

namespace zorv {

namespace {

std::vector<Value>& held() {
    thread_local std::vector<Value> callees;
    return callees;
}

bool holds(int64_t handle) { return handle >= 0 && static_cast<uint64_t>(handle) < held().size(); }

}  // namespace

int64_t jit_hold_callee(Value callee) {
    held().push_back(std::move(callee));
    return static_cast<int64_t>(held().size() - 1);
}

Value jit_pending_callee(int64_t handle) { return holds(handle) ? held()[static_cast<size_t>(handle)] : Value::null(); }

Value jit_take_callee(int64_t handle) {
    if (!holds(handle)) return Value::null();
    // Moved out before the truncation, which destroys this entry.
    Value callee = std::move(held()[static_cast<size_t>(handle)]);
    jit_truncate_callees(handle);
    return callee;
}

void jit_truncate_callees(int64_t first_handle) {
    // With four held, handle 1 leaves one; a negative or too large handle changes nothing.
    if (holds(first_handle)) held().resize(static_cast<size_t>(first_handle));
}

}  // namespace zorv
