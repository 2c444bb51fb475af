/*
 * Keeps parsed function bodies in one locked table keyed by number, so that a function value needs
 * to carry only that number. A new body gets a fresh identifier and a count of one, copies of its
 * handle raise the count, and dropping the last handle erases the entry. Lookups hand out a shared
 * pointer, so a body that is still running outlives its entry. When the last pointer goes, the
 * destructor feeds the statements to a work list that flattens the tree, so deep nesting costs
 * heap and not stack.
 */
#include "interpreter/function_registry.hpp"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace zorv {

namespace {

// The count covers handles only, not the shared pointers given out by get(). It is at least 1
// while the entry exists, because drop() erases the entry instead of storing 0.
struct RegistryEntry {
    SharedFunctionBody body;
    uint64_t count;
};

struct Registry {
    // Held for each access to the entries, counts included; the counts are plain integers and rely
    // on it.
    std::mutex mutex;
    std::unordered_map<uint64_t, RegistryEntry> entries;
};

// Never destroyed: handles held by static values may still drop at exit.
Registry& registry() {
    static Registry* instance = new Registry();
    return *instance;
}

// Starts at 1 because 0 marks a handle that owns nothing.
std::atomic<uint64_t> next_body_id{1};

uint64_t register_body(StmtList statements) {
    // Relaxed order is enough: the number only has to be unique, and the mutex below publishes the
    // entry itself.
    uint64_t id = next_body_id.fetch_add(1, std::memory_order_relaxed);
    auto body = std::make_shared<const FunctionBody>(std::move(statements));
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    // The initial 1 stands for the handle the caller builds around the returned identifier, so
    // that handle must not be counted again.
    reg.entries.emplace(id, RegistryEntry{std::move(body), 1});
    return id;
}

// Moves every statement list a statement holds directly onto the work list.
void move_nested_lists(Stmt& stmt, StmtList& work) {
    auto take = [&work](StmtList& list) {
        for (Stmt& s : list) work.push_back(std::move(s));
        // Moving elements out leaves empty shells behind; clearing them here leaves the owning
        // statement nothing nested to destroy.
        list.clear();
    };
    std::visit(
        [&](auto& node) {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, st::FuncDef> || std::is_same_v<T, st::Loop> ||
                          std::is_same_v<T, st::For> || std::is_same_v<T, st::While> ||
                          std::is_same_v<T, st::Spawn> || std::is_same_v<T, st::Test> ||
                          std::is_same_v<T, st::TestSetup> || std::is_same_v<T, st::TestTeardown> ||
                          std::is_same_v<T, st::Block>) {
                take(node.body);
            } else if constexpr (std::is_same_v<T, st::Match>) {
                for (auto& c : node.cases) take(c.second);
                if (node.default_case) take(*node.default_case);
            } else if constexpr (std::is_same_v<T, st::If>) {
                take(node.then_branch);
                if (node.else_branch) take(*node.else_branch);
            } else if constexpr (std::is_same_v<T, st::TestGroup>) {
                take(node.tests);
            } else if constexpr (std::is_same_v<T, st::TryExcept>) {
                take(node.try_block);
                take(node.except_block);
            } else if constexpr (std::is_same_v<T, st::StructDef>) {
                take(node.methods);
            } else if constexpr (std::is_same_v<T, st::Export>) {
                work.push_back(std::move(*node.stmt));
                *node.stmt = Stmt(st::Block{});
            }
        },
        stmt.node);
}

}  // namespace

void release_statements(StmtList work) noexcept {
    while (!work.empty()) {
        // Moved out before the pop because the pushes that follow may reallocate the work list.
        // For a block holding a block holding a statement, the list goes from one outer block to
        // one inner block to one statement, and each shell dies childless.
        Stmt last = std::move(work.back());
        work.pop_back();
        move_nested_lists(last, work);
    }
}

FunctionBody::~FunctionBody() { release_statements(std::move(statements)); }

FunctionBodyHandle FunctionBodyHandle::create(StmtList statements) {
    return FunctionBodyHandle(register_body(std::move(statements)), std::nullopt);
}

FunctionBodyHandle FunctionBodyHandle::create_named(std::string name, StmtList statements) {
    return FunctionBodyHandle(register_body(std::move(statements)), std::move(name));
}

FunctionBodyHandle::FunctionBodyHandle(const FunctionBodyHandle& other) : name_(other.name_), id_(other.id_) {
    if (id_ == 0) return;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.entries.find(id_);
    // The name is copied in any case, but only an entry that still exists gains a count.
    if (it != reg.entries.end()) ++it->second.count;
}

FunctionBodyHandle::FunctionBodyHandle(FunctionBodyHandle&& other) noexcept
    : name_(std::move(other.name_)), id_(other.id_) {
    other.id_ = 0;
}

FunctionBodyHandle& FunctionBodyHandle::operator=(const FunctionBodyHandle& other) {
    // The temporary raises the source's count before the old body is dropped. With both handles on
    // one body at count 2, it goes to 3 and back to 2, never touching 0.
    if (this != &other) *this = FunctionBodyHandle(other);
    return *this;
}

FunctionBodyHandle& FunctionBodyHandle::operator=(FunctionBodyHandle&& other) noexcept {
    if (this != &other) {
        drop();
        name_ = std::move(other.name_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

FunctionBodyHandle::~FunctionBodyHandle() { drop(); }

void FunctionBodyHandle::drop() noexcept {
    if (id_ == 0) return;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.entries.find(id_);
    if (it != reg.entries.end()) {
        // A count of 1 means this is the last handle, so the entry goes instead of being lowered
        // to 0.
        if (it->second.count > 1) {
            --it->second.count;
        } else {
            reg.entries.erase(it);
        }
    }
    // Zeroing the identifier makes a second drop a no-op, so a count is given back once per
    // handle.
    id_ = 0;
}

SharedFunctionBody FunctionBodyHandle::get() const {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.entries.find(id_);
    // The pointer is copied under the lock; from then on the caller can use the body without it,
    // even if the entry is erased.
    if (it != reg.entries.end()) return it->second.body;
    return std::make_shared<const FunctionBody>();
}

uint64_t function_body_handle_count(uint64_t id) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.entries.find(id);
    return it == reg.entries.end() ? 0 : it->second.count;
}

}  // namespace zorv
