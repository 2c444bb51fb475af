/*
 * Checks which actual type is accepted where another is expected, with a table of pairs run
 * through one loop. The relation has a direction: an Int is accepted for a Float but not the
 * reverse, so the order within a pair matters.
 */
#include "type_checker/static_type.hpp"

#include <gtest/gtest.h>

namespace zorv {
namespace {

using K = Type::Kind;
Type t(K kind) { return Type::simple(kind); }
// The arguments come before the name here because most rows need no name; Type itself takes the
// name first.
Type with(K kind, std::vector<Type> args, std::string name = {}) { return Type{kind, std::move(name), std::move(args)}; }

TEST(TypesCompatible, TableOfExpectedAndActual) {
    Type fn = with(K::Function, {t(K::Int), t(K::Int)});
    struct Case {
        Type expected, actual;
        bool compatible;
    };
    // An expected union accepts a type that fits one of its members. An actual union passes for
    // Int if it holds Int, but its members are not widened, so a union of Int does not pass for
    // Float. Type arguments follow the same directed rule, and structs need the same kind and
    // name.
    const Case cases[] = {
        {t(K::Float), t(K::Int), true},
        {t(K::Int), t(K::Float), false},
        {t(K::Any), fn, true},
        {fn, t(K::Any), true},
        {with(K::Dict, {t(K::String), t(K::Int)}), with(K::Dict, {t(K::Int), t(K::Int)}), false},
        {with(K::Dict, {t(K::String), t(K::Float)}), with(K::Dict, {t(K::String), t(K::Int)}), true},
        {with(K::Union, {t(K::String), t(K::Int)}), t(K::Int), true},
        {with(K::Union, {}), t(K::Int), false},
        {with(K::Union, {}), t(K::Any), true},
        {t(K::Int), with(K::Union, {t(K::Int), t(K::String)}), true},
        {t(K::Float), with(K::Union, {t(K::Int)}), false},
        {t(K::String), with(K::Union, {t(K::Int), t(K::Bool)}), false},
        {fn, fn, false},
        {Type::option(t(K::Int)), Type::option(t(K::Float)), false},
        {Type::option(t(K::Float)), Type::option(t(K::Int)), true},
        {Type::option(t(K::Int)), t(K::Int), false},
        {Type::result(t(K::Int), t(K::String)), Type::result(t(K::Int), t(K::String)), true},
        {Type::result(t(K::Int), t(K::String)), t(K::Int), false},
        {with(K::Struct, {}, "A"), with(K::Struct, {}, "A"), true},
        {with(K::Struct, {}, "A"), with(K::Struct, {}, "B"), false},
        {with(K::Struct, {}, "A"), with(K::Enum, {}, "A"), false},
        {with(K::Array, {t(K::Any)}), with(K::Array, {t(K::Int)}), true},
        {with(K::Array, {t(K::Int)}), with(K::Array, {t(K::Any)}), true},
        {with(K::Array, {t(K::Int)}), with(K::Array, {t(K::String)}), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The rows have no names, so a failure prints the row's index, counted from 0.
        EXPECT_EQ(types_compatible(cases[i].expected, cases[i].actual), cases[i].compatible) << "case " << i;
    }
    EXPECT_TRUE(fn == fn);  // equal, though not compatible
}

}  // namespace
}  // namespace zorv
