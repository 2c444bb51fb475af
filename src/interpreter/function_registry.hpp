#pragma once
// The process-wide registry of function bodies. Function values carry a
// handle (an identifier) instead of their statements, so a body is held once
// however many values, closures, tasks and threads refer to it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "parser/ast.hpp"

namespace zorv {

// A registered body: immutable once registered. Its statement tree is taken
// apart without recursion when the last reference goes.
struct FunctionBody {
    StmtList statements;

    FunctionBody() = default;
    explicit FunctionBody(StmtList stmts) : statements(std::move(stmts)) {}
    FunctionBody(const FunctionBody&) = delete;
    FunctionBody& operator=(const FunctionBody&) = delete;
    ~FunctionBody();
};

using SharedFunctionBody = std::shared_ptr<const FunctionBody>;

// Copying a handle clones it (one more registry count), destroying it drops
// it; a moved-from handle holds identifier 0 and drops nothing.
class FunctionBodyHandle {
public:
    static FunctionBodyHandle create(StmtList statements);
    static FunctionBodyHandle create_named(std::string name, StmtList statements);

    FunctionBodyHandle(const FunctionBodyHandle& other);
    FunctionBodyHandle(FunctionBodyHandle&& other) noexcept;
    FunctionBodyHandle& operator=(const FunctionBodyHandle& other);
    FunctionBodyHandle& operator=(FunctionBodyHandle&& other) noexcept;
    ~FunctionBodyHandle();

    FunctionBodyHandle clone() const { return *this; }
    // The registered statements, or an empty body when the entry is gone.
    SharedFunctionBody get() const;

    uint64_t id() const { return id_; }
    const std::optional<std::string>& name() const { return name_; }

private:
    FunctionBodyHandle(uint64_t id, std::optional<std::string> name) : name_(std::move(name)), id_(id) {}
    void drop() noexcept;

    std::optional<std::string> name_;
    uint64_t id_;
};

// The number of live handles of an identifier (0 when it is not registered);
// for diagnostics and tests.
uint64_t function_body_handle_count(uint64_t id);

// Takes a statement list apart with a work list instead of recursion, so
// nesting depth never exhausts the stack.
void release_statements(StmtList statements) noexcept;

}  // namespace zorv
