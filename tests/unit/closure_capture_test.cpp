#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "interpreter/environment.hpp"
#include "parser/lexer.hpp"
#include "parser/parser.hpp"

namespace zorv {
namespace {

// The one function declared by the source.
st::FuncDef parse_func(std::string_view source) {
    LexResult lexed = tokenize(source, std::nullopt);
    EXPECT_TRUE(lexed.errors.empty()) << source;
    ParserState p = ParserState::make(std::move(lexed.tokens));
    ParsedProgram program = parse_program(p);
    EXPECT_TRUE(program.errors.empty()) << source;
    if (program.statements.empty() || !program.statements[0].is<st::FuncDef>()) {
        ADD_FAILURE() << "no function in: " << source;
        return st::FuncDef{};
    }
    return program.statements[0].as<st::FuncDef>();
}

std::vector<std::string> outer_references(std::string_view source, const std::set<std::string>& enclosing) {
    st::FuncDef f = parse_func(source);
    EnclosingNameTest test = [&](std::string_view n) { return enclosing.contains(std::string(n)); };
    return collect_outer_references(f.params, f.body, f.name, test);
}

TEST(CollectOuterReferences, ResolvesLikeACompiler) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* source;
        Names expected;
    };
    const std::set<std::string> enclosing = {"a", "b", "c", "f", "g", "k", "x", "y", "xs", "p", "q",
                                             "o", "v", "w", "i", "m", "n", "e", "print", "h"};
    const Case cases[] = {
        // Parameters and the own name are locals; order of first use, once each.
        {"func f(a) { return a + f(b) + c + b }", {"b", "c"}},
        // A declaration is local from its declaration on, not before.
        {"func t() { print(x); let x = 1; x }", {"print", "x"}},
        {"func t() { let x = x + 1; return x }", {"x"}},
        // Block locals end with their block.
        {"func t() { if true { let y = 1; y } else { mut k = 2 } return y + k }", {"y", "k"}},
        // Loop variables, except variables and destructured names.
        {"func t() { for i in xs { i } try { e } except e { e } }", {"xs", "e"}},
        {"func t() { let [a, _, ...b] = p; let {c, ...m} = q; return a + b + c + m }", {"p", "q"}},
        {"func t() { const k = 1; return k }", {}},
        // Assignment targets: a plain name is a reference; object and index are read.
        {"func t() { x = 1; o.field = v; a[i] = w }", {"x", "v", "o", "w", "a", "i"}},
        // Nested functions contribute the names they use but do not declare.
        {"func t() { let k = 1; let g = func(m) { return m + k + n }; return g }", {"n"}},
        {"func t() { func h(a) { return h(a) + b } return h }", {"b"}},
        {"func t() { let q = func() { func g() { return c } return g() } }", {"c"}},
        // Names that no enclosing scope binds are not references.
        {"func t() { unknown(); return zzz }", {}},
        {"func t() { }", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outer_references(c.source, enclosing), c.expected) << c.source;
    }
}

TEST(CollectOuterReferences, ManyLocalsInNestedBlocks) {
    // Past a few dozen locals the lookup switches to counting names; block
    // ends must still forget exactly their own declarations.
    std::string source = "func t() { let a = 0; if true {";
    for (int i = 0; i < 100; ++i) source += " let v" + std::to_string(i) + " = a; let b = 1;";
    source += " b; v7 } return b + a + v7 + v99 }";
    std::set<std::string> enclosing = {"a", "b", "v7", "v99"};
    EXPECT_EQ(outer_references(source, enclosing), (std::vector<std::string>{"b", "v7", "v99"}));
}

Value num(int64_t v) { return Value::from_int(v); }

// A function value of the declaration in the source, with no closure.
Value top_level_function(std::string_view source) {
    st::FuncDef f = parse_func(source);
    return value_function(ValueTag::Function, f.params, FunctionBodyHandle::create_named(f.name, std::move(f.body)),
                          Ref<ClosureCell>());
}

// Names per scope of a captured environment, each sorted.
std::vector<std::vector<std::string>> names_by_scope(const Environment& env) {
    std::vector<std::vector<std::string>> out;
    for (const Scope& scope : env.scopes()) {
        std::set<std::string> names;
        for (const auto& entry : scope) names.insert(entry.key);
        out.emplace_back(names.begin(), names.end());
    }
    return out;
}

Environment capture_of(const Environment& env, std::string_view source, bool named = true) {
    st::FuncDef f = parse_func(source);
    return capture_closure(env, f.params, f.body, named ? std::optional<std::string>(f.name) : std::nullopt);
}

using ScopeNames = std::vector<std::vector<std::string>>;

