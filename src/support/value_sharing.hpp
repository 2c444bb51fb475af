#pragma once
// Whether a second thread may touch values. Until one is started every
// reference count changes by plain loads and stores: a locked
// read-modify-write costs about ten times as much, and a lone thread
// needs none. Every place that starts a thread calls share_values() first.
#include <atomic>

namespace zorv {

inline std::atomic<bool> values_shared_flag{false};

inline bool values_shared() noexcept { return values_shared_flag.load(std::memory_order_relaxed); }

// Called by a thread before it starts another one: the new thread sees
// every count as this one left it (starting a thread orders them), and
// from then on every thread changes counts atomically. Never undone.
inline void share_values() noexcept { values_shared_flag.store(true, std::memory_order_relaxed); }

}  // namespace zorv
