// The scope stack: bindings, their kinds, and the moves that calls,
// generators and tasks make with whole scopes.
#include "interpreter/environment.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <type_traits>

#include "builtins/registry.hpp"

namespace zorv {

std::string refused_binding_message(BindingKind kind, std::string_view name, bool mutation) {
    std::string message = kind == BindingKind::Const
                              ? (mutation ? "Cannot mutate const binding: " : "Cannot reassign const binding: ")
                              : (mutation ? "Cannot mutate immutable let binding: "
                                          : "Cannot reassign immutable let binding: ");
    return message + std::string(name);
}

namespace {

// The refusals of assign, by the kind of the binding found.
Status<std::string> reassign_refusal(BindingKind kind, std::string_view name) {
    return fail(refused_binding_message(kind, name, false));
}

// The refusals of in-place mutation; empty text means allowed.
std::string mutation_refusal(const Binding* binding, std::string_view name) {
    if (binding == nullptr) return "Undefined variable: " + std::string(name);
    if (binding->kind == BindingKind::Mutable) return {};
    return refused_binding_message(binding->kind, name, true);
}

}  // namespace

bool binding_slot_insert(std::optional<DeclarationTracker>& tracker, size_t depth, std::string_view name) {
    if (!tracker || depth >= tracker->depth_limit) return false;
    for (const auto& [d, n] : tracker->pairs) {
        if (d == depth && n == name) return false;
    }
    tracker->pairs.emplace_back(depth, std::string(name));
    return true;
}

namespace {
std::atomic<uint64_t> last_structure_epoch{0};
}  // namespace

// A block scope added may move the scope list, and the global scope with
// it: what was found there stays where it was only if a scope moves
// without copying its table.
static_assert(std::is_nothrow_move_constructible_v<Scope>);

void Environment::touch() noexcept {
    epochs_[kWholeEpoch] = last_structure_epoch.fetch_add(1, std::memory_order_relaxed) + 1;
    epochs_[kGlobalEpoch] = epochs_[kWholeEpoch];
    epochs_[kUnhiddenEpoch] = epochs_[kWholeEpoch];
}

// A block scope dropped or a name added that hides nothing: what was found
// in the global scope is still what the top level sees.
void Environment::touch_blocks() noexcept {
    epochs_[kWholeEpoch] = last_structure_epoch.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!watch_hiding_) epochs_[kUnhiddenEpoch] = epochs_[kWholeEpoch];
}

void Environment::touch_hiding() noexcept {
    epochs_[kWholeEpoch] = last_structure_epoch.fetch_add(1, std::memory_order_relaxed) + 1;
    epochs_[kUnhiddenEpoch] = epochs_[kWholeEpoch];
}

bool Environment::hides_global(std::string_view name) const {
    return scopes_.front().find(name) != nullptr || is_builtin_function_name(name);
}

Environment::Environment() : scopes_(1), identity_(std::make_shared<EnvironmentIdentity>()) { touch(); }

Environment::Environment(std::shared_ptr<EnvironmentIdentity> identity, std::vector<Scope> scopes)
    : scopes_(std::move(scopes)), identity_(std::move(identity)) {
    touch();
}

// Both sides read as changed: the scopes left one and arrived in the other.
Environment::Environment(Environment&& other) noexcept
    : scopes_(std::move(other.scopes_)), pending_(other.pending_), identity_(std::move(other.identity_)),
      tracker_(std::move(other.tracker_)) {
    other.pending_ = 0;
    touch();
    other.touch();
}

Environment& Environment::operator=(Environment&& other) noexcept {
    scopes_ = std::move(other.scopes_);
    pending_ = other.pending_;
    other.pending_ = 0;
    identity_ = std::move(other.identity_);
    tracker_ = std::move(other.tracker_);
    touch();
    other.touch();
    return *this;
}

// An empty scope changes no name's binding, and moving the scopes keeps
// every binding where it is: what was found before stays valid, so a
// block run at top level in a loop does not void every cached lookup.
void Environment::push_scope() { pending_ += 1; }

void Environment::make_pending() const {
    for (; pending_ > 0; --pending_) scopes_.emplace_back();
}

// Only bindings of the popped scope go away.
void Environment::pop_scope() {
    if (pending_ > 0) {
        pending_ -= 1;
        return;
    }
    if (scopes_.size() <= 1) return;
    if (!scopes_.back().empty()) touch_blocks();
    scopes_.pop_back();
}

