#pragma once
// A promise that a batch operation still has to await, and where its result goes.
#include <cstddef>
#include <optional>

#include "interpreter/value.hpp"

namespace zorv {

// The three parts are shared with the promise the scan found pending.
struct PendingPromiseEntry {
    Ref<SharedAsyncState<std::optional<SharedReceiver>>> receiver;
    Ref<SharedAsyncState<bool>> is_polled;
    Ref<SharedAsyncState<std::optional<PromiseOutcome>>> cached_result;
    size_t index;
};

}  // namespace zorv
