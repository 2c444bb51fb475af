// Constructors, debug form and display text of static types.
#include "type_checker/static_type.hpp"

#include "support/debug_form.hpp"

namespace zorv {

namespace {

// A hand-built type may lack an argument; it then reads as Any rather than
// running off the end of the list.
const Type& arg(const Type& type, size_t i) {
    // Static, so the returned reference stays valid after the call.
    static const Type any = Type::simple(Type::Kind::Any);
    return i < type.args.size() ? type.args[i] : any;
}

void write_named(DebugWriter& out, const char* variant, const std::string& name) {
    out.open_tuple(variant);
    out.text(name);
    out.close_tuple();
}

void write_wrapped(DebugWriter& out, const char* variant, const Type& inner) {
    out.open_tuple(variant);
    write_type_debug(out, inner);
    out.close_tuple();
}

// The first two arguments become named fields: key and value for Dict, ok and err for Result. A
// missing one is written as Any.
void write_two_fields(DebugWriter& out, const char* variant, const char* first, const char* second,
                      const Type& type) {
    out.open_struct(variant);
    out.field(first);
    write_type_debug(out, arg(type, 0));
    out.field(second);
    write_type_debug(out, arg(type, 1));
    out.close_struct();
}

// Takes a pointer range so that a function type can pass its parameters without the return type
// stored behind them. Equal pointers, including the null ones an empty vector may give, write an
// empty list.
void write_type_list(DebugWriter& out, const Type* begin, const Type* end) {
    out.open_list();
    for (const Type* t = begin; t < end; ++t) write_type_debug(out, *t);
    out.close_list();
}

// Declared ahead because the helpers below and append_display call each other for nested types.
void append_display(std::string& out, const Type& type);

// `count` comes from the kind and not from the arguments present, so a Dict holding only String
// shows as "Dict<String, Any>".
void append_generic(std::string& out, const char* head, const Type& type, size_t count) {
    out += head;
    out += '<';
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) out += ", ";
        append_display(out, arg(type, i));
    }
    out += '>';
}

void append_function(std::string& out, const Type& type) {
    // The test for empty matters because `size() - 1` would wrap around to a huge count. Arguments
    // Int, String, Bool give two parameters and "func(Int, String) -> Bool"; no arguments give
    // "func() -> Any".
    size_t params = type.args.empty() ? 0 : type.args.size() - 1;
    out += "func(";
    for (size_t i = 0; i < params; ++i) {
        if (i > 0) out += ", ";
        append_display(out, type.args[i]);
    }
    out += ") -> ";
    append_display(out, arg(type, params));
}

void append_display(std::string& out, const Type& type) {
    using K = Type::Kind;
    switch (type.kind) {
    case K::Int: out += "Int"; return;
    case K::Float: out += "Float"; return;
    case K::String: out += "String"; return;
    case K::Bool: out += "Bool"; return;
    case K::Any: out += "Any"; return;
    case K::Array: return append_generic(out, "Array", type, 1);
    case K::Promise: return append_generic(out, "Promise", type, 1);
    case K::Option: return append_generic(out, "Option", type, 1);
    case K::Dict: return append_generic(out, "Dict", type, 2);
    case K::Result: return append_generic(out, "Result", type, 2);
    case K::Function: return append_function(out, type);
    // Only the bare name is shown, so a struct and an enum of the same name look alike here; the
    // debug form tells them apart.
    case K::Struct:
    case K::Enum: out += type.name; return;
    case K::Module:
        out += "module ";
        out += type.name;
        return;
    case K::Union:
        // Nested unions flatten naturally: no brackets at any level.
        for (size_t i = 0; i < type.args.size(); ++i) {
            // The separator goes between members only, so Int with String inside an array reads
            // "Array<Int | String>".
            if (i > 0) out += " | ";
            append_display(out, type.args[i]);
        }
        return;
    }
}

}  // namespace

Type Type::option(Type inner) {
    // The argument is pushed afterwards because a braced list would copy `inner`: initializer list
    // elements are const and cannot be moved from.
    Type t{Kind::Option, {}, {}};
    t.args.push_back(std::move(inner));
    return t;
}

// The order is fixed: ok at index 0, err at index 1. The debug form and types_compatible both read
// the arguments by these positions.
Type Type::result(Type ok, Type err) {
    Type t{Kind::Result, {}, {}};
    t.args.reserve(2);
    t.args.push_back(std::move(ok));
    t.args.push_back(std::move(err));
    return t;
}

