#include <gtest/gtest.h>

#include <string>

#include "builtins/registry.hpp"
#include "type_checker/builtin_signatures.hpp"

namespace zorv {
namespace {

// A signature in the table's notation: "_" marks an untyped parameter or
// an unknown result.
std::string shape(const FunctionSignature& sig) {
    auto entry = [](const std::optional<Type>& t) { return t ? type_display(*t) : std::string("_"); };
    std::string out = "(";
    for (size_t i = 0; i < sig.params.size(); ++i) out += (i ? ", " : "") + entry(sig.params[i]);
    return out + ") -> " + entry(sig.return_type);
}

struct Filled {
    SignatureTable functions;
    VariableTypeTable variables;
    Filled() { register_builtin_signatures(functions, variables); }
};

TEST(CheckerBuiltinTable, Entries) {
    Filled table;
    register_remaining_builtin_names(table.functions);
    const std::pair<const char*, const char*> cases[] = {
        {"pow", "(Float, Float) -> Float"},
        {"sqrt", "(Float) -> Float"},
        {"get", "(_, String | Int, _) -> _"},
        {"has_key", "(_, String | Int) -> Int"},
        {"write_file", "(String, String, _) -> Bool"},
        {"len", "(_) -> Int"},
        {"print", "() -> _"},
        {"uuid_v4", "() -> String"},
        {"repeat", "(String, Float) -> String"},
        {"is_function", "(_) -> Bool"},
        {"throw", "(_) -> _"},
        {"par_map", "(Array<Any>, Any, _) -> Promise<Array<Any>>"},
        {"async_sleep", "(Int) -> Promise<Any>"},
        // host helpers take their arity from the registry's rows
        {"jsonl_wrap_array", "(_, _, _, _, _) -> _"},
        {"process_usage", "() -> _"},
        {"path_owned", "(_) -> _"},
        // aliases without an entry of their own copy the canonical name's
        {"str", "(_) -> String"},
        {"substr", "(String, Int, Int) -> String"},
        {"println", "() -> _"},
        // listed aliases keep their own entry
        {"pad_start", "(String, Int, String) -> String"},
        // builtins that are not listed are unchecked
        {"eprint", "() -> _"},
        {"vec_dot", "() -> _"},
    };
    for (const auto& [name, expected] : cases) {
        auto it = table.functions.find(name);
        ASSERT_NE(it, table.functions.end()) << name;
        EXPECT_EQ(shape(it->second), expected) << name;
    }
    ASSERT_TRUE(table.variables.contains("PI") && table.variables.contains("E"));
    EXPECT_EQ(table.variables.at("PI"), Type::simple(Type::Kind::Float));
    EXPECT_EQ(table.variables.at("E"), Type::simple(Type::Kind::Float));
    EXPECT_EQ(table.variables.size(), 2u);
}

// The listed names are builtins (but `throw`), and after the fill every
// builtin has an entry.
TEST(CheckerBuiltinTable, EveryBuiltinNamePresentAfterFill) {
    Filled table;
    for (const auto& [name, sig] : table.functions) {
        if (name != "throw") EXPECT_TRUE(is_builtin_function_name(name)) << name;
    }
    EXPECT_EQ(table.functions.size(), 360u);
    register_remaining_builtin_names(table.functions);
    for (std::string_view name : builtin_function_names()) {
        EXPECT_TRUE(table.functions.contains(std::string(name))) << name;
    }
    EXPECT_EQ(table.functions.size(), builtin_function_names().size() + 1);
}

}  // namespace
}  // namespace zorv
