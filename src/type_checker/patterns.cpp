// Binding destructuring patterns to static types, and the type of a
// constant initializer without a checker.
#include "type_checker/checker.hpp"

namespace zorv {

namespace {

using K = Type::Kind;

Type any() { return Type::simple(K::Any); }
// An absent type means nothing could be inferred; it turns into Any wherever a concrete Type has
// to be built.
Type any_or(const MaybeType& type) { return type ? *type : any(); }
Type arg_or_any(const Type& type, size_t i) { return i < type.args.size() ? type.args[i] : any(); }

// Pairs pattern and literal by position, so each name gets the type of its own element instead of
// one shared element type: `[a, b]` against `[1, "x"]` makes `a` Int and `b` String. Going back
// through bind_destructuring gives nested literals the same treatment.
void bind_array_literal(TypeChecker& c, const Pattern& pattern, const ex::ArrayLiteral& array) {
    const auto& elements = array.elements;
    for (size_t i = 0; i < pattern.elements.size(); ++i) {
        if (i < elements.size() && !elements[i].is_spread) {
            MaybeType type = c.check_expression(*elements[i].expr);
            c.bind_destructuring(pattern.elements[i], *elements[i].expr, type);
        } else {
            // No element at this position, or a spread whose length is unknown here, leaves the
            // name as Any.
            c.bind_pattern(pattern.elements[i], any());
        }
    }
    if (!pattern.rest) return;
    // Stays absent when no elements are left over, which makes the rest binding an Array of Any.
    MaybeType rest;
    for (size_t i = pattern.elements.size(); i < elements.size(); ++i) {
        MaybeType type = c.check_expression(*elements[i].expr);
        // A spread adds the element type of its array, not the array type itself: spreading an
        // Array of Float joins in Float. Anything else spread adds Any.
        if (!elements[i].is_spread) rest = join_types(rest, type);
        else rest = join_types(rest, type && type->kind == K::Array ? arg_or_any(*type, 0) : any());
    }
    c.bind(*pattern.rest, Type{K::Array, {}, {any_or(rest)}});
}

// The type of the first pair whose key is the string literal `key`.
Type entry_type(TypeChecker& c, const ex::DictLiteral& dict, const std::string& key) {
    for (const DictEntry& entry : dict.entries) {
        // Spreads and entries without a value are skipped, as are keys that are not plain string
        // literals. With `{"a": 1}`, the key `a` yields Int and `b` falls through to Any.
        if (entry.is_spread || !entry.value) continue;
        const auto* literal = entry.key->get_if<ex::String>();
        if (literal && literal->value == key) return any_or(c.check_expression(**entry.value));
    }
    return any();
}

void bind_dict_literal(TypeChecker& c, const Pattern& pattern, const ex::DictLiteral& dict, const MaybeType& type) {
    for (const std::string& key : pattern.keys) c.bind(key, entry_type(c, dict, key));
    if (!pattern.rest) return;
    // The rest name takes the type of the whole literal, with no narrowing for the keys already
    // taken out.
    bool is_dict = type && type->kind == K::Dict;
    c.bind(*pattern.rest, is_dict ? *type : Type{K::Dict, {}, {any(), any()}});
}

}  // namespace

// The expression is consulted only when its literal form matches the pattern's kind. Every other
// pairing, such as an array pattern against a call, goes to bind_pattern and has just the inferred
// type to work from.
void TypeChecker::bind_destructuring(const Pattern& pattern, const Expr& value, const MaybeType& type) {
    if (pattern.kind == Pattern::Kind::Array) {
        if (const auto* array = value.get_if<ex::ArrayLiteral>()) return bind_array_literal(*this, pattern, *array);
    } else if (pattern.kind == Pattern::Kind::Dict) {
        if (const auto* dict = value.get_if<ex::DictLiteral>()) return bind_dict_literal(*this, pattern, *dict, type);
    }
    bind_pattern(pattern, type);
}

// Works from one type for the whole value, so all names at one level of an array pattern share its
// element type. Nested patterns recurse with that element type as their own value.
void TypeChecker::bind_pattern(const Pattern& pattern, const MaybeType& type) {
    switch (pattern.kind) {
    case Pattern::Kind::Identifier: bind(pattern.name, type); return;
    case Pattern::Kind::Ignore: return;
    case Pattern::Kind::Array: {
        Type element = any();
        if (type && type->kind == K::Array) {
            element = arg_or_any(*type, 0);
        } else if (type && type->kind != K::Any) {
            warn("Array destructuring expects an Array value, inferred " + type_debug_text(*type),
                 "Use an array value or bind the value without destructuring");
        }
        for (const Pattern& inner : pattern.elements) bind_pattern(inner, element);
        if (pattern.rest) bind(*pattern.rest, Type{K::Array, {}, {element}});
        return;
    }
    case Pattern::Kind::Dict: {
        Type key = any(), value = any();
        if (type && type->kind == K::Dict) {
            key = arg_or_any(*type, 0);
            value = arg_or_any(*type, 1);
        } else if (type && type->kind != K::Any) {
            warn("Dictionary destructuring expects a Dict value, inferred " + type_debug_text(*type),
                 "Use a dictionary value or bind the value without destructuring");
        }
        // A Dict type has one value type for all keys, so with Dict<String, Int> every name
        // becomes Int. The key type matters only to the rest binding.
        for (const std::string& name : pattern.keys) bind(name, value);
        if (pattern.rest) bind(*pattern.rest, Type{K::Dict, {}, {key, value}});
        return;
    }
    }
}

// Judges by literal form alone and recurses into arrays and dictionaries. Names, calls and other
// expressions give no type, since answering for them would take a checker's scopes.
MaybeType literal_type(const Expr& expr) {
    if (expr.is<ex::Int>()) return Type::simple(K::Int);
    if (expr.is<ex::Float>()) return Type::simple(K::Float);
    if (expr.is<ex::String>() || expr.is<ex::InterpolatedString>()) return Type::simple(K::String);
    if (expr.is<ex::Bool>()) return Type::simple(K::Bool);
    if (const auto* literal = expr.get_if<ex::StructInstance>()) return Type{K::Struct, literal->name, {}};
    if (const auto* array = expr.get_if<ex::ArrayLiteral>()) {
        MaybeType element;
        for (const ArrayElement& item : array->elements) {
            // What a spread contributes is not worked out here, so it joins in as Any. An empty
            // literal leaves `element` absent and ends as Array<Any>.
            element = join_types(element, item.is_spread ? MaybeType(any()) : literal_type(*item.expr));
        }
        return Type{K::Array, {}, {any_or(element)}};
    }
    if (const auto* dict = expr.get_if<ex::DictLiteral>()) {
        MaybeType key, value;
        for (const DictEntry& entry : dict->entries) {
            // Tests for a value before `**entry.value` is read below; an entry that is not a full
            // pair adds Any to both the key and the value type.
            bool pair = !entry.is_spread && entry.value;
            key = join_types(key, pair ? literal_type(*entry.key) : MaybeType(any()));
            value = join_types(value, pair ? literal_type(**entry.value) : MaybeType(any()));
        }
        return Type{K::Dict, {}, {any_or(key), any_or(value)}};
    }
    return std::nullopt;
}

}  // namespace zorv
