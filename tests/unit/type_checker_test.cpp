/*
 * Tests the type checker from its small rules up to whole programs. The join of two types and the
 * ordering of paths are checked directly. Program tests parse source text, check it under a chosen
 * hash seed and flatten the resulting tables into one string, so a single comparison covers names,
 * types, modules, paths and warnings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/debug_form.hpp"
#include "parse_support.hpp"
#include "type_checker/checker.hpp"

namespace zorv {

namespace {

using K = Type::Kind;

Type simple(K kind) { return Type::simple(kind); }

// A missing type gets its own word, so it cannot be mistaken for Any in a comparison.
std::string show(const std::optional<Type>& type) { return type ? type_debug_text(*type) : "absent"; }

std::string signature_text(const FunctionSignature& signature) {
    std::string out = "(";
    for (const auto& param : signature.params) out += show(param) + ",";
    return out + ")->" + show(signature.return_type);
}

// Every table of an output in one text, so that two outputs compare whole.
std::string output_text(const TypeCheckOutput& out) {
    // Entries are appended in the order the tables yield them and are not sorted here, so a
    // difference in order between two outputs shows up as a difference in text.
    std::string text;
    for (const auto& [name, type] : out.variables) text += "var " + name + ":" + show(type) + "\n";
    for (const auto& [name, signature] : out.functions) text += "fn " + name + signature_text(signature) + "\n";
    for (const auto& [name, info] : out.structs) {
        text += "struct " + name;
        for (const auto& [field, type] : info.fields) text += " " + field + ":" + show(type);
        for (const auto& [method, signature] : info.methods) text += " " + method + signature_text(signature);
        text += "\n";
    }
    // Only the module's name goes into the text; its namespace contents are not compared.
    for (const auto& [name, ns] : out.modules) text += "module " + name + "\n";
    for (const auto& path : out.loaded_module_paths) text += "path " + path + "\n";
    for (const auto& warning : out.warnings) text += diagnostic_text(warning) + "\n";
    return text;
}

// A parse error is recorded as a test failure but does not stop the check. Each call gets a new
// module parse cache, so one seed's run cannot feed the next.
TypeCheckOutput check_source(const char* source, size_t seed) {
    ParsedProgram parsed = test::parse_source(source);
    EXPECT_TRUE(parsed.errors.empty()) << source;
    return check_program_seeded(parsed.statements, {}, std::make_shared<ModuleParseCache>(), seed);
}

}  // namespace

TEST(JoinTypes, EqualStaysIntWithFloatWidensElseAny) {
    struct Case {
        std::optional<Type> accumulated, next, expected;
    };
    Type array_int{K::Array, {}, {simple(K::Int)}};
    // An absent accumulated type means nothing has been joined yet, so the next type is taken as
    // it is. An absent next type is unknown and gives Any. Int widens to Float only at the top
    // level: arrays of Int and of Float join to Any, not to an array of Float.
    const Case cases[] = {
        {std::nullopt, simple(K::Int), simple(K::Int)},
        {std::nullopt, std::nullopt, simple(K::Any)},
        {simple(K::Int), simple(K::Int), simple(K::Int)},
        {simple(K::Int), simple(K::Float), simple(K::Float)},
        {simple(K::Float), simple(K::Int), simple(K::Float)},
        {simple(K::Int), simple(K::String), simple(K::Any)},
        {simple(K::Int), std::nullopt, simple(K::Any)},
        {array_int, array_int, array_int},
        {array_int, Type{K::Array, {}, {simple(K::Float)}}, simple(K::Any)},
        {simple(K::Any), simple(K::Any), simple(K::Any)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(show(join_types(c.accumulated, c.next)), show(c.expected))
            << show(c.accumulated) << " with " << show(c.next);
    }
}

TEST(PathOrder, ComparesComponentByComponent) {
    PathOrder less;
    // As plain strings the order would be the reverse, because '.' sorts before '/'. By
    // components, "a" is a prefix of "a.b" and comes first.
    EXPECT_TRUE(less("/a/b", "/a.b/c"));
    EXPECT_FALSE(less("/a.b/c", "/a/b"));
    EXPECT_TRUE(less("/a", "/a/b"));
    EXPECT_FALSE(less("/a/b", "/a/b"));
}

TEST(CheckProgram, EmptyProgramKnowsEveryBuiltin) {
    TypeCheckOutput out = check_source("", 1);
    // The count is exact and includes `throw`, so a change to the set of builtin names has to be
    // matched here.
    EXPECT_EQ(out.functions.size(), 456u);
    EXPECT_EQ(out.functions.count("throw"), 1u);
    // Functions and module paths are left empty in this copy, so the text proves that only the two
    // constants remain and that there are no structs, modules or warnings.
    EXPECT_EQ(output_text(TypeCheckOutput{out.variables, {}, out.structs, out.modules, {}, out.warnings}),
              "var E:Float\nvar PI:Float\n");
    EXPECT_TRUE(out.loaded_module_paths.empty());
}

// The unordered tables of a check must not show through its output.
TEST(CheckProgram, OutputIsTheSameWhateverTheHashSeed) {
    // The program mixes a wrong annotation, a mixed array, a struct with a method, unknown calls
    // and unresolved imports, so that several tables and the warnings have content to compare.
    const char* source = R"(
let total: int = "x"
let items = [1, 2.5]
func add(a: int, b) { return a + b }
struct Point { x: int, y  func norm(self) { return 1.5 } }
let p = Point { x: "a", y: 2 }
lenn(1)
lemn(2)
import nowhere
from elsewhere import thing, other
)";
    std::string first = output_text(check_source(source, 1));
    // Guards the loop below: without a known diagnostic in the first text, equal but empty outputs
    // would pass.
    EXPECT_NE(first.find("Undefined function 'lenn'"), std::string::npos);
    for (size_t seed : {2u, 77u, 123456789u}) EXPECT_EQ(output_text(check_source(source, seed)), first) << seed;
}

}  // namespace zorv