TEST(CaptureClosure, TakesNearestBindingsAtTheirIndex) {
    Environment env;
    env.define("x", num(1), BindingKind::Mutable);
    env.define("g", num(2), BindingKind::Const);
    env.define("unused", num(3), BindingKind::Mutable);
    env.push_scope();
    env.define("x", num(10), BindingKind::LetImmutable);
    env.push_scope();
    env.define("self_named", num(4), BindingKind::Mutable);
    env.define("a", num(5), BindingKind::Mutable);

    Environment captured = capture_of(env, "func self_named(a) { return x + g + a + self_named() }");
    EXPECT_EQ(names_by_scope(captured), (ScopeNames{{"g"}, {"x"}, {}}));
    EXPECT_TRUE(captured.same_runtime(env));
    EXPECT_FALSE(captured.tracker().has_value());
    EXPECT_EQ(captured.scopes()[1].find("x")->kind, BindingKind::LetImmutable);
    EXPECT_EQ(captured.scopes()[0].find("g")->kind, BindingKind::Const);

    // The captured bindings are copies: later changes at the site are not seen.
    env.set("g", num(20));
    env.set("x", num(99));
    EXPECT_EQ(captured.find("x")->as_int(), 10);
    EXPECT_EQ(captured.find("g")->as_int(), 2);

    // An expression has no own name to exclude.
    Environment anonymous = capture_of(env, "func self_named() { return self_named }", false);
    EXPECT_EQ(names_by_scope(anonymous), (ScopeNames{{}, {}, {"self_named"}}));

    Environment empty = capture_of(env, "func e() { }");
    EXPECT_EQ(names_by_scope(empty), (ScopeNames{{}, {}, {}}));
}

TEST(CaptureClosure, FollowsTopLevelFunctionsIntoGlobals) {
    Environment env;
    env.define("f", top_level_function("func f(n) { return g(n) + base }"), BindingKind::Mutable);
    env.define("g", top_level_function("func g(n) { return f(n) + n }"), BindingKind::Mutable);
    env.define("base", num(1), BindingKind::Mutable);
    env.define("self_rec", top_level_function("func self_rec() { return self_rec() }"), BindingKind::Mutable);
    env.define("alias", env.get("self_rec").value(), BindingKind::Mutable);
    env.define("other", num(2), BindingKind::Mutable);
    env.push_scope();
    env.define("base", num(100), BindingKind::Mutable);

    // f and g call each other: each is taken once and the walk ends. f's
    // `base` is the global one, not the local that shadows it at the site.
    EXPECT_EQ(names_by_scope(capture_of(env, "func t() { return f(1) }")), (ScopeNames{{"base", "f", "g"}, {}}));
    // A top-level function's own name is a global it needs.
    EXPECT_EQ(names_by_scope(capture_of(env, "func t() { return alias }")), (ScopeNames{{"alias", "self_rec"}, {}}));
}

TEST(CaptureClosure, FollowsCapturedValues) {
    Environment env;
    env.define("helper", top_level_function("func helper() { return dep }"), BindingKind::Mutable);
    env.define("dep", num(1), BindingKind::Mutable);
    env.define("other", top_level_function("func other() { return dep2 }"), BindingKind::Mutable);
    env.define("dep2", num(2), BindingKind::Mutable);
    // A function that already has a closure is not followed.
    auto cell = Ref<EnvironmentCell>::make(Environment());
    st::FuncDef closed = parse_func("func closed() { return dep2 }");
    env.define("closed", value_function(ValueTag::Function, {}, FunctionBodyHandle::create(closed.body), cell),
               BindingKind::Mutable);
    env.push_scope();

    DictMap fields;
    dict_insert(fields, "run", env.get("helper").value());
    struct Holder {
        const char* name;
        Value value;
    };
    const Holder holders[] = {
        {"in_array", value_array({num(0), env.get("helper").value()})},
        {"in_dict", Value::new_dict([&] {
             DictMap m;
             dict_insert(m, "k", env.get("helper").value());
             return m;
         }())},
        {"in_struct", value_struct("S", fields)},
        {"in_option", value_some(value_ok(env.get("helper").value()))},
        {"in_queue", value_queue({env.get("helper").value()})},
    };
    for (const Holder& h : holders) {
        env.define(h.name, h.value, BindingKind::Mutable);
        Environment captured = capture_of(env, std::string("func t() { return ") + h.name + " }");
        EXPECT_EQ(names_by_scope(captured), (ScopeNames{{"dep"}, {h.name}})) << h.name;
    }
    EXPECT_EQ(names_by_scope(capture_of(env, "func t() { return closed }")), (ScopeNames{{"closed"}, {}}));
}

TEST(CaptureClosure, SharedPayloadsAreWalkedOnce) {
    // Each level holds the level below twice: walking it as a tree would
    // take 2^60 steps.
    Value level = value_array({top_level_function("func leaf() { return dep }")});
    for (int i = 0; i < 60; ++i) {
        DictMap fields;
        dict_insert(fields, "left", level);
        dict_insert(fields, "right", level);
        level = value_struct("Node", std::move(fields));
    }
    Environment env;
    env.define("dep", num(1), BindingKind::Mutable);
    env.define("tree", level, BindingKind::Mutable);
    EXPECT_EQ(names_by_scope(capture_of(env, "func t() { return tree }")), (ScopeNames{{"dep", "tree"}}));
}

}  // namespace
}  // namespace zorv
