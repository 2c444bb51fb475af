#pragma once
// Import statements of the tree walker and the one-symbol import that the
// virtual machine shares.
#include <memory>
#include <string_view>

#include "errors/errors.hpp"
#include "parser/ast.hpp"
#include "support/result.hpp"

namespace zorv {

struct Interpreter;
struct ModuleLoader;
class Value;

// Runs an Import statement; a failure is left in `pending`.
void execute_import(Interpreter& interpreter, const st::Import& import);

// A copy of one export of the module, or the load's or lookup's failure.
Result<Value, Diagnostic> import_symbol(const std::shared_ptr<ModuleLoader>& loader, std::string_view module,
                                        std::string_view symbol);

}  // namespace zorv