// Writes the variant's name around its contents and recurses for inner types, so the nesting of
// the type is kept in full, nested unions included.
void write_type_debug(DebugWriter& out, const Type& type) {
    using K = Type::Kind;
    switch (type.kind) {
    case K::Int: return out.bare("Int");
    case K::Float: return out.bare("Float");
    case K::String: return out.bare("String");
    case K::Bool: return out.bare("Bool");
    case K::Any: return out.bare("Any");
    case K::Array: return write_wrapped(out, "Array", arg(type, 0));
    case K::Promise: return write_wrapped(out, "Promise", arg(type, 0));
    case K::Struct: return write_named(out, "Struct", type.name);
    case K::Module: return write_named(out, "Module", type.name);
    case K::Enum: return write_named(out, "Enum", type.name);
    case K::Dict: return write_two_fields(out, "Dict", "key", "value", type);
    case K::Result: return write_two_fields(out, "Result", "ok_type", "err_type", type);
    case K::Option:
        out.open_struct("Option");
        out.field("inner_type");
        write_type_debug(out, arg(type, 0));
        return out.close_struct();
    case K::Union: {
        const Type* first = type.args.data();
        out.open_tuple("Union");
        write_type_list(out, first, first + type.args.size());
        return out.close_tuple();
    }
    case K::Function: {
        // The return type is stored last, after the parameters.
        size_t params = type.args.empty() ? 0 : type.args.size() - 1;
        const Type* first = type.args.data();
        out.open_struct("Function");
        out.field("params");
        write_type_list(out, first, first + params);
        out.field("return_type");
        // `params` is also the index of the return type. With no arguments it is 0, which is past
        // the end, and `arg` answers Any.
        write_type_debug(out, arg(type, params));
        return out.close_struct();
    }
    }
}

std::string type_display(const Type& type) {
    std::string out;
    append_display(out, type);
    return out;
}

}  // namespace zorv

namespace zorv {

namespace {

using K = Type::Kind;

// A missing inner type reads as Any, so a malformed type cannot be read
// past its end.
const Type& part(const Type& type, size_t i) {
    static const Type any = Type::simple(K::Any);
    return i < type.args.size() ? type.args[i] : any;
}

// One accepting member is enough: Int | String takes a String and refuses a Bool. An expected type
// that is not a union gives false, which lets callers use this as their last resort.
bool expected_union_accepts(const Type& expected, const Type& actual) {
    if (expected.kind != K::Union) return false;
    for (const Type& member : expected.args) {
        if (types_compatible(member, actual)) return true;
    }
    return false;
}

// The cases left once the plain variants have had their say: unions on
// either side, and the Result and Option wrappers.
bool remaining_cases_compatible(const Type& expected, const Type& actual) {
    // Tested first, so a wrapped actual type is compared with the members one by one: Option<Int>
    // fits a union that lists Option<Int>.
    if (expected.kind == K::Union) return expected_union_accepts(expected, actual);
    if (actual.kind == K::Result) {
        // Both the ok and the err type must fit; a Result is not accepted where only its ok type
        // is expected.
        return expected.kind == K::Result && types_compatible(part(expected, 0), part(actual, 0)) &&
               types_compatible(part(expected, 1), part(actual, 1));
    }
    if (actual.kind == K::Option) return expected.kind == K::Option && types_compatible(part(expected, 0), part(actual, 0));
    if (actual.kind == K::Union) {
        for (const Type& member : actual.args) {
            if (types_compatible(member, expected)) return true;
        }
    }
    return false;
}

}  // namespace

// Direction matters: an expected Float accepts an Int, but an expected Int refuses a Float. Inner
// types are compared in the same direction, so Array<Float> accepts Array<Int> and not the
// reverse.
bool types_compatible(const Type& expected, const Type& actual) {
    // Settled before the switch and again at each inner level, so Array<Any> and Array<Int> fit
    // each other, as does an array type that lacks its argument.
    if (expected.kind == K::Any || actual.kind == K::Any) return true;
    switch (actual.kind) {
        case K::Int:
            if (expected.kind == K::Int || expected.kind == K::Float) return true;
            // A union still gets its chance here: an Int fits Float | String through the Float
            // member.
            return remaining_cases_compatible(expected, actual);
        case K::Float: case K::String: case K::Bool:
            return expected.kind == actual.kind || expected_union_accepts(expected, actual);
        case K::Array: case K::Promise:
            if (expected.kind == actual.kind) return types_compatible(part(expected, 0), part(actual, 0));
            return expected_union_accepts(expected, actual);
        case K::Dict:
            if (expected.kind == K::Dict) {
                return types_compatible(part(expected, 0), part(actual, 0)) &&
                       types_compatible(part(expected, 1), part(actual, 1));
            }
            return expected_union_accepts(expected, actual);
        case K::Struct: case K::Module: case K::Enum:
            // Named types match by kind and name alone; their fields are not compared. A struct
            // and an enum that share a name do not match.
            if (expected.kind == actual.kind) return expected.name == actual.name;
            return expected_union_accepts(expected, actual);
        default:
            return remaining_cases_compatible(expected, actual);
    }
}

}  // namespace zorv
