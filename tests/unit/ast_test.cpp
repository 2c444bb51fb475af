/*
 * Pins down the exact text that the syntax tree's debug writers give for expressions, statements
 * and types, then checks copying and comparing of trees. Small builders make the leaf nodes, and
 * the compact helpers render a tree on one line so that it can be compared with a literal string.
 * The pretty form has tests of its own, because it differs in line breaks, indentation and
 * trailing commas. The copy tests reuse the same rendering as a fingerprint: a tree that was not
 * touched must print the same text as before.
 */
#include "parser/ast.hpp"

#include <gtest/gtest.h>

#include "support/debug_form.hpp"

namespace zorv {
namespace {

// The node types convert to Expr on return, so the tables below can nest these calls wherever a
// child expression is expected.
Expr id(std::string name) { return ex::Identifier{std::move(name)}; }
Expr num(int64_t v) { return ex::Int{v}; }
Type ty(Type::Kind kind) { return Type::simple(kind); }

// Passing false to DebugWriter picks the one-line form. The writer is made afresh for each call
// and take() hands over its text, so nothing carries over from one table row to the next.
std::string compact(const Expr& e) {
    DebugWriter w(false);
    write_expr_debug(w, e);
    return w.take();
}

std::string compact(const Stmt& s) {
    DebugWriter w(false);
    write_stmt_debug(w, s);
    return w.take();
}

std::string compact(const Type& t) {
    DebugWriter w(false);
    write_type_debug(w, t);
    return w.take();
}

// An empty list stays "[]" even in the pretty form, with no line break inside. A single element is
// enough to open the list over several lines, indent by four spaces and put a comma after the last
// element.
TEST(AstDebug, EmptyProgramAndSingleBreak) {
    EXPECT_EQ(program_debug_compact({}), "[]");
    EXPECT_EQ(program_debug_pretty({}), "[]");
    StmtList one;
    one.push_back(st::Break{});
    EXPECT_EQ(program_debug_compact(one), "[Break]");
    EXPECT_EQ(program_debug_pretty(one), "[\n    Break,\n]");
}

TEST(AstDebug, ExpressionForms) {
    std::vector<InterpolationPart> parts;
    // A part holds either literal text or a boxed expression, and the type of the argument picks
    // which. The two print as Text(...) and Expr(...).
    parts.push_back({std::string("n = ")});
    parts.push_back({Box<Expr>(id("n"))});
    std::vector<ArrayElement> elements;
    // The leading flag marks a spread: false prints Single(...), true prints Spread(...).
    elements.push_back({false, num(1)});
    elements.push_back({true, id("xs")});
    std::vector<DictEntry> entries;
    // A plain entry fills both the key and the boxed value and prints as Pair(key, value). A
    // spread entry keeps its expression in the key slot, leaves the value empty and prints as
    // Spread(...).
    entries.push_back({false, Expr(ex::String{"k"}), Box<Expr>(num(2))});
    entries.push_back({true, id("d"), std::nullopt});
    std::vector<std::pair<std::string, Expr>> fields;
    fields.emplace_back("x", num(1));
    std::vector<Expr> tag_args;
    tag_args.push_back(id("v"));
    std::vector<Expr> call_args;
    call_args.push_back(num(1));

    ex::Function fn;
    // params and param_types run in parallel, so they need the same length. Here b has no
    // annotation, which shows as None in second place.
    fn.params = {"a", "b"};
    fn.param_types = {ty(Type::Kind::Int), std::nullopt};
    fn.return_type = Type::option(ty(Type::Kind::String));
    fn.body.push_back(st::Return{id("a")});
    // Only one of the two flags is set, so a writer that swapped is_generator and is_async would
    // fail the row.
    fn.is_async = true;

    // Each row pairs a tree with its full text. Strings are quoted and escaped again, so a newline
    // in the value prints as a backslash and an n, and the float 2.0 keeps its decimal part, which
    // tells it apart from an integer. Optional children print as None or Some(...), as the two
    // Yield rows show.
    const std::pair<Expr, std::string> cases[] = {
        {id("x"), "Identifier(\"x\")"},
        {num(-7), "Int(-7)"},
        {ex::Float{2.0}, "Float(2.0)"},
        {ex::String{"a\n\"b\""}, "String(\"a\\n\\\"b\\\"\")"},
        {ex::InterpolatedString{parts}, "InterpolatedString([Text(\"n = \"), Expr(Identifier(\"n\"))])"},
        {ex::Bool{true}, "Bool(true)"},
        {fn,
         "Function { params: [\"a\", \"b\"], param_types: [Some(Int), None], "
         "return_type: Some(Option { inner_type: String }), body: [Return(Some(Identifier(\"a\")))], "
         "is_generator: false, is_async: true }"},
        {ex::UnaryOp{"-", num(1)}, "UnaryOp { op: \"-\", operand: Int(1) }"},
        {ex::BinaryOp{id("a"), "+", num(2)},
         "BinaryOp { left: Identifier(\"a\"), op: \"+\", right: Int(2) }"},
        {ex::Call{id("f"), call_args}, "Call { function: Identifier(\"f\"), args: [Int(1)] }"},
        {ex::Tag{"Color::Red", tag_args}, "Tag(\"Color::Red\", [Identifier(\"v\")])"},
        {ex::Tag{"Color::Red", {}}, "Tag(\"Color::Red\", [])"},
        {ex::StructInstance{"P", fields}, "StructInstance { name: \"P\", fields: [(\"x\", Int(1))] }"},
        {ex::FieldAccess{id("p"), "x"}, "FieldAccess { object: Identifier(\"p\"), field: \"x\" }"},
        {ex::ArrayLiteral{elements}, "ArrayLiteral([Single(Int(1)), Spread(Identifier(\"xs\"))])"},
        {ex::ArrayLiteral{}, "ArrayLiteral([])"},
        {ex::DictLiteral{entries}, "DictLiteral([Pair(String(\"k\"), Int(2)), Spread(Identifier(\"d\"))])"},
        {ex::IndexAccess{id("a"), num(0)}, "IndexAccess { object: Identifier(\"a\"), index: Int(0) }"},
        {ex::Spread{id("s")}, "Spread(Identifier(\"s\"))"},
        {ex::Ok{num(1)}, "Ok(Int(1))"},
        {ex::Err{num(1)}, "Err(Int(1))"},
        {ex::Some{num(1)}, "Some(Int(1))"},
        {ex::None{}, "None"},
        {ex::Try{id("r")}, "Try(Identifier(\"r\"))"},
        {ex::Yield{}, "Yield(None)"},
        {ex::Yield{Box<Expr>(num(3))}, "Yield(Some(Int(3)))"},
        {ex::Await{id("p")}, "Await(Identifier(\"p\"))"},
        {ex::MethodCall{id("s"), "len", {}}, "MethodCall { object: Identifier(\"s\"), method: \"len\", args: [] }"},
    };
    for (const auto& [expr, expected] : cases) EXPECT_EQ(compact(expr), expected);
}

TEST(AstDebug, StatementForms) {
    // The slots of a Pattern are kind, name, elements, keys and rest, and the kind decides which
    // of them are printed. An identifier prints its name alone, an array prints elements and rest,
    // a dict prints keys and rest. A default-built Pattern prints as Ignore.
    Pattern name_pattern{Pattern::Kind::Identifier, "x", {}, {}, {}};
    Pattern array_pattern{Pattern::Kind::Array, "", {name_pattern, Pattern{}}, {}, "rest"};
    Pattern dict_pattern{Pattern::Kind::Dict, "", {}, {"a", "b"}, std::nullopt};

    // The flags are the reverse of those in the function expression above: generator, not async.
    // The field order differs too, since a FuncDef prints is_async before return_type and
    // is_generator after the body, so the two forms can't share one expected layout.
    st::FuncDef def;
    def.name = "f";
    def.params = {"a"};
    def.param_types = {std::nullopt};
    def.return_type = ty(Type::Kind::Int);
    def.body.push_back(st::ExprStmt{id("a")});
    def.is_generator = true;

    st::Match match{id("c"), {}, std::nullopt};
    // The case pattern is held as plain text, not as a Pattern, and is therefore printed as a
    // quoted string.
    match.cases.emplace_back("Color::Red(v)", StmtList{});
    match.cases.back().second.push_back(st::Break{});
    // An empty default list is not the same as no default: this one prints Some([]), while the
    // nullopt above prints None.
    st::Match match_default{id("c"), {}, StmtList{}};

    st::If chain{id("a"), {}, StmtList{}};
    // An else-if is an If standing alone in the else list of another If. The outer else_branch
    // must start as an empty list rather than nullopt, or there would be nothing to push into.
    chain.else_branch->push_back(st::If{id("b"), {}, std::nullopt});

    // A field is a name with an optional type, so y, which has none, prints as None beside the
    // Some(Float) of x.
    st::StructDef point{"Point", {{"x", ty(Type::Kind::Float)}, {"y", std::nullopt}}, {}};
    st::Block block;
    block.body.push_back(st::Continue{});

    // Bodies are mostly left empty so that a row shows the node's own fields. Loop and While are
    // separate nodes: the condition of a Loop is optional and wrapped in Some or None, while that
    // of a While prints bare. Import makes a similar split between no symbol list, None, and a
    // given one, Some([...]).
    const std::pair<Stmt, std::string> cases[] = {
        {st::Let{name_pattern, num(1), true, ty(Type::Kind::Int)},
         "Let { pattern: Identifier(\"x\"), value: Int(1), mutable: true, type_annotation: Some(Int) }"},
        {st::Let{array_pattern, id("xs"), false, std::nullopt},
         "Let { pattern: Array { elements: [Identifier(\"x\"), Ignore], rest: Some(\"rest\") }, "
         "value: Identifier(\"xs\"), mutable: false, type_annotation: None }"},
        {st::Let{dict_pattern, id("d"), false, std::nullopt},
         "Let { pattern: Dict { keys: [\"a\", \"b\"], rest: None }, value: Identifier(\"d\"), "
         "mutable: false, type_annotation: None }"},
        {st::Const{"K", num(1), std::nullopt}, "Const { name: \"K\", value: Int(1), type_annotation: None }"},
        {st::Assign{id("x"), num(2)}, "Assign { target: Identifier(\"x\"), value: Int(2) }"},
        {def,
         "FuncDef { name: \"f\", params: [\"a\"], param_types: [None], is_async: false, "
         "return_type: Some(Int), body: [ExprStmt(Identifier(\"a\"))], is_generator: true }"},
        {st::EnumDef{"Color", {"Red", "Green"}}, "EnumDef { name: \"Color\", variants: [\"Red\", \"Green\"] }"},
        {match, "Match { value: Identifier(\"c\"), cases: [(\"Color::Red(v)\", [Break])], default: None }"},
        {match_default, "Match { value: Identifier(\"c\"), cases: [], default: Some([]) }"},
        {st::Return{}, "Return(None)"},
        {chain,
         "If { condition: Identifier(\"a\"), then_branch: [], else_branch: Some([If { condition: "
         "Identifier(\"b\"), then_branch: [], else_branch: None }]) }"},
        {st::Loop{std::nullopt, {}}, "Loop { condition: None, body: [] }"},
        {st::Loop{id("go"), {}}, "Loop { condition: Some(Identifier(\"go\")), body: [] }"},
        {st::For{"i", id("xs"), {}}, "For { var: \"i\", iterable: Identifier(\"xs\"), body: [] }"},
        {st::While{ex::Bool{false}, {}}, "While { condition: Bool(false), body: [] }"},
        {st::Continue{}, "Continue"},
        {st::TryExcept{{}, "e", {}}, "TryExcept { try_block: [], except_var: \"e\", except_block: [] }"},
        {block, "Block([Continue])"},
        {st::Import{"math", std::nullopt}, "Import { module: \"math\", symbols: None }"},
        {st::Import{"a.b", std::vector<std::string>{"c"}}, "Import { module: \"a.b\", symbols: Some([\"c\"]) }"},
        {st::Export{Stmt(st::Const{"K", num(1), std::nullopt})},
         "Export { stmt: Const { name: \"K\", value: Int(1), type_annotation: None } }"},
        {point, "StructDef { name: \"Point\", fields: [(\"x\", Some(Float)), (\"y\", None)], methods: [] }"},
        {st::Spawn{}, "Spawn { body: [] }"},
        {st::Test{"adds", {}}, "Test { name: \"adds\", body: [] }"},
        {st::TestSetup{}, "TestSetup { body: [] }"},
        {st::TestTeardown{}, "TestTeardown { body: [] }"},
        {st::TestGroup{"g", {}}, "TestGroup { name: \"g\", tests: [] }"},
    };
    for (const auto& [stmt, expected] : cases) EXPECT_EQ(compact(stmt), expected);
}

// One tree deep enough to mix the layouts. Each level adds four spaces and each child ends in a
// comma. A node with a payload opens over several lines even for a single number, as Int(1) does,
// while a bare name such as the type Int or None stays on its line.
TEST(AstDebug, PrettyNesting) {
    StmtList program;
    program.push_back(st::Let{Pattern{Pattern::Kind::Identifier, "x", {}, {}, {}},
                              ex::Some{Expr(ex::BinaryOp{num(1), "+", num(2)})}, false,
                              Type::result(ty(Type::Kind::Int), ty(Type::Kind::String))});
    program.push_back(st::Return{});
    EXPECT_EQ(program_debug_pretty(program),
              "[\n"
              "    Let {\n"
              "        pattern: Identifier(\n"
              "            \"x\",\n"
              "        ),\n"
              "        value: Some(\n"
              "            BinaryOp {\n"
              "                left: Int(\n"
              "                    1,\n"
              "                ),\n"
              "                op: \"+\",\n"
              "                right: Int(\n"
              "                    2,\n"
              "                ),\n"
              "            },\n"
              "        ),\n"
              "        mutable: false,\n"
              "        type_annotation: Some(\n"
              "            Result {\n"
              "                ok_type: Int,\n"
              "                err_type: String,\n"
              "            },\n"
              "        ),\n"
              "    },\n"
              "    Return(\n"
              "        None,\n"
              "    ),\n"
              "]");
}

TEST(StaticType, DebugAndDisplay) {
    using K = Type::Kind;
    // Child types share one list whose meaning depends on the kind. An array has its element, a
    // dict has key then value, and a function has its parameters followed by the return type, so
    // Int, Float, Bool reads as func(Int, Float) -> Bool.
    Type array{K::Array, {}, {ty(K::Int)}};
    Type dict{K::Dict, {}, {ty(K::String), ty(K::Int)}};
    Type func{K::Function, {}, {ty(K::Int), ty(K::Float), ty(K::Bool)}};
    // The last child is the return type, so a single child means a function without parameters.
    Type nullary{K::Function, {}, {ty(K::Any)}};
    Type inner_union{K::Union, {}, {ty(K::String), ty(K::Bool)}};
    // The debug text keeps the inner union as a nested Union([...]), but the display text joins
    // the members to Int | String | Bool without brackets.
    Type nested_union{K::Union, {}, {ty(K::Int), inner_union}};
    struct Case {
        Type type;
        const char* debug;
        const char* display;
    };
    // The debug text names the kind and its parts, while the display text is the short form.
    // Struct and Enum display only their name, so they can be told apart only in the debug text.
    const Case cases[] = {
        {ty(K::Int), "Int", "Int"},
        {ty(K::Any), "Any", "Any"},
        {array, "Array(Int)", "Array<Int>"},
        {dict, "Dict { key: String, value: Int }", "Dict<String, Int>"},
        {func, "Function { params: [Int, Float], return_type: Bool }", "func(Int, Float) -> Bool"},
        {nullary, "Function { params: [], return_type: Any }", "func() -> Any"},
        {Type{K::Struct, "Point", {}}, "Struct(\"Point\")", "Point"},
        {Type{K::Promise, {}, {ty(K::Int)}}, "Promise(Int)", "Promise<Int>"},
        {Type{K::Module, "net.http", {}}, "Module(\"net.http\")", "module net.http"},
        {Type{K::Enum, "Color", {}}, "Enum(\"Color\")", "Color"},
        {nested_union, "Union([Int, Union([String, Bool])])", "Int | String | Bool"},
        {Type::result(ty(K::Int), ty(K::String)), "Result { ok_type: Int, err_type: String }",
         "Result<Int, String>"},
        {Type::option(array), "Option { inner_type: Array(Int) }", "Option<Array<Int>>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compact(c.type), c.debug);
        EXPECT_EQ(type_display(c.type), c.display);
    }
}

// A function whose body nests another function, with every owned kind of
// child, so a copy must reallocate all the way down.
Expr nested_function() {
    ex::Function inner;
    inner.params = {"y"};
    inner.param_types = {std::nullopt};
    // The x here is the parameter of the outer function, y that of the inner one.
    inner.body.push_back(st::Return{ex::BinaryOp{id("x"), "+", id("y")}});
    ex::Function outer;
    outer.params = {"x"};
    outer.param_types = {Type::option(ty(Type::Kind::Int))};
    // The copy test reaches into this tree by position: body[0] must stay the Let that holds the
    // inner function, and body[1] the Export that holds the call.
    outer.body.push_back(st::Let{Pattern{Pattern::Kind::Identifier, "g", {}, {}, {}}, inner, false, {}});
    outer.body.push_back(st::Export{Stmt(st::ExprStmt{ex::Call{id("g"), {}}})});
    return outer;
}

TEST(AstCopy, DeepCopyIsIndependent) {
    // The source sits behind a pointer so that it can be destroyed in the middle of the test while
    // its copies live on.
    auto source = std::make_unique<Expr>(nested_function());
    Expr copy = *source;
    EXPECT_EQ(copy, *source);
    // Taken before anything is changed, this text is the reference for the checks further down.
    const std::string before = compact(*source);

    // Change the copy deep inside the nested function: the source keeps its text.
    auto& outer = copy.as<ex::Function>();
    // These references point into the copy and stay valid because outer.body itself is not
    // resized. The edits below change an operator and grow the argument list of a call, both
    // deeper in the tree.
    auto& let = outer.body[0].as<st::Let>();
    auto& inner = let.value.as<ex::Function>();
    inner.body[0].as<st::Return>().value->as<ex::BinaryOp>().op = "-";
    outer.body[1].as<st::Export>().stmt->as<st::ExprStmt>().expr.as<ex::Call>().args.push_back(num(1));
    EXPECT_NE(copy, *source);
    EXPECT_EQ(compact(*source), before);

    // Releasing the source leaves the copy whole.
    Expr second = *source;
    // The second copy is made before this reset. Had it shared nodes with the source, printing it
    // afterwards would read released memory.
    source.reset();
    EXPECT_EQ(compact(second), before);
    EXPECT_NE(compact(copy), before);
}

TEST(AstCopy, EqualityLooksAtEveryField) {
    const Expr base = nested_function();
    Expr flag_changed = base;
    // Each variant differs from the base in one field only, so an equality that skipped that field
    // would report them equal. The first parameter type starts as Option of Int, which makes
    // clearing it a real change.
    flag_changed.as<ex::Function>().is_generator = true;
    Expr type_changed = base;
    type_changed.as<ex::Function>().param_types[0] = std::nullopt;
    EXPECT_NE(flag_changed, base);
    EXPECT_NE(type_changed, base);

    // A spread entry's unused value slot does not take part.
    DictEntry a{true, id("d"), std::nullopt};
    DictEntry b{true, id("d"), Box<Expr>(num(1))};
    EXPECT_EQ(a, b);
    // Differs from b in the spread flag alone, with the same key and value.
    DictEntry c{false, id("d"), Box<Expr>(num(1))};
    EXPECT_NE(b, c);
}

}  // namespace
}  // namespace zorv
