/*
 * Exercises the interpreter's stack of variable scopes, where scope 0 holds the globals and the
 * last scope is the innermost. Lookups go from the innermost scope outward, and the kind stored
 * with the binding found decides whether a write is allowed. Calls and suspended frames take the
 * local scopes out and put others in by moving them, so pointers to stored values remain valid,
 * while fork, clone and new_child make separate copies. Epoch counters tell when the set of
 * visible names may have changed, and an optional tracker records which bindings were written.
 */
#include "interpreter/environment.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zorv {
namespace {

Value num(int64_t v) { return Value::from_int(v); }

// The Int bound to the name, or -1 when it is not visible.
int64_t int_of(const Environment& env, std::string_view name) {
    // The value -1 can stand for "not visible" because the tests bind no negative number.
    const Value* v = env.find(name);
    return v ? v->as_int() : -1;
}

// The saved half of an environment that has only its global scope.
Environment no_scopes() {
    // enter_call hands back the local scopes it takes out. There are none here, so the result
    // serves detach_local_scopes as an empty set to install.
    Environment env;
    return env.enter_call();
}

// Success becomes an empty string, so a table can put "" where an operation is allowed and the
// exact message where it is refused.
std::string error_of(const Status<std::string>& s) { return s.ok() ? "" : s.error(); }

// The binding lives in the global scope and a second scope is open, so each operation has to find
// it by looking outward.
TEST(Environment, RefusalsByKind) {
    struct Case {
        BindingKind kind;
        const char* reassign;
        const char* mutate;
    };
    const Case cases[] = {
        {BindingKind::Mutable, "", ""},
        {BindingKind::LetImmutable, "Cannot reassign immutable let binding: x", "Cannot mutate immutable let binding: x"},
        {BindingKind::Const, "Cannot reassign const binding: x", "Cannot mutate const binding: x"},
    };
    for (const Case& c : cases) {
        Environment env;
        env.define("x", num(1), c.kind);
        env.push_scope();
        EXPECT_EQ(error_of(env.assign("x", num(2))), c.reassign);
        // An empty message starts with the terminating zero, so a Mutable binding is expected to
        // hold the new value 2 and the other two kinds the old value 1.
        EXPECT_EQ(int_of(env, "x"), c.reassign[0] ? 1 : 2) << "a refused assign keeps the old value";
        EXPECT_EQ(error_of(env.mutate_check("x")), c.mutate);
        // Getting a slot applies the same rule as mutate_check and gives the same message, so a
        // caller that takes a slot needs no separate check.
        auto slot = env.binding_for_mutation("x");
        EXPECT_EQ(slot.ok() ? "" : slot.error(), c.mutate);
        // set never checks the kind.
        env.set("x", num(9));
        EXPECT_EQ(int_of(env, "x"), 9);
        EXPECT_EQ(env.scopes()[0].find("x")->kind, c.kind) << "set and assign keep the kind";
    }
}

TEST(Environment, UnboundNames) {
    Environment env;
    EXPECT_EQ(error_of(env.mutate_check("ghost")), "Undefined variable: ghost");
    auto slot = env.binding_for_mutation("ghost");
    ASSERT_FALSE(slot.ok());
    EXPECT_EQ(slot.error(), "Undefined variable: ghost");
    EXPECT_FALSE(env.get("ghost").has_value());

    // assign and set of an unbound name bind it, Mutable, in the innermost scope.
    env.push_scope();
    ASSERT_TRUE(env.assign("a", num(1)).ok());
    env.set("b", num(2));
    for (const char* n : {"a", "b"}) {
        // Index 1 is the scope just pushed. Neither call makes a global, so both names are gone
        // after the pop.
        ASSERT_NE(env.scopes()[1].find(n), nullptr) << n;
        EXPECT_EQ(env.scopes()[1].find(n)->kind, BindingKind::Mutable);
        EXPECT_EQ(env.scopes()[0].find(n), nullptr);
    }
    env.pop_scope();
    EXPECT_EQ(env.find("a"), nullptr);
    // The global scope is never popped.
    env.define("g", num(3), BindingKind::Const);
    // The pushed scope has already been popped, so this call meets the global scope alone and must
    // leave it and its bindings in place.
    env.pop_scope();
    EXPECT_EQ(env.scope_count(), 1u);
    EXPECT_EQ(int_of(env, "g"), 3);
}

TEST(Environment, InnerBindingShadows) {
    Environment env;
    env.define("x", num(1), BindingKind::Mutable);
    env.push_scope();
    env.define("x", num(2), BindingKind::Const);
    env.push_scope();
    EXPECT_EQ(int_of(env, "x"), 2);
    // The search stops at the Const binding in the middle scope. The Mutable one further out is
    // not tried as a fallback.
    EXPECT_EQ(error_of(env.assign("x", num(5))), "Cannot reassign const binding: x")
        << "the kind comes from the scope where the name was found";
    env.pop_scope();
    env.pop_scope();
    EXPECT_EQ(int_of(env, "x"), 1);

    env.push_scope();
    env.define("x", num(2), BindingKind::Mutable);
    ASSERT_TRUE(env.assign("x", num(7)).ok());
    EXPECT_EQ(env.scopes()[0].find("x")->value.as_int(), 1) << "only the inner binding changes";
    EXPECT_EQ(int_of(env, "x"), 7);
}

TEST(Environment, DefineAndDefineUnique) {
    Environment env;
    // The name is bound to a native function value, which is what lets define_unique replace it
    // below, while the ordinary binding "x" in the same scope is refused.
    env.define("len", value_native_function("len"), BindingKind::Mutable);
    env.define("x", num(1), BindingKind::LetImmutable);
    EXPECT_EQ(error_of(env.define_unique("x", num(2), BindingKind::Mutable)),
              "Duplicate declaration in the same scope: x");
    // A refused define_unique changes neither the value nor the kind.
    EXPECT_EQ(int_of(env, "x"), 1);
    EXPECT_EQ(env.scopes()[0].find("x")->kind, BindingKind::LetImmutable);
    // A builtin may be replaced by a declaration.
    ASSERT_TRUE(env.define_unique("len", num(3), BindingKind::Const).ok());
    EXPECT_EQ(int_of(env, "len"), 3);
    // An inner scope may shadow anything.
    env.push_scope();
    // Uniqueness is judged within the innermost scope alone, so the global "x" is no obstacle.
    ASSERT_TRUE(env.define_unique("x", num(4), BindingKind::Mutable).ok());
    EXPECT_EQ(int_of(env, "x"), 4);
    // define replaces value and kind, and assign follows the new kind.
    env.define("x", num(5), BindingKind::Const);
    EXPECT_EQ(error_of(env.assign("x", num(6))), "Cannot reassign const binding: x");
    // define applies no check to an existing binding, not even a Const one, so here it makes "x"
    // assignable again.
    env.define("x", num(5), BindingKind::Mutable);
    EXPECT_TRUE(env.assign("x", num(6)).ok());
}

TEST(Environment, MutationWritesTheStoredValue) {
    Environment env;
    env.define("a", value_array({num(1)}), BindingKind::Mutable);
    env.push_scope();
    // The slot points at the value stored in the outer scope. Adding an item through it must show
    // up in a later get; a slot to a copy would leave the array with one item.
    auto slot = env.binding_for_mutation("a");
    ASSERT_TRUE(slot.ok());
    (*slot)->mut_items().push_back(num(2));
    EXPECT_EQ(env.get("a")->items().size(), 2u);
}

TEST(Environment, SnapshotTakesInnermostBindingAndKind) {
    Environment env;
    env.define("x", num(1), BindingKind::Mutable);
    env.define("g", num(9), BindingKind::Const);
    env.push_scope();
    env.define("x", num(2), BindingKind::LetImmutable);
    auto snap = env.snapshot();
    // "x" is bound in two scopes but gives one entry, taken from the inner scope together with its
    // kind.
    ASSERT_EQ(snap.size(), 2u);
    EXPECT_EQ(snap.at("x").first.as_int(), 2);
    EXPECT_EQ(snap.at("x").second, BindingKind::LetImmutable);
    EXPECT_EQ(snap.at("g").second, BindingKind::Const);
}

TEST(Environment, ForkCopiesGlobalsUnderNewIdentity) {
    Environment env;
    env.define("g", num(1), BindingKind::Const);
    env.push_scope();
    env.define("local", num(2), BindingKind::Mutable);
    // A fork keeps the globals with their kinds, drops the local scopes and counts as a separate
    // runtime. Writing the copied "g" leaves the original at 1.
    Environment forked = env.fork();
    EXPECT_FALSE(forked.same_runtime(env));
    EXPECT_EQ(forked.scope_count(), 1u);
    EXPECT_EQ(forked.find("local"), nullptr);
    EXPECT_EQ(forked.scopes()[0].find("g")->kind, BindingKind::Const);
    forked.set("g", num(5));
    EXPECT_EQ(int_of(env, "g"), 1);
}

TEST(Environment, NewChildAndClone) {
    Environment env;
    env.define("g", num(1), BindingKind::Mutable);
    env.push_scope();
    env.define("a", num(2), BindingKind::LetImmutable);
    env.push_scope();
    env.define("b", num(3), BindingKind::Mutable);

    // Without locals a child has one empty global scope, yet it still belongs to the same runtime.
    Environment bare = env.new_child(false);
    EXPECT_EQ(bare.scope_count(), 1u);
    EXPECT_TRUE(bare.scopes()[0].empty());
    EXPECT_TRUE(bare.same_runtime(env));

    // With locals, the two local scopes are copied with their kinds at the same depths, above a
    // global scope that stays empty. Global names therefore cannot be found through the child
    // itself.
    Environment child = env.new_child(true);
    ASSERT_EQ(child.scope_count(), 3u);
    EXPECT_TRUE(child.scopes()[0].empty()) << "globals are not copied";
    EXPECT_EQ(child.scopes()[1].find("a")->kind, BindingKind::LetImmutable);
    EXPECT_EQ(int_of(child, "b"), 3);
    EXPECT_TRUE(child.same_runtime(env));
    EXPECT_FALSE(child.tracker().has_value());

    // Set after the children are made, so that the clone can be seen to carry a tracker. A clone
    // copies the globals as well, and writes to it leave the original unchanged.
    env.tracker() = DeclarationTracker{5, {}};
    Environment copy = env.clone();
    EXPECT_TRUE(copy.same_runtime(env));
    ASSERT_EQ(copy.scope_count(), 3u);
    EXPECT_TRUE(copy.tracker().has_value());
    copy.set("g", num(7));
    copy.set("b", num(8));
    EXPECT_EQ(int_of(env, "g"), 1);
    EXPECT_EQ(int_of(env, "b"), 3);
}

TEST(Environment, CallHidesCallerLocalsAndMovesScopes) {
    Environment env;
    env.define("g", num(1), BindingKind::Mutable);
    env.push_scope();
    env.define("local", value_array({num(1)}), BindingKind::Mutable);
    // The address is kept to tell moving from copying: after the call returns, the same name must
    // be found at the same address.
    const Value* stored = env.find("local");

    // The caller's locals leave with `saved`, and the environment keeps the globals and one new
    // scope for the callee, hence two scopes. Each enter_call needs a leave_call that gives
    // `saved` back, or the caller's names stay hidden.
    Environment saved = env.enter_call();
    EXPECT_TRUE(saved.same_runtime(env));
    EXPECT_EQ(env.scope_count(), 2u);
    EXPECT_EQ(env.find("local"), nullptr);
    env.define("param", num(2), BindingKind::Mutable);
    ASSERT_TRUE(env.assign("g", num(10)).ok());
    env.push_scope();  // a block the callee leaves open
    // Whatever lies above the global scope is dropped, including the block left open, before the
    // caller's scopes return. The callee's write to "g" stays because the global scope never left.
    env.leave_call(std::move(saved));

    EXPECT_EQ(env.scope_count(), 2u);
    EXPECT_EQ(env.find("param"), nullptr);
    EXPECT_EQ(env.find("local"), stored) << "scopes are moved, not copied";
    EXPECT_EQ(int_of(env, "g"), 10);
}

// The global scope alone: what a block binds is neither found nor
// written there, and only a change of the global scope moves its epoch.
TEST(Environment, GlobalScopeAloneAndItsEpoch) {
    Environment env;
    env.define("g", num(1), BindingKind::Mutable);
    env.define("fixed", num(2), BindingKind::Const);
    // The pointer is used to see that lookups return the same binding and that a write changes it
    // in place. It is not read again after "fresh" is added to the scope.
    const Binding* global = env.find_global("g");
    uint64_t global_epoch = env.global_epoch();

    env.push_scope();
    env.define("g", num(5), BindingKind::LetImmutable);
    env.define("only_block", num(6), BindingKind::Mutable);
    // Opening a block and binding names moves the epoch of the whole structure, while the global
    // epoch stays as it was.
    uint64_t whole = env.structure_epoch();
    EXPECT_EQ(env.global_epoch(), global_epoch) << "a block's names leave the global scope as it was";
    EXPECT_NE(whole, global_epoch);
    EXPECT_EQ(env.find_global("g"), global);
    EXPECT_EQ(env.find_global("only_block"), nullptr);
    // The form that takes a precomputed hash also reports the depth of the match, and 0 is the
    // global scope, although the block has a "g" of its own.
    EXPECT_EQ(env.find_global("g", Scope::name_hash("g")).depth, 0u);

    ASSERT_TRUE(env.assign_global("g", num(10)).ok());
    EXPECT_EQ(global->value.as_int(), 10);
    EXPECT_EQ(int_of(env, "g"), 5) << "the block's binding is untouched";
    EXPECT_EQ(error_of(env.assign_global("fixed", num(3))), "Cannot reassign const binding: fixed");
    EXPECT_EQ(error_of(env.mutate_check_global("only_block")), "Undefined variable: only_block");
    EXPECT_TRUE(env.mutate_check_global("g").ok()) << "the global is mutable though the block's is not";
    EXPECT_EQ(env.global_epoch(), global_epoch) << "rebinding adds no name";

    // Unlike assign, which binds an unknown name in the innermost scope, this binds it in the
    // global scope although a block is open.
    ASSERT_TRUE(env.assign_global("fresh", num(7)).ok());
    EXPECT_NE(env.global_epoch(), global_epoch);
    // The two epochs are equal right after a global change, because that was the latest change to
    // the whole structure. The pop below then moves the structure epoch alone.
    EXPECT_EQ(env.structure_epoch(), env.global_epoch());
    global_epoch = env.global_epoch();
    env.pop_scope();
    EXPECT_EQ(int_of(env, "fresh"), 7) << "defined in the global scope, not the block";
    EXPECT_EQ(env.global_epoch(), global_epoch);
    EXPECT_NE(env.structure_epoch(), global_epoch);
}

// Watched, the unhidden epoch moves only when a block hides a global or a
// builtin, or scopes come in from elsewhere; a block's own names and its
// end leave it.
TEST(Environment, UnhiddenEpochMovesWhenABlockHidesAName) {
    Environment env;
    env.define("g", num(1), BindingKind::Mutable);
    // Watching starts after the global "g" exists, and the first epoch value is read only then.
    env.watch_hiding();
    uint64_t unhidden = env.unhidden_epoch();

    env.push_scope();
    env.define("own", num(2), BindingKind::Mutable);
    env.pop_scope();
    EXPECT_EQ(env.unhidden_epoch(), unhidden) << "a name only the block has hides nothing";

    // "len" is not defined in this environment, yet hiding it counts, because it names a builtin.
    // The epoch moves when the hiding binding is made and not again when its scope ends, so the
    // reference value is renewed inside the loop.
    for (const char* name : {"g", "len"}) {
        env.push_scope();
        env.define(name, num(3), BindingKind::Mutable);
        EXPECT_NE(env.unhidden_epoch(), unhidden) << name;
        unhidden = env.unhidden_epoch();
        env.pop_scope();
        EXPECT_EQ(env.unhidden_epoch(), unhidden) << "what a block hid was never found in the global scope";
    }

    std::vector<Scope> held(2);
    held[1].bind("g", num(4), BindingKind::Mutable);
    // The incoming scopes were filled outside the environment, so no define reported the hidden
    // "g". The epoch therefore has to move for the exchange as such.
    env.exchange_local_scopes(held);
    EXPECT_NE(env.unhidden_epoch(), unhidden) << "scopes that come in may hide anything";
    unhidden = env.unhidden_epoch();
    env.define("fresh", num(5), BindingKind::Mutable);
    EXPECT_EQ(env.unhidden_epoch(), unhidden) << "a block's own name, in the scopes that came in";
}

TEST(Environment, DetachAndSwapMoveWholeScopes) {
    Environment env;
    env.define("g", num(1), BindingKind::Mutable);
    env.push_scope();
    env.define("caller", num(2), BindingKind::Mutable);

    // A suspended computation's frame: a stand-in global plus its locals.
    Environment frame = env.new_child(false);
    frame.push_scope();
    frame.define("inner", num(3), BindingKind::Const);
    const Value* inner = frame.find("inner");

    // Exchanges scope 0 of the two environments and leaves their local scopes where they are. A
    // second swap with the same frame undoes it.
    env.swap_global_scope(frame);
    EXPECT_EQ(env.find("g"), nullptr);
    EXPECT_EQ(int_of(frame, "g"), 1);
    env.swap_global_scope(frame);

    // Takes out the local scopes and installs those of the argument. With an empty set passed in,
    // the frame is left with its global scope alone.
    Environment frame_locals = frame.detach_local_scopes(no_scopes());
    EXPECT_EQ(frame.scope_count(), 1u);
    // The frame's locals now sit above the real globals and the caller's are held aside. The same
    // address for "inner" shows that its scope was moved. Passing the held scopes back below
    // resumes the caller and returns the frame's locals for later use.
    Environment caller_locals = env.detach_local_scopes(std::move(frame_locals));
    EXPECT_EQ(env.find("caller"), nullptr);
    EXPECT_EQ(env.find("inner"), inner);
    EXPECT_EQ(env.scopes()[1].find("inner")->kind, BindingKind::Const);
    EXPECT_EQ(int_of(env, "g"), 1);

    Environment back = env.detach_local_scopes(std::move(caller_locals));
    EXPECT_EQ(back.find("inner"), inner);
    EXPECT_EQ(int_of(env, "caller"), 2);
    EXPECT_EQ(env.scope_count(), 2u);
}

TEST(Environment, TrackerRecordsWritesBelowItsLimit) {
    Environment env;
    // With a limit of 2, writes at depths 0 and 1 are recorded and those at depth 2 are not.
    env.tracker() = DeclarationTracker{2, {}};
    env.define("g", num(1), BindingKind::Mutable);  // depth 0
    env.push_scope();
    env.define("a", value_array({}), BindingKind::Mutable);  // depth 1
    env.push_scope();
    env.define("deep", num(0), BindingKind::Mutable);  // depth 2: beyond the limit
    ASSERT_TRUE(env.assign("g", num(2)).ok());        // again (0, g): kept once
    env.set("a", value_array({}));
    ASSERT_TRUE(env.binding_for_mutation("a").ok());
    ASSERT_TRUE(env.assign("missing", num(1)).ok());  // defined at depth 2
    using Pairs = std::vector<std::pair<size_t, std::string>>;
    // "deep" and "missing" are bound at depth 2 and leave no pair. The repeated writes to "g" and
    // "a" add none either, so the list keeps the order of the first writes.
    EXPECT_EQ(env.tracker()->pairs, (Pairs{{0, "g"}, {1, "a"}}));

    // Without a tracker there is nothing to record into, and the helper reports false.
    std::optional<DeclarationTracker> none;
    EXPECT_FALSE(binding_slot_insert(none, 0, "x"));
}

}  // namespace
}  // namespace zorv
