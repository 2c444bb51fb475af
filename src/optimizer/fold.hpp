#pragma once
// Compile-time results of constant operations, when they are safe to take.
#include <optional>

#include "bytecode/chunk.hpp"

namespace zorv {

// `left op right` for the arithmetic, comparison and logic kinds.
std::optional<Constant> fold_binary(const Constant& left, const Constant& right, Opcode op);
// Negate of a number or Not of a Bool.
std::optional<Constant> fold_unary(const Constant& operand, Opcode op);

}  // namespace zorv
