#pragma once
// Names a piece of the syntax tree refers to. Closure capture, spawn blocks
// and the compiler use it to decide which bindings to take along. Declared
// names are never subtracted: over-capturing is safe, missing one is not.
#include <string>
#include <unordered_set>

#include "parser/ast.hpp"

namespace zorv {

using NameSet = std::unordered_set<std::string>;

// Adds every name the statement uses as an identifier expression, nested
// function bodies included. Walk a list by calling it per statement.
void walk_stmt_free_names(const Stmt& stmt, NameSet& names);
// Same for one expression.
void walk_expr_free_names(const Expr& expr, NameSet& names);

}  // namespace zorv
