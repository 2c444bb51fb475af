#pragma once
// A promise still to be waited for by a group wait (Promise.all, the
// sequential mapper): the promise's three shared parts, kept apart from the
// value so a worker on the shared runtime can settle it, and its position.
#include <cstddef>

#include "interpreter/value.hpp"

namespace zorv {

struct PendingPromiseEntry {
    Ref<SharedAsyncState<std::optional<SharedReceiver>>> receiver;
    Ref<SharedAsyncState<bool>> is_polled;
    Ref<SharedAsyncState<std::optional<PromiseOutcome>>> cached_result;
    size_t index = 0;
};

// The entry for `promise` at position `index` (its shared parts, not copies).
inline PendingPromiseEntry pending_promise_entry(const PromiseObject& promise, size_t index) {
    return PendingPromiseEntry{promise.receiver, promise.is_polled, promise.cached_result, index};
}

}  // namespace zorv
