#pragma once
// The scope stack of one runtime: scope 0 is the global scope, the last is
// the innermost. Every binding carries its kind, which decides whether it
// may be reassigned or mutated in place. An identity
// token, shared by all environments of one runtime, tells runtimes apart.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "interpreter/value.hpp"
#include "interpreter/value_table.hpp"
#include "parser/ast.hpp"
#include "support/result.hpp"

namespace zorv {

enum class BindingKind : uint8_t { Mutable = 0, LetImmutable = 1, Const = 2 };

// How a `let` or `const` binding refuses a write: a new value reassigns
// it, an element or field write mutates it. Every runtime says it so.
std::string refused_binding_message(BindingKind kind, std::string_view name, bool mutation);

// Records which outer bindings were declared or written; no operation here
// turns it on.
struct DeclarationTracker {
    size_t depth_limit = 0;
    std::vector<std::pair<size_t, std::string>> pairs;  // set semantics
};

struct EnvironmentIdentity {};

// Records (depth, name) when the tracker is present and depth is below its
// limit; answers whether the pair was new.
bool binding_slot_insert(std::optional<DeclarationTracker>& tracker, size_t depth, std::string_view name);

// A bound value with its kind, kept together so one probe finds both.
struct Binding {
    Value value;
    BindingKind kind = BindingKind::Mutable;
};

// Names hash as a text caches its hash, so a name the code holds as a
// text is looked up without hashing it again.
struct BindingNameTraits {
    using Key = std::string;
    using View = std::string_view;
    static uint64_t hash(View v) noexcept { return hash_text(v) | 1; }
    static uint64_t hash_of(const Key& k) noexcept { return hash(k); }
    static bool same(const Key& k, View v) noexcept { return k == v; }
    static View view(const Key& k) noexcept { return k; }
};

// One scope: a table from name to binding. Lookups walking several scopes
// hash the name once (name_hash) and probe each scope with find_hashed.
// A pointer into a scope stays valid until a name is added to that scope.
class Scope {
public:
    using Table = HashTable<BindingNameTraits, Binding>;

    static uint64_t name_hash(std::string_view name) noexcept { return BindingNameTraits::hash(name); }

    const Binding* find(std::string_view name) const { return table_.find(name); }
    Binding* find(std::string_view name) { return table_.find(name); }
    const Binding* find_hashed(std::string_view name, uint64_t hash) const { return table_.find_hashed(name, hash); }
    Binding* find_hashed(std::string_view name, uint64_t hash) {
        return const_cast<Binding*>(table_.find_hashed(name, hash));
    }
    // Binds the name, replacing an earlier value and kind.
    void bind(std::string name, Value value, BindingKind kind) {
        table_.insert_or_assign(std::move(name), Binding{std::move(value), kind});
    }
    void bind_hashed(std::string name, uint64_t hash, Value value, BindingKind kind) {
        table_.insert_hashed(std::move(name), hash, Binding{std::move(value), kind});
    }

    // Drops the name's binding; false when it had none.
    bool erase(std::string_view name) { return table_.erase(name); }

    size_t size() const { return table_.size(); }
    bool empty() const { return table_.empty(); }
    // Entries carry `key`, `hash` and `value` (the Binding); order unspecified.
    auto begin() const { return table_.begin(); }
    auto end() const { return table_.end(); }

private:
    Table table_;
};

class Environment {
public:
    // One empty global scope, a new identity, no tracker.
    Environment();
    Environment(Environment&& other) noexcept;
    Environment& operator=(Environment&& other) noexcept;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    void push_scope();
    void pop_scope();
    size_t scope_count() const { return scopes_.size() + pending_; }

    void define(std::string name, Value value, BindingKind kind);
    Status<std::string> define_unique(std::string name, Value value, BindingKind kind);
    Status<std::string> assign(std::string_view name, Value value);
    // The same where the builtins are not bound but stand for bindings of
    // the global scope: a builtin's name no scope binds is rebound there,
    // not made a name of the innermost block.
    Status<std::string> assign_over_builtins(std::string_view name, Value value);
    void set(std::string_view name, Value value);
    std::optional<Value> get(std::string_view name) const;
    // The stored value itself, for lookups that must not copy.
    const Value* find(std::string_view name) const;
    // The nearest binding with its kind, and the index of its scope.
    struct Found {
        Binding* binding = nullptr;
        size_t depth = 0;
    };
    Found find_binding(std::string_view name);
    // The same with the name's hash in hand (Scope::name_hash, or the cached
    // hash of a text holding the name).
    Found find_binding(std::string_view name, uint64_t hash);
    const Binding* find_binding(std::string_view name) const;
    Status<std::string> mutate_check(std::string_view name) const;
    Result<Value*, std::string> binding_for_mutation(std::string_view name);

    // The same in the global scope alone, as a function body sees the
    // names: the block scopes above it belong to the code that opened them.
    Found find_global(std::string_view name, uint64_t hash);
    const Binding* find_global(std::string_view name) const;
    // Rebinds the global, or defines it in the global scope when unbound.
    Status<std::string> assign_global(std::string_view name, Value value);
    Status<std::string> mutate_check_global(std::string_view name) const;

