#pragma once
// Generators of the tree walker. A generator body is first lowered so that
// every `yield` is a statement of its own, then run by a frame-stack
// machine that can stop at a `yield` at any depth of blocks, loops and
// `try` blocks and continue later without holding native stack frames.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "builtins/capabilities.hpp"
#include "interpreter/environment.hpp"
#include "interpreter/value.hpp"
#include "parser/ast.hpp"

namespace zorv {

struct Interpreter;

// ---- lowering (generators_lowering.cpp) --------------------------------------

// Whether a `yield` occurs in the expression outside nested functions.
bool expr_needs_lowering(const Expr& expr);
// Whether a `yield` occurs in the statements outside nested functions: a
// function whose body has one is a generator, `*` or not.
bool statements_yield(const StmtList& statements);
// The body rewritten so that every `yield` stands alone and every operand
// computed before it sits in a temporary "generator_operand_{n}".
StmtList lower_generator_block(StmtList statements, uint64_t& counter);
Expr lower_generator_expr(Expr expr, uint64_t& counter, StmtList& pre);

// ---- frames (generators_runner.cpp) ------------------------------------------

// Statement lists are shared with the lowered body they live in, so loop
// iterations and nested blocks never copy statements.
using SharedStatements = std::shared_ptr<const StmtList>;

namespace gen {
struct Block {
    SharedStatements statements;
    size_t next_index = 0;
};
struct Scope {};
struct Loop {
    std::shared_ptr<const Expr> condition;  // empty: no condition
    SharedStatements body;
};
struct For {
    std::string var;
    Value iterable;
    size_t position = 0;
    SharedStatements body;
};
struct Except {
    std::string except_var;
    SharedStatements except_block;
};
}  // namespace gen

using GeneratorFrame = std::variant<gen::Block, gen::Scope, gen::Loop, gen::For, gen::Except>;
using FrameStack = std::vector<GeneratorFrame>;

struct TreeGeneratorState final : GeneratorState {
    // All guarded by the base's mutex.
    std::optional<std::pair<Environment, FrameStack>> continuation;
    std::optional<Value> final_result;
    Environment runtime_identity;  // an empty environment of the creating runtime
    bool resuming = false;
    // Made by a module's function: the module environment whose globals
    // its steps work on instead of the resuming program's.
    Ref<ClosureCell> module_env;
    // Made by a module's own generator function inside its code: walked
    // there it runs on the module's running scope, elsewhere on module_env.
    bool made_inside = false;
    CapabilityFlags creation_capabilities;

    explicit TreeGeneratorState(Environment identity) : runtime_identity(std::move(identity)) {}
};

enum class RunOutcomeKind : uint8_t { Yielded, Completed, Failed };
struct RunOutcome {
    RunOutcomeKind kind = RunOutcomeKind::Completed;
    Value value;
};

RunOutcome run_generator_until_yield(Interpreter& interpreter, FrameStack& frames);

// A generator method of a struct instance: `self` is the receiver, or,
// without a `self` parameter, the fields are bound as variables.
Value call_generator_method(Interpreter& interpreter, const Value& receiver, std::string_view method,
                            const Value& definition, const std::vector<Value>& args);

}  // namespace zorv
