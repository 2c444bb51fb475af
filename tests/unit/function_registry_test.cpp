/*
 * Exercises counted handles to function bodies: creating a body draws a new id, cloning a handle
 * raises that id's count, and destroying a handle lowers it. Ids are saved before the handles go,
 * because the count is looked up by id even when no handle is left.
 */
#include "interpreter/function_registry.hpp"

#include <gtest/gtest.h>

namespace zorv {
namespace {

StmtList one_statement() {
    StmtList body;
    body.push_back(Stmt(st::Break{}));
    return body;
}

TEST(FunctionRegistry, IdentifiersCountUpByOne) {
    FunctionBodyHandle a = FunctionBodyHandle::create({});
    FunctionBodyHandle b = FunctionBodyHandle::create_named("f", {});
    EXPECT_GT(a.id(), 0u);
    // Only the difference is checked, so earlier creations in the same process do not matter.
    EXPECT_EQ(b.id(), a.id() + 1);
    EXPECT_FALSE(a.name());
    EXPECT_EQ(b.name(), "f");
}

TEST(FunctionRegistry, CountsFollowClonesAndDrops) {
    std::optional<FunctionBodyHandle> h = FunctionBodyHandle::create(one_statement());
    uint64_t id = h->id();
    std::optional<FunctionBodyHandle> c1 = h->clone();
    std::optional<FunctionBodyHandle> c2 = h->clone();
    EXPECT_EQ(function_body_handle_count(id), 3u);
    // One creation and two clones make 3; destroying the first handle leaves 2, and the clones
    // keep the entry.
    h.reset();
    EXPECT_EQ(function_body_handle_count(id), 2u);
    EXPECT_EQ(c1->name(), std::nullopt);

    // A fetched body outlives every handle.
    SharedFunctionBody body = c2->get();
    c1.reset();
    c2.reset();
    EXPECT_EQ(function_body_handle_count(id), 0u);
    EXPECT_EQ(body->statements.size(), 1u);
}

TEST(FunctionRegistry, GoneEntryGivesAnEmptyBody) {
    FunctionBodyHandle h = FunctionBodyHandle::create(one_statement());
    FunctionBodyHandle moved = std::move(h);
    EXPECT_EQ(moved.get()->statements.size(), 1u);
    EXPECT_TRUE(h.get()->statements.empty());  // NOLINT: the moved-from handle refers to nothing
}

// Blocks nested 100,000 deep, with an export and an if on the way down.
TEST(FunctionRegistry, ReleasesDeeplyNestedBodiesWithoutRecursion) {
    StmtList body = one_statement();
    for (int i = 0; i < 100000; ++i) {
        StmtList outer;
        // The three forms put the inner list behind an If body, a boxed Export statement and a
        // plain Block, so release has to unwind each kind.
        if (i % 3 == 0) {
            outer.push_back(Stmt(st::If{Expr(ex::Bool{true}), std::move(body), std::nullopt}));
        } else if (i % 3 == 1) {
            outer.push_back(Stmt(st::Export{Box<Stmt>(Stmt(st::Block{std::move(body)}))}));
        } else {
            outer.push_back(Stmt(st::Block{std::move(body)}));
        }
        body = std::move(outer);
    }
    FunctionBodyHandle h = FunctionBodyHandle::create(std::move(body));
    uint64_t id = h.id();
    { FunctionBodyHandle gone = std::move(h); }
    // Getting here is the main check, as one stack frame per level could exhaust the stack.
    EXPECT_EQ(function_body_handle_count(id), 0u);
}

}  // namespace
}  // namespace zorv
