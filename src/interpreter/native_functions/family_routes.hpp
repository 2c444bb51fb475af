#pragma once
// Which native family answered a builtin, remembered per name and argument
// shape, so a later call goes straight to that family instead of offering
// its name to every family ahead of it. Families decide by the name and,
// for a few shared names (`len`, `contains`, `index_of`, `parallel_map`),
// by the kinds of the leading arguments; the shape is exactly those.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "interpreter/value.hpp"

namespace zorv {

// The argument count and the kinds of the first three arguments, packed.
uint32_t native_call_shape(std::span<const Value> args) noexcept;

// The family (a position in the call entry's order) that answered the name
// with facts index `name` for this shape, if one is remembered.
std::optional<size_t> remembered_family(size_t name, uint32_t shape) noexcept;

// Remembers that `family` answered; a name keeps its first two shapes.
void remember_family(size_t name, uint32_t shape, size_t family) noexcept;

}  // namespace zorv
