#pragma once
// The scope stack of one runtime: scope 0 is the global scope, the last is
// the innermost. Beside each scope a map from name to binding kind decides
// whether the binding may be reassigned or mutated in place. An identity
// token, shared by all environments of one runtime, tells runtimes apart.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "interpreter/value.hpp"
#include "parser/ast.hpp"
#include "result.hpp"

namespace zorv {

enum class BindingKind : uint8_t { Mutable = 0, LetImmutable = 1, Const = 2 };

// Records which outer bindings were declared or written; no operation here
// turns it on.
struct DeclarationTracker {
    size_t depth_limit = 0;
    std::vector<std::pair<size_t, std::string>> pairs;  // set semantics
};

struct EnvironmentIdentity {};

// One scope: bindings and their kinds side by side (a name without a kind
// entry counts as Mutable).
struct Scope {
    std::unordered_map<std::string, Value> values;
    std::unordered_map<std::string, BindingKind> kinds;
};

class Environment {
public:
    // One empty global scope, a new identity, no tracker.
    Environment();
    Environment(Environment&&) noexcept = default;
    Environment& operator=(Environment&&) noexcept = default;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    void push_scope();
    void pop_scope();
    size_t scope_count() const { return scopes_.size(); }

    void define(std::string name, Value value, BindingKind kind);
    Status<std::string> define_unique(std::string name, Value value, BindingKind kind);
    Status<std::string> assign(std::string_view name, Value value);
    void set(std::string_view name, Value value);
    std::optional<Value> get(std::string_view name) const;
    // The stored value itself, for lookups that must not copy.
    const Value* find(std::string_view name) const;
    Status<std::string> mutate_check(std::string_view name) const;
    Result<Value*, std::string> binding_for_mutation(std::string_view name);

    Environment new_child(bool copy_locals) const;
    Environment fork() const;
    std::unordered_map<std::string, std::pair<Value, BindingKind>> snapshot() const;
    Environment enter_call();
    void leave_call(Environment saved);
    Environment detach_local_scopes(Environment replacement);
    void swap_global_scope(Environment& other);
    Environment clone() const;

    bool same_runtime(const Environment& other) const { return identity_ == other.identity_; }
    const std::vector<Scope>& scopes() const { return scopes_; }
    std::vector<Scope>& mut_scopes() { return scopes_; }
    std::optional<DeclarationTracker>& tracker() { return tracker_; }

private:
    std::vector<Scope> scopes_;
    std::shared_ptr<EnvironmentIdentity> identity_;
    std::optional<DeclarationTracker> tracker_;
};

// The cell a closure keeps its captured environment in.
struct EnvironmentCell final : ClosureCell {
    Environment environment;
    explicit EnvironmentCell(Environment env) : environment(std::move(env)) {}
};

// What a function value made at this point captures (closure_capture.cpp).
Environment capture_closure(const Environment& env, const std::vector<std::string>& params,
                            const StmtList& body, const std::optional<std::string>& name);

}  // namespace zorv
