/*
 * Checks the code, compile errors and chunk metadata for statements, whole programs and captured
 * variables. Tables of source and listing cover script mode, where names are globals or scope
 * entries, and slot mode, where a function's names become numbered locals. Other tests look inside
 * the chunk at exception handlers, upvalues, capture sources and nested function constants. The
 * capture tests at the end drive a Compiler by hand: its settings come first, then one statement
 * at a time, then its upvalues are read.
 */
#include <gtest/gtest.h>

#include "compiler_support.hpp"

namespace zorv {
namespace {

using test::compile_source;
using test::function_code;
using test::script_code;

struct Case {
    const char* source;
    const char* code;
};

// Takes a pointer range so that tables of different length can share it; in_function chooses
// between the code of the first function and that of the script.
void expect_cases(const Case* begin, const Case* end, bool in_function) {
    for (const Case* c = begin; c != end; ++c) {
        EXPECT_EQ(in_function ? function_code(c->source) : script_code(c->source), c->code) << c->source;
    }
}

TEST(CompilerStatements, ScriptModeForms) {
    // Stores leave the value on the stack, hence the Pop after each. For ps[i].x = 1 the element
    // is read, FieldSet yields the changed element, IndexSet puts it back into ps and StoreGlobal
    // writes ps itself, so i is evaluated twice. Deeper targets such as a[0][1] and p.q.x compile
    // without an error, but their code ends in a Throw at run time. A return inside a block first
    // closes the scope that block opened; the PopScope after it is the block's ordinary end.
    const Case cases[] = {
        {"1", "LoadConst(0) Pop ReturnNone"},
        {"let x = 1", "LoadConst(0) DefineGlobal(\"x\", LetImmutable) Pop ReturnNone"},
        {"mut x = 1", "LoadConst(0) DefineGlobal(\"x\", Mutable) Pop ReturnNone"},
        {"let _ = 1", "LoadConst(0) Pop ReturnNone"},
        {"const k = 2", "LoadConst(0) DefineGlobal(\"k\", Const) Pop ReturnNone"},
        {"let [a, b] = xs", "LoadGlobal(\"xs\") MatchPattern(0, LetImmutable) Pop Pop ReturnNone"},
        {"x = 1", "LoadConst(0) StoreGlobal(\"x\") Pop ReturnNone"},
        {"s = s + \"a\"", "LoadGlobal(\"s\") LoadConst(0) Add StoreGlobal(\"s\") Pop ReturnNone"},
        {"p.x = 1", "LoadConst(0) LoadGlobal(\"p\") FieldSet(\"x\") StoreGlobal(\"p\") Pop ReturnNone"},
        {"ps[i].x = 1",
         "LoadConst(0) LoadGlobal(\"ps\") LoadGlobal(\"i\") IndexGet FieldSet(\"x\") "
         "EnsureMutableGlobalForMutation(\"ps\") LoadGlobal(\"ps\") LoadGlobal(\"i\") IndexSet "
         "StoreGlobal(\"ps\") Pop ReturnNone"},
        {"a[0] = 5",
         "LoadConst(0) EnsureMutableGlobalForMutation(\"a\") LoadGlobal(\"a\") LoadConst(1) IndexSet "
         "StoreGlobal(\"a\") Pop ReturnNone"},
        {"a[0][1] = 5", "LoadConst(0) LoadConst(1) Pop LoadConst(2) Throw Pop ReturnNone"},
        {"p.q.x = 5", "LoadConst(0) LoadConst(1) Throw Pop ReturnNone"},
        {"if c { 1 } else { 2 }",
         "LoadGlobal(\"c\") JumpIfFalse(8) Pop PushScope LoadConst(0) Pop PopScope Jump(13) Pop PushScope "
         "LoadConst(1) Pop PopScope ReturnNone"},
        // A block's names keep their scope when a method may read them by
        // text, and take slots of the script otherwise.
        {"if c { let y = 1\n y = 2 }\nstruct S {\n    a\n    func g(self) { return y }\n}",
         "LoadGlobal(\"c\") JumpIfFalse(12) Pop PushScope LoadConst(0) DefineGlobal(\"y\", LetImmutable) Pop "
         "LoadConst(1) StoreVar(\"y\") Pop PopScope Jump(13) Pop MakeClosure(2) StoreGlobal(\"S.g\") Pop "
         "LoadConst(3) LoadConst(4) LoadConst(5) LoadConst(6) LoadGlobal(\"S.g\") "
         "CallNative(\"__vm_make_struct_def\", 5) Pop ReturnNone"},
        // A function sees the globals alone, so its names stop no slots.
        {"if c { let y = 1\n y = 2 }\nfunc g() { return y }",
         "MakeClosure(0) StoreGlobal(\"g\") Pop LoadGlobal(\"c\") JumpIfFalse(13) Pop LoadConst(1) DefineLocal(0) "
         "Pop LoadConst(2) StoreLocal(0) Pop Jump(14) Pop ReturnNone"},
        {"if c { let y = 1\n y = 2 }",
         "LoadGlobal(\"c\") JumpIfFalse(10) Pop LoadConst(0) DefineLocal(0) Pop LoadConst(1) StoreLocal(0) Pop "
         "Jump(11) Pop ReturnNone"},
        {"import m", "LoadConst(0) CallNative(\"__vm_import_all\", 1) Pop ReturnNone"},
        {"from m import a, b",
         "LoadConst(0) LoadConst(1) CallNative(\"__vm_import_symbol\", 2) Pop LoadConst(0) LoadConst(2) "
         "CallNative(\"__vm_import_symbol\", 2) Pop ReturnNone"},
        {"enum Color { Red, Green }", "ReturnNone"},
        {"spawn { work() }", "MakeClosure(0) SpawnDetached ReturnNone"},
        {"return 1", "LoadConst(0) Return ReturnNone"},
        {"if c { return }",
         "LoadGlobal(\"c\") JumpIfFalse(8) Pop PushScope PopScope ReturnNone PopScope Jump(9) Pop ReturnNone"},
    };
    expect_cases(std::begin(cases), std::end(cases), false);
}

TEST(CompilerStatements, SlotModeForms) {
    // Blocks push no scope here, because their names are slots. The character form of append is
    // chosen by characters and not by bytes: "é" takes two bytes in UTF-8 and still gets
    // AppendConstCharInPlace, while "ab" gets the string form. const uses the same DefineLocal as
    // let. An assignment to an undeclared name falls back to StoreVar by name. A bare return
    // yields ReturnNone twice, once for itself and once for the end of the body.
    const Case cases[] = {
        {"func f(s) { s = s + \"a\" }", "AppendConstCharInPlace(0, 'a') ReturnNone"},
        {"func f(s) { s = s + \"é\" }", "AppendConstCharInPlace(0, 'é') ReturnNone"},
        {"func f(s) { s = s + \"ab\" }", "AppendConstStringInPlace(0, \"ab\") ReturnNone"},
        {"func f(a) { a[1] = 2 }", "LoadConst(0) LoadConst(1) IndexSetInPlace(0) Pop ReturnNone"},
        {"func f() { let x = 1\n x = 2 }", "LoadConst(0) DefineLocal(0) Pop LoadConst(1) StoreLocal(0) Pop ReturnNone"},
        {"func f() { const k = 1 }", "LoadConst(0) DefineLocal(0) Pop ReturnNone"},
        {"func f() { y = 1 }", "LoadConst(0) StoreVar(\"y\") Pop ReturnNone"},
        {"func f() { if c { let x = 1 } }",
         "LoadVar(\"c\") JumpIfFalse(7) Pop LoadConst(0) DefineLocal(0) Pop Jump(8) Pop ReturnNone"},
        {"func f() { func g() { return 1 } }", "MakeClosure(0) DefineLocal(0) Pop ReturnNone"},
        {"func f() { return }", "ReturnNone ReturnNone"},
    };
    expect_cases(std::begin(cases), std::end(cases), true);
}

TEST(CompilerStatements, CompileErrors) {
    // A loop does not reach into a function declared inside it, so break in g is refused although
    // g stands in a while body.
    const Case cases[] = {
        {"func f(a, b, a) { }", "error: Duplicate declaration in the same scope: a"},
        {"func f() { let x = 1\n let x = 2 }", "error: Duplicate declaration in the same scope: x"},
        {"func f() { const k = 1\n const k = 2 }", "error: Duplicate declaration in the same scope: k"},
        {"async func* g() { yield 1 }", "error: Async generators are not supported"},
        {"break", "error: break can only be used inside a loop"},
        {"continue", "error: continue can only be used inside a loop"},
        {"while true { func g() { break } }", "error: break can only be used inside a loop"},
    };
    // Errors inside function bodies are seen through script_code too, because compiling the
    // program compiles the bodies and hands their error on.
    for (const Case& c : cases) EXPECT_EQ(script_code(c.source), c.code) << c.source;
    // Script mode leaves duplicates to the VM, and separate blocks get
    // separate slots.
    EXPECT_EQ(script_code("let x = 1\nlet x = 2").rfind("error", 0), std::string::npos);
    // Cases of one match, and a try block and its except block, may declare
    // the same name; one case may not declare it twice.
    EXPECT_EQ(function_code("func f(v) { match v { case Some(a): { let x = 1 } default: { let x = 2 } } }")
                  .rfind("error", 0),
              std::string::npos);
    // rfind at position 0 finds "error" just as a prefix, so npos means the source compiled.
    EXPECT_EQ(function_code("func f() { try { let x = 1 } except e { let x = 2 } }").rfind("error", 0),
              std::string::npos);
    EXPECT_EQ(function_code("func f(v) { match v { case Some(a): { let x = 1\n let x = 2 } } }"),
              "error: Duplicate declaration in the same scope: x");
    // The second x gets slot 1 although the scope of the first has ended, so slot 0 is not handed
    // out again within this function. Jump(11) takes the first branch past the else branch to the
    // closing ReturnNone.
    EXPECT_EQ(function_code("func f() { if a { let x = 1 } else { let x = 2 } }"),
              "LoadVar(\"a\") JumpIfFalse(7) Pop LoadConst(0) DefineLocal(0) Pop Jump(11) Pop LoadConst(1) "
              "DefineLocal(1) Pop ReturnNone");
}

// Forms the parser never produces, built by hand.
TEST(CompilerStatements, BlocksAndInvalidTargets) {
    // Block statements are given to the compiler as nodes, so no parser output is involved in this
    // test.
    StmtList block_body;
    block_body.push_back(st::Let{Pattern{Pattern::Kind::Identifier, "y", {}, {}, {}}, ex::Int{1}, false, {}});
    StmtList program;
    program.push_back(st::Block{std::move(block_body)});
    Compiler script;
    // Turned off to match the helpers, which compile without the optimizer unless asked.
    script.set_optimize(false);
    auto chunk = script.compile_program(program);
    ASSERT_TRUE(chunk.ok());
    // Nothing reads the block's name by text: it takes a slot of the script.
    EXPECT_EQ(test::code_text(*chunk), "LoadConst(0) DefineLocal(0) Pop ReturnNone");

    StmtList bad;
    // An integer literal stands on the left of the assignment; the compiler itself has to refuse
    // it, since no parser has looked at this tree.
    bad.push_back(st::Assign{ex::Int{1}, ex::Int{2}});
    auto refused = Compiler().compile_program(bad);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Invalid assignment target");
}

TEST(CompilerProgram, FunctionsAreHoistedAndTheScriptEndsWithReturnNone) {
    // The call comes before the declaration in the source, yet the closure must be stored in the
    // global f first, or the call would find nothing there. export adds no instruction.
    auto c = compile_source("print(f())\nexport func f() { return 1 }");
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(test::code_text(c.chunk),
              "MakeClosure(0) StoreGlobal(\"f\") Pop LoadGlobal(\"f\") Call(0) LoadGlobal(\"print\") Call(1) Pop "
              "ReturnNone");
    // A script has neither a name nor a capture list; for the list, absent is different from
    // empty.
    EXPECT_FALSE(c.chunk.name.has_value());
    EXPECT_FALSE(c.chunk.capture_sources.has_value());
    EXPECT_TRUE(c.chunk.source_map.empty());
    const BytecodeChunk* f = test::first_function(c.chunk);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name, "f");
    // The function's list is present and empty. An optional without a value would not compare
    // equal to an empty vector, so this also tells a function from a script.
    EXPECT_EQ(f->capture_sources, std::vector<VariableSlot>{});
}

// Outside functions each block opens a run-time scope; the except block's
// opens before BeginCatch so that it holds the error variable.
TEST(CompilerStatements, TryExceptHasOneHandler) {
    // Index 0 is BeginTry(8), which names the PushScope at 8 where handling starts. When the body
    // succeeds, EndTry at 6 is followed by Jump(16), which passes over the whole except block.
    auto c = compile_source("try { risky() } except e { print(e) }");
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(test::code_text(c.chunk),
              "BeginTry(8) PushScope LoadVar(\"risky\") Call(0) Pop PopScope EndTry Jump(16) PushScope "
              "BeginCatch(\"e\") LoadVar(\"e\") LoadVar(\"print\") Call(1) Pop PopScope EndCatch ReturnNone");
    ASSERT_EQ(c.chunk.exception_handlers.size(), 1u);
    // The numbers are instruction indexes: 0 is BeginTry, 7 the Jump after EndTry and 8 the start
    // of the except block; e is the name the error is bound to.
    EXPECT_EQ(c.chunk.exception_handlers[0], (ExceptionHandler{0, 7, 8, "e"}));
}

TEST(CompilerStatements, MatchCasesBindTheirVariantOnlyInsideTheCase) {
    // Both blocks print x, but just the Some case binds it, so the two reads must compile
    // differently.
    auto c = compile_source("func f(v) { match v { case Some(x): { print(x) } default: { print(x) } } }");
    ASSERT_EQ(c.error, "");
    const BytecodeChunk* f = test::first_function(c.chunk);
    ASSERT_NE(f, nullptr);
    std::string code = test::code_text(*f);
    // The listing is searched in pieces, so that the code between them may change without breaking
    // the test.
    EXPECT_NE(code.find("BeginCase MatchCasePattern(\"Some(x)\") JumpIfFalse("), std::string::npos) << code;
    // Inside the case x is the slot the case bound, while its flag says it
    // did; the default never sees that slot and reads x by name.
    EXPECT_NE(code.find("Pop DefineLocal(2) Pop LoadConst(1) DefineLocal(1) Pop"), std::string::npos) << code;
    // Slot 0 is v, slot 1 the flag and slot 2 the value of x. The flag is set after the value is
    // stored; when it is false the read jumps to 24 and falls back to LoadVar by name.
    EXPECT_NE(code.find("LoadLocal(1) JumpIfFalse(24) Pop LoadLocal(2) Jump(26) Pop LoadVar(\"x\")"),
              std::string::npos)
        << code;
    EXPECT_NE(code.find("EndCase Pop LoadVar(\"x\") LoadVar(\"print\")"), std::string::npos) << code;
    // A read by name is not a capture, so the x of the default leaves no upvalue behind.
    EXPECT_TRUE(f->upvalues.empty());
}

TEST(CompilerStatements, StructMethodsAndLexicalSelf) {
    // area declares no self and uses the field names directly, while scaled goes through self.
    auto c = compile_source(
        "struct R { w, h\n func area() { return w * h }\n func scaled(self, k) { return self.w * k } }");
    ASSERT_EQ(c.error, "");
    // Each method's closure is stored under a dotted global name before the definition is built,
    // because the definition loads it from there. The operand count is three constants plus two
    // operands for each method: 3 + 2 * 2 = 7 here, and 5 for the struct S with one method in the
    // script table above.
    EXPECT_EQ(test::code_text(c.chunk),
              "MakeClosure(0) StoreGlobal(\"R.area\") Pop MakeClosure(1) StoreGlobal(\"R.scaled\") Pop "
              "LoadConst(2) LoadConst(3) LoadConst(4) LoadConst(5) LoadGlobal(\"R.area\") LoadConst(6) "
              "LoadGlobal(\"R.scaled\") CallNative(\"__vm_make_struct_def\", 7) Pop ReturnNone");
    // MakeClosure(0) refers to constant 0, so that constant is the chunk of area. Its w and h are
    // looked up by name at run time.
    EXPECT_EQ(test::code_text(*c.chunk.constants[0].chunk()), "LoadVar(\"w\") LoadVar(\"h\") Mul Return ReturnNone");
    EXPECT_EQ(c.chunk.constants[0].chunk()->name, "R.area");

    auto nested = compile_source("if c { func fact(n) { return fact(n) } }");
    ASSERT_EQ(nested.error, "");
    // A function declared inside a block records its own name for recursion; one at the top level,
    // checked below, is reached through its global and records none.
    EXPECT_EQ(test::first_function(nested.chunk)->lexical_self, "fact");
    auto top = compile_source("func fact(n) { return fact(n) }");
    EXPECT_FALSE(test::first_function(top.chunk)->lexical_self.has_value());
}

TEST(CompilerCaptures, ChainThroughTheMiddleFunction) {
    // mid does not use v itself. It has to capture it all the same, because inner can take a
    // variable just from the function directly around it.
    auto c = compile_source("func outer() { let v = 1\n func mid() { func inner() { return v } } }");
    ASSERT_EQ(c.error, "");
    const BytecodeChunk* outer = test::first_function(c.chunk);
    const BytecodeChunk* mid = test::first_function(*outer);
    const BytecodeChunk* inner = test::first_function(*mid);
    ASSERT_TRUE(outer && mid && inner);
    EXPECT_EQ(mid->upvalues, std::vector<std::string>{"v"});
    // v is slot 0 of outer, so mid takes it from a local.
    EXPECT_EQ(mid->capture_sources, std::vector<VariableSlot>{VariableSlot::local(0)});
    EXPECT_EQ(inner->upvalues, std::vector<std::string>{"v"});
    // The 0 is an index into the upvalues of mid, not a slot of outer.
    EXPECT_EQ(inner->capture_sources, std::vector<VariableSlot>{VariableSlot::upvalue(0)});
    // The operand of LoadCapture counts in the function's own upvalue list.
    EXPECT_EQ(test::code_text(*inner), "LoadCapture(0) Return ReturnNone");

    // A name of an array pattern of names takes a slot and is captured as
    // one; a name of a nested pattern is bound, and captured, by name.
    auto slotted = compile_source("func f() { let [a] = xs\n return func() { return a } }");
    // The outer call finds the lambda among the constants of f, which is itself the first function
    // of the script.
    const BytecodeChunk* lambda = test::first_function(*test::first_function(slotted.chunk));
    EXPECT_EQ(lambda->capture_sources, std::vector<VariableSlot>{VariableSlot::local(0)});
    EXPECT_EQ(lambda->name, "<lambda>");
    auto named = compile_source("func f() { let [[a]] = xs\n return func() { return a } }");
    lambda = test::first_function(*test::first_function(named.chunk));
    EXPECT_EQ(lambda->capture_sources, std::vector<VariableSlot>{VariableSlot::named("a")});
}

TEST(CompilerCaptures, ClosureCaptureSettingsReportUpvaluesInFirstUseOrder) {
    // c is left out of the visible names on purpose, so that its use can be seen to go unreported.
    ParsedProgram parsed = test::parse_source("print(b)\nprint(a)\nprint(b)\nlet z = c");
    Compiler compiler;
    // Slot mode and a depth above 0 make the statements compile as a function body would, without
    // a function around them. They must be set before the first statement is compiled.
    compiler.set_slot_locals(true);
    compiler.set_scope_depth(1);
    TextMap<CaptureSpec> visible;
    // Environment marks a name found by its text; the index beside it is 0 for each of the three
    // names.
    for (const char* n : {"a", "b", "print"}) visible.insert_or_assign(n, CaptureSpec{CaptureSpec::Kind::Environment, 0, n});
    compiler.set_enclosing_slots(std::move(visible));
    for (const Stmt& s : parsed.statements) ASSERT_TRUE(compiler.compile_statement(s).ok());
    // Arguments are compiled before the callee, so print(b) reports b and then print. print(a)
    // adds a, the second print(b) adds nothing, and c is absent because it is not among the
    // visible names.
    EXPECT_EQ(compiler.upvalues(), (std::vector<std::string>{"b", "print", "a"}));
}

// Many visible names (every global of a run) are asked for one by one; a
// nested function's use makes the body capture the name too.
TEST(CompilerCaptures, EnclosingTestReachesNestedFunctions) {
    ParsedProgram parsed = test::parse_source("let g = func() { return c + own }\nreturn d");
    Compiler compiler;
    compiler.set_slot_locals(true);
    compiler.set_scope_depth(1);
    // A predicate replaces the map of names: the compiler asks about a name when it meets it, and
    // here just c and d are accepted.
    compiler.set_enclosing_test([](std::string_view n) { return n == "c" || n == "d"; });
    for (const Stmt& s : parsed.statements) ASSERT_TRUE(compiler.compile_statement(s).ok());
    // c is used in the lambda alone and still comes first, since the lambda is compiled before the
    // return that uses d.
    EXPECT_EQ(compiler.upvalues(), (std::vector<std::string>{"c", "d"}));
    const BytecodeChunk* lambda = test::first_function(compiler.chunk());
    ASSERT_NE(lambda, nullptr);
    // The lambda takes c from index 0 of the body's upvalues, not from the surroundings of the
    // body.
    EXPECT_EQ(lambda->capture_sources, std::vector<VariableSlot>{VariableSlot::upvalue(0)});
    // own is refused by the predicate and declared nowhere, so it stays a lookup by name.
    EXPECT_EQ(test::code_text(*lambda), "LoadCapture(0) LoadVar(\"own\") Add Return ReturnNone");
}

}  // namespace
}  // namespace zorv
