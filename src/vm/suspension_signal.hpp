#pragma once
// The error text that ends a run which saved itself to wait for a result:
// a fixed prefix and the saved context's id. Only the resumable entry and
// the scheduler round read it; to everyone else it is an error like any.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorv {

inline constexpr std::string_view kSuspensionSignalPrefix = "__VM_SUSPENDED_CONTEXT__:";

std::string suspension_signal(uint64_t context_id);

// The id of a signal text; nothing for any other text. Strict, so that a
// real error which merely starts like a signal stays an error: after the
// prefix one optional '+' and a non-empty run of digits that fits 64 bits.
std::optional<uint64_t> read_suspension_signal(std::string_view text);

}  // namespace zorv