    Environment new_child(bool copy_locals) const;
    Environment fork() const;
    std::unordered_map<std::string, std::pair<Value, BindingKind>> snapshot() const;
    // Every scope's binding names, outermost scope first; a name bound in
    // several scopes appears once per scope.
    std::vector<std::string> binding_names() const;
    Environment enter_call();
    void leave_call(Environment saved);
    Environment detach_local_scopes(Environment replacement);
    // The same with nothing to put in their place.
    Environment detach_local_scopes();
    // The same in place: the scopes past the global one trade places with
    // those past the first of `held` (an empty stand-in, added when
    // missing), and both buffers are kept, so a generator step allocates
    // nothing for its caller's scopes.
    void exchange_local_scopes(std::vector<Scope>& held);
    void swap_global_scope(Environment& other);
    Environment clone() const;

    bool same_runtime(const Environment& other) const { return identity_ == other.identity_; }
    const std::vector<Scope>& scopes() const {
        make_pending();
        return scopes_;
    }
    std::vector<Scope>& mut_scopes() {
        make_pending();
        touch();
        return scopes_;
    }
    // Changes whenever a name is added or the scopes change, never when a
    // bound value alone changes; unique across the process. A pointer to a
    // binding found while it read the same is still the name's binding.
    uint64_t structure_epoch() const noexcept { return epochs_[kWholeEpoch]; }
    // The same for the global scope alone: a name added to or dropped from a
    // block scope, or the block scopes moved, leave it as it was, so what a
    // function body found stays valid across the blocks of its callers.
    uint64_t global_epoch() const noexcept { return epochs_[kGlobalEpoch]; }
    // The global scope as the block scopes let it be seen: moves with the
    // global scope's, and when a block binds a name that hides a global or
    // a builtin (or scopes come in from elsewhere), so what the top level
    // found there stays valid while its loops' blocks bind other names.
    // Told apart only while `watch_hiding` is on; else it moves with the
    // whole structure's.
    uint64_t unhidden_epoch() const noexcept { return epochs_[kUnhiddenEpoch]; }
    void watch_hiding() noexcept { watch_hiding_ = true; }
    // Any, by index, for a reader that keeps which one it needs.
    static constexpr size_t kGlobalEpoch = 0, kWholeEpoch = 1, kUnhiddenEpoch = 2;
    uint64_t epoch_at(size_t which) const noexcept { return epochs_[which]; }
    // Labels the structure with an epoch it had before: only for a caller
    // that put back exactly the scopes and names it had then (a generator
    // step, which parks the caller's scopes and brings them back).
    void restore_epoch(uint64_t epoch) noexcept { epochs_[kWholeEpoch] = epoch; }
    std::optional<DeclarationTracker>& tracker() { return tracker_; }

private:
    // Shares an identity; the scopes are moved in, no tracker.
    Environment(std::shared_ptr<EnvironmentIdentity> identity, std::vector<Scope> scopes);
    // Moves scopes 1 to the end into an environment of the same runtime.
    Environment take_local_scopes();

    // Assignment to what find_binding found for the name.
    Status<std::string> assign_found(Found found, std::string_view name, Value value);

    // Makes the pending scopes, each empty, before anything binds a name
    // or sees the scope list itself.
    void make_pending() const;

    // Mutable: making the pending scopes changes no binding or count, so a
    // reader may do it.
    mutable std::vector<Scope> scopes_;
    // Scopes opened above `scopes_` that nothing has bound a name in yet:
    // a block that binds nothing (a loop body at top level) costs a count,
    // not a table made and dropped.
    mutable size_t pending_ = 0;
    std::shared_ptr<EnvironmentIdentity> identity_;
    std::optional<DeclarationTracker> tracker_;
    uint64_t epochs_[3] = {0, 0, 0};
    bool watch_hiding_ = false;
    // A change that may reach the global scope moves every epoch; one of
    // the block scopes alone moves the whole structure's, and the unhidden
    // one too where it may hide a name.
    void touch() noexcept;
    void touch_blocks() noexcept;
    void touch_hiding() noexcept;
    // Whether binding `name` in a block hides what the global scope shows.
    bool hides_global(std::string_view name) const;
};

// The cell a closure keeps its captured environment in.
struct EnvironmentCell final : ClosureCell {
    Environment environment;
    // A module's environment: the methods bound to it run in it.
    bool of_module = false;
    explicit EnvironmentCell(Environment env) : environment(std::move(env)) {}
};

// What a function value made at this point captures (closure_capture.cpp):
// the bindings its body refers to, each at its own scope index, plus the
// globals of top-level functions reachable through the captured values.
Environment capture_closure(const Environment& env, const std::vector<std::string>& params,
                            const StmtList& body, const std::optional<std::string>& name);

// Answers whether a name is bound in a scope enclosing the function.
using EnclosingNameTest = std::function<bool(std::string_view)>;

// The names of enclosing scopes the body refers to, distinct, in order of
// first use: uses that resolve neither to a parameter, the function's own
// name, nor a local declared before them in an enclosing block of the body.
// Nested functions contribute the names they use without declaring.
std::vector<std::string> collect_outer_references(const std::vector<std::string>& params, const StmtList& body,
                                                  const std::optional<std::string>& own_name,
                                                  const EnclosingNameTest& is_enclosing);

}  // namespace zorv