// Innermost first, one hash for every scope visited.
Environment::Found Environment::find_binding(std::string_view name) { return find_binding(name, Scope::name_hash(name)); }

Environment::Found Environment::find_binding(std::string_view name, uint64_t hash) {
    for (size_t i = scopes_.size(); i-- > 0;) {
        if (Binding* b = scopes_[i].find_hashed(name, hash)) return Found{b, i};
    }
    return Found{};
}

const Binding* Environment::find_binding(std::string_view name) const {
    uint64_t hash = Scope::name_hash(name);
    for (size_t i = scopes_.size(); i-- > 0;) {
        if (const Binding* b = scopes_[i].find_hashed(name, hash)) return b;
    }
    return nullptr;
}

const Value* Environment::find(std::string_view name) const {
    const Binding* b = find_binding(name);
    return b ? &b->value : nullptr;
}

std::optional<Value> Environment::get(std::string_view name) const {
    if (const Binding* b = find_binding(name)) return b->value;
    return std::nullopt;
}

void Environment::define(std::string name, Value value, BindingKind kind) {
    make_pending();
    size_t depth = scopes_.empty() ? 0 : scopes_.size() - 1;
    if (tracker_) binding_slot_insert(tracker_, depth, name);
    if (scopes_.empty()) scopes_.emplace_back();
    bool hiding = scopes_.size() > 1 && watch_hiding_ && hides_global(name);
    scopes_.back().bind(std::move(name), std::move(value), kind);
    if (scopes_.size() <= 1) {
        touch();
    } else if (hiding) {
        touch_hiding();
    } else {
        touch_blocks();
    }
}

// let and const: a second declaration in one scope is refused, except over
// a builtin, so a script may take a builtin's name for its own.
Status<std::string> Environment::define_unique(std::string name, Value value, BindingKind kind) {
    make_pending();
    if (!scopes_.empty()) {
        const Binding* existing = scopes_.back().find(name);
        if (existing && !existing->value.is(ValueTag::NativeFunction)) {
            return fail("Duplicate declaration in the same scope: " + name);
        }
    }
    define(std::move(name), std::move(value), kind);
    return Unit{};
}

Status<std::string> Environment::assign(std::string_view name, Value value) {
    return assign_found(find_binding(name), name, std::move(value));
}

// The VM keeps no bindings for the builtins; the interpreter finds them in
// the global scope, so that is where a rebinding of one goes.
Status<std::string> Environment::assign_over_builtins(std::string_view name, Value value) {
    Found found = find_binding(name);
    if (found.binding == nullptr && is_builtin_function_name(name)) return assign_global(name, std::move(value));
    return assign_found(found, name, std::move(value));
}

// An unbound name becomes a binding of the innermost scope.
Status<std::string> Environment::assign_found(Found found, std::string_view name, Value value) {
    if (found.binding == nullptr) {
        define(std::string(name), std::move(value), BindingKind::Mutable);
        return Unit{};
    }
    if (found.binding->kind != BindingKind::Mutable) return reassign_refusal(found.binding->kind, name);
    if (tracker_) binding_slot_insert(tracker_, found.depth, name);
    found.binding->value = std::move(value);
    return Unit{};
}

void Environment::set(std::string_view name, Value value) {
    Found found = find_binding(name);
    if (found.binding == nullptr) {
        define(std::string(name), std::move(value), BindingKind::Mutable);
        return;
    }
    if (tracker_) binding_slot_insert(tracker_, found.depth, name);
    found.binding->value = std::move(value);
}

Status<std::string> Environment::mutate_check(std::string_view name) const {
    std::string refusal = mutation_refusal(find_binding(name), name);
    if (!refusal.empty()) return fail(std::move(refusal));
    return Unit{};
}

Result<Value*, std::string> Environment::binding_for_mutation(std::string_view name) {
    Found found = find_binding(name);
    std::string refusal = mutation_refusal(found.binding, name);
    if (!refusal.empty()) return fail(std::move(refusal));
    if (tracker_) binding_slot_insert(tracker_, found.depth, name);
    return &found.binding->value;
}

Environment::Found Environment::find_global(std::string_view name, uint64_t hash) {
    return Found{scopes_.front().find_hashed(name, hash), 0};
}

const Binding* Environment::find_global(std::string_view name) const { return scopes_.front().find(name); }

