/*
 * Checks which names the free-name walkers collect from hand-built syntax trees, without running
 * the parser. Small builders make the nodes, and a walker fills an empty set whose sorted contents
 * are compared with a table row. Each sub-expression gets its own name, so a child that is skipped
 * shows up as a missing entry. The walkers gather uses and do not subtract what a function or loop
 * binds: a parameter is reported when its body uses it, while a name that is merely bound is not.
 */
#include "parser/free_names.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zorv {
namespace {

Expr id(std::string name) { return ex::Identifier{std::move(name)}; }
Expr num(int64_t v) { return ex::Int{v}; }
// Makes a pattern that binds a single name; the tables use it to show that the bound name itself
// is not collected.
Pattern bind(std::string name) { return Pattern{Pattern::Kind::Identifier, std::move(name), {}, {}, {}}; }

std::vector<Expr> exprs(std::initializer_list<const char*> names) {
    std::vector<Expr> out;
    for (const char* n : names) out.push_back(id(n));
    return out;
}

// Makes a body with one expression statement per name, so finding those names in a result proves
// that the body was walked.
StmtList uses(std::initializer_list<const char*> names) {
    StmtList out;
    for (const char* n : names) out.push_back(st::ExprStmt{id(n)});
    return out;
}

// Sorting makes the comparison independent of the set's iteration order, so the expected lists
// must be written in alphabetical order.
std::vector<std::string> sorted(const NameSet& names) {
    std::vector<std::string> out(names.begin(), names.end());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> names_of(const Stmt& stmt) {
    NameSet names;
    walk_stmt_free_names(stmt, names);
    return sorted(names);
}

std::vector<std::string> names_of(const Expr& expr) {
    NameSet names;
    walk_expr_free_names(expr, names);
    return sorted(names);
}

using Names = std::vector<std::string>;

TEST(FreeNames, Expressions) {
    std::vector<InterpolationPart> parts;
    parts.push_back({std::string("text")});
    parts.push_back({Box<Expr>(id("shown"))});
    std::vector<ArrayElement> elements;
    elements.push_back({false, id("one")});
    elements.push_back({true, id("spread")});
    std::vector<DictEntry> entries;
    entries.push_back({false, id("key"), Box<Expr>(id("val"))});
    // A spread entry has no value; the merged expression sits in the key's place and must be
    // walked all the same.
    entries.push_back({true, id("merged"), std::nullopt});
    std::vector<std::pair<std::string, Expr>> fields;
    fields.emplace_back("field", id("fv"));

    ex::Function outer;
    outer.params = {"p"};
    outer.param_types = {std::nullopt};
    // A function inside a function: "deep" has to surface in the outer result, so the walk must
    // enter nested bodies.
    ex::Function nested;
    nested.body = uses({"deep"});
    outer.body.push_back(st::Let{bind("local"), id("p"), false, {}});
    outer.body.push_back(st::ExprStmt{nested});

    // Names that are only labels are absent from the expected lists: the field "field", the method
    // "push", the struct "Point" and the tag names. The nested wrapper row reaches "w" only if all
    // five layers are passed through.
    const std::pair<Expr, Names> cases[] = {
        {num(1), {}},
        {ex::None{}, {}},
        {ex::InterpolatedString{parts}, {"shown"}},
        // The parameter is used, so it is collected; the bound name is not.
        {outer, {"deep", "p"}},
        {ex::UnaryOp{"!", id("u")}, {"u"}},
        {ex::BinaryOp{id("l"), "+", id("r")}, {"l", "r"}},
        {ex::Call{id("f"), exprs({"a", "b"})}, {"a", "b", "f"}},
        {ex::Tag{"Shape::Circle", exprs({"radius"})}, {"radius"}},
        {ex::Tag{"throw", exprs({"err"})}, {"err"}},
        {ex::StructInstance{"Point", fields}, {"fv"}},
        {ex::FieldAccess{id("obj"), "field"}, {"obj"}},
        {ex::ArrayLiteral{elements}, {"one", "spread"}},
        {ex::DictLiteral{entries}, {"key", "merged", "val"}},
        {ex::IndexAccess{id("arr"), id("i")}, {"arr", "i"}},
        {ex::Spread{id("s")}, {"s"}},
        {ex::Some{Expr(ex::Ok{Expr(ex::Err{Expr(ex::Try{Expr(ex::Await{id("w")})})})})}, {"w"}},
        {ex::Yield{}, {}},
        {ex::Yield{Box<Expr>(id("y"))}, {"y"}},
        {ex::MethodCall{id("recv"), "push", exprs({"arg"})}, {"arg", "recv"}},
    };
    for (const auto& [expr, expected] : cases) EXPECT_EQ(names_of(expr), expected);
}

TEST(FreeNames, Statements) {
    // "bound" occurs only in the case's pattern text and is not expected, while the case body and
    // the fallback both are.
    st::Match match{id("m"), {}, uses({"fallback"})};
    match.cases.emplace_back("Some(bound)", uses({"in_case"}));

    st::StructDef shape{"Shape", {{"w", std::nullopt}}, {}};
    st::FuncDef method;
    method.name = "area";
    // A struct definition yields nothing, so this name must stay out of the result, unlike the
    // body of the free-standing function below.
    method.body = uses({"hidden"});
    shape.methods.push_back(method);

    st::FuncDef def;
    def.name = "f";
    def.params = {"arg"};
    def.param_types = {std::nullopt};
    def.body = uses({"arg", "g"});

    // Assigning to a plain name does not use it, so x is missing there, but a field or index
    // target has to read its object first and reports it. "item" and "err" appear because their
    // bodies use them, not because the loop or handler binds them.
    const std::pair<Stmt, Names> cases[] = {
        {st::Let{bind("x"), id("v"), false, {}}, {"v"}},
        {st::Const{"K", id("c"), {}}, {"c"}},
        {st::Assign{id("x"), num(1)}, {}},
        {st::Assign{ex::FieldAccess{id("x"), "f"}, id("y")}, {"x", "y"}},
        {st::Assign{ex::IndexAccess{id("a"), id("i")}, id("v")}, {"a", "i", "v"}},
        {def, {"arg", "g"}},
        {match, {"fallback", "in_case", "m"}},
        {st::Return{}, {}},
        {st::Return{id("r")}, {"r"}},
        {st::If{id("c"), uses({"t"}), uses({"e"})}, {"c", "e", "t"}},
        {st::Loop{id("cond"), uses({"b"})}, {"b", "cond"}},
        {st::For{"item", id("items"), uses({"item"})}, {"item", "items"}},
        {st::While{id("w"), uses({"b"})}, {"b", "w"}},
        {st::TryExcept{uses({"t"}), "err", uses({"err"})}, {"err", "t"}},
        {st::Block{uses({"b"})}, {"b"}},
        {st::Export{Stmt(st::Const{"K", id("c"), {}})}, {"c"}},
        {st::Spawn{uses({"s"})}, {"s"}},
        {st::Test{"t", uses({"a"})}, {"a"}},
        {st::TestSetup{uses({"a"})}, {"a"}},
        {st::TestTeardown{uses({"a"})}, {"a"}},
        {st::TestGroup{"g", uses({"a"})}, {"a"}},
        {shape, {}},
        {st::EnumDef{"E", {"A"}}, {}},
        {st::Import{"mod", std::nullopt}, {}},
        {st::Break{}, {}},
        {st::Continue{}, {}},
    };
    for (const auto& [stmt, expected] : cases) EXPECT_EQ(names_of(stmt), expected);
}

// Callers may pass a set that already holds names, and walk several statements into it: "given"
// must survive, and the second walk must change nothing.
TEST(FreeNames, OnlyInsertsAndRepeatsAreHarmless) {
    Stmt stmt = st::ExprStmt{ex::BinaryOp{id("a"), "+", id("b")}};
    NameSet names{"given"};
    walk_stmt_free_names(stmt, names);
    walk_stmt_free_names(stmt, names);
    EXPECT_EQ(sorted(names), (Names{"a", "b", "given"}));
}

}  // namespace
}  // namespace zorv
