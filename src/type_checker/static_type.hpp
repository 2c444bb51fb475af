#pragma once
// The static type of the checker; the parser stores annotations as these.
#include <cstdint>
#include <string>
#include <vector>

#include "support/box.hpp"

namespace zorv {

class DebugWriter;

struct Type {
    enum class Kind : uint8_t {
        Int,
        Float,
        String,
        Bool,
        Array,     // args[0]: element type
        Dict,      // args[0]: key, args[1]: value
        Function,  // args: params, then the return type last
        Struct,    // name
        Promise,   // args[0]
        Module,    // name
        Enum,      // name
        Union,     // args: members
        Any,
        Result,    // args[0]: ok_type, args[1]: err_type
        Option,    // args[0]: inner_type
    };
    Kind kind = Kind::Any;
    std::string name;
    std::vector<Type> args;

    static Type simple(Kind kind) { return Type{kind, {}, {}}; }
    static Type option(Type inner);
    static Type result(Type ok, Type err);

    bool operator==(const Type&) const = default;
};

// Debug form (named fields in braces, unnamed in parentheses).
void write_type_debug(DebugWriter& out, const Type& type);
// Display text, e.g. Int, Array<Int>, Int | String.
std::string type_display(const Type& type);
// Whether a value of type `actual` may stand where `expected` is required.
bool types_compatible(const Type& expected, const Type& actual);

}  // namespace zorv