Status<std::string> Environment::assign_global(std::string_view name, Value value) {
    Binding* binding = scopes_.front().find(name);
    if (binding == nullptr) {
        if (tracker_) binding_slot_insert(tracker_, 0, name);
        scopes_.front().bind(std::string(name), std::move(value), BindingKind::Mutable);
        touch();
        return Unit{};
    }
    if (binding->kind != BindingKind::Mutable) return reassign_refusal(binding->kind, name);
    if (tracker_) binding_slot_insert(tracker_, 0, name);
    binding->value = std::move(value);
    return Unit{};
}

Status<std::string> Environment::mutate_check_global(std::string_view name) const {
    std::string refusal = mutation_refusal(find_global(name), name);
    if (!refusal.empty()) return fail(std::move(refusal));
    return Unit{};
}

// Generators: an empty stand-in for the global scope, then optionally
// copies of the definition site's local scopes.
Environment Environment::new_child(bool copy_locals) const {
    make_pending();
    std::vector<Scope> scopes(1);
    if (copy_locals && scopes_.size() > 1) {
        scopes.reserve(scopes_.size());
        scopes.insert(scopes.end(), scopes_.begin() + 1, scopes_.end());
    }
    return Environment(identity_, std::move(scopes));
}

// A task or nested runtime: a copy of the globals under a new identity.
Environment Environment::fork() const {
    std::vector<Scope> scopes;
    scopes.push_back(scopes_.empty() ? Scope{} : scopes_.front());
    return Environment(std::make_shared<EnvironmentIdentity>(), std::move(scopes));
}

std::unordered_map<std::string, std::pair<Value, BindingKind>> Environment::snapshot() const {
    std::unordered_map<std::string, std::pair<Value, BindingKind>> visible;
    for (const Scope& scope : scopes_) {
        for (const auto& entry : scope) {
            visible.insert_or_assign(entry.key, std::make_pair(entry.value.value, entry.value.kind));
        }
    }
    return visible;
}

std::vector<std::string> Environment::binding_names() const {
    std::vector<std::string> names;
    for (const Scope& scope : scopes_) {
        for (const auto& entry : scope) names.push_back(entry.key);
    }
    return names;
}

Environment Environment::take_local_scopes() {
    make_pending();
    std::vector<Scope> locals;
    if (scopes_.size() > 1) {
        locals.reserve(scopes_.size() - 1);
        locals.insert(locals.end(), std::make_move_iterator(scopes_.begin() + 1),
                      std::make_move_iterator(scopes_.end()));
        scopes_.erase(scopes_.begin() + 1, scopes_.end());
    }
    touch_blocks();
    return Environment(identity_, std::move(locals));
}

// Hides the caller's locals from the callee; the global scope stays put.
Environment Environment::enter_call() {
    Environment saved = take_local_scopes();
    push_scope();
    return saved;
}

void Environment::leave_call(Environment saved) {
    saved.make_pending();
    pending_ = 0;
    if (scopes_.size() > 1) scopes_.erase(scopes_.begin() + 1, scopes_.end());
    scopes_.insert(scopes_.end(), std::make_move_iterator(saved.scopes_.begin()),
                   std::make_move_iterator(saved.scopes_.end()));
    touch_hiding();
}

// One half of a step of a suspended computation: its locals go in, the
// running ones come out.
Environment Environment::detach_local_scopes(Environment replacement) {
    Environment detached = take_local_scopes();
    replacement.make_pending();
    scopes_.insert(scopes_.end(), std::make_move_iterator(replacement.scopes_.begin()),
                   std::make_move_iterator(replacement.scopes_.end()));
    touch_hiding();
    return detached;
}

Environment Environment::detach_local_scopes() { return take_local_scopes(); }

// `held` keeps an empty scope in front where the global one would be, so
// the exchange is one scope swap and one buffer swap.
void Environment::exchange_local_scopes(std::vector<Scope>& held) {
    make_pending();
    if (held.empty()) held.emplace_back();
    std::swap(scopes_.front(), held.front());
    scopes_.swap(held);
    touch_hiding();
}

void Environment::swap_global_scope(Environment& other) {
    if (scopes_.empty() || other.scopes_.empty()) return;
    std::swap(scopes_.front(), other.scopes_.front());
    touch();
    other.touch();
}

Environment Environment::clone() const {
    make_pending();
    Environment copy(identity_, scopes_);
    copy.tracker_ = tracker_;
    return copy;
}

}  // namespace zorv
