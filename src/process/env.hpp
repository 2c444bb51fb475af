#pragma once
// The process environment behind one lock. setenv and getenv race in the C
// library, so every read and change of the environment inside zorv goes
// through these helpers; a raw getenv elsewhere can read freed memory while
// another thread calls env_set.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace zorv {

// The variable's bytes, or nothing when it is unset.
std::optional<std::string> env_get(std::string_view name);

// Sets the variable for the whole process (child processes inherit it).
// Refuses a name that is empty or holds '=' or NUL, and a value with NUL,
// which the C environment cannot hold.
Status<std::string> env_set(std::string_view name, std::string_view value);

// Why a name cannot be a variable of ours or of a child (empty, or holding
// '=' or NUL: "A=B" would reach a child as the variable A); nothing when it can.
std::optional<std::string> env_name_refusal(std::string_view name);

// Removes the variable; the same name rules as env_set.
Status<std::string> env_unset(std::string_view name);

// A count of the changes env_set and env_unset made: a reader that kept a
// variable's value may keep it while the count stays the same.
uint64_t env_generation();

// Every name and value pair, in the environment's own order.
std::vector<std::pair<std::string, std::string>> env_snapshot();

}  // namespace zorv
