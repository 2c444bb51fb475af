// Checking expressions: every expression gets an optional static type, and
// the mismatches visible on the way (operands, calls, structs, spreads,
// index and try operators) become warnings.
#include <algorithm>

#include "builtins/dotted_names.hpp"
#include "interpreter/mod.hpp"
#include "type_checker/checker.hpp"

namespace zorv {

namespace {

using K = Type::Kind;

// An empty MaybeType means the type is unknown, while Any is a type in its own right. Most checks
// stay silent on both, but an unknown type cannot sit inside another Type, so any_or turns it into
// Any wherever a container or function type is built.
Type any() { return Type::simple(K::Any); }
Type wrap(K kind, Type inner) { return Type{kind, {}, {std::move(inner)}}; }
// A Dict keeps its key type first and its value type second, which is the order arg0 and arg1 read
// back for spreads and index access.
Type dict_of(Type key, Type value) { return Type{K::Dict, {}, {std::move(key), std::move(value)}}; }
Type any_or(MaybeType type) { return type ? std::move(*type) : any(); }
bool is(const MaybeType& type, K kind) { return type && type->kind == kind; }
std::string text(const Type& type) { return type_debug_text(type); }

// The first argument of a generic type, Any when a hand-made one lacks it.
Type arg0(const Type& type) { return type.args.empty() ? any() : type.args[0]; }
// The size test covers types with one argument as well as none, so a Dict built with only a key
// type reads as having Any values.
Type arg1(const Type& type) { return type.args.size() < 2 ? any() : type.args[1]; }

// Peels one Promise layer: Promise[Int] becomes Int, and a type that is no Promise comes back
// unchanged. It lets async callbacks be treated by what they finally yield.
Type without_promise(const Type& type) { return type.kind == K::Promise ? arg0(type) : type; }

// A Function type stores its parameter types in order and its return type last, as
// check_function_literal builds it: {Int, String, Bool} takes Int and String and returns Bool. The
// result is a reference into the argument, so the function type must outlive its use; the static
// fallback serves a type with no arguments at all.
const Type& function_return(const Type& function) {
    static const Type fallback = any();
    return function.args.empty() ? fallback : function.args.back();
}

bool is_comparison(std::string_view op) {
    return op == "<" || op == ">" || op == "==" || op == "!=" || op == "<=" || op == ">=";
}

// The operand is checked before the operator is looked at, so warnings inside it appear even when
// the operator itself gives no type.
MaybeType check_unary(TypeChecker& c, const ex::UnaryOp& unary) {
    MaybeType operand = c.check_expression(*unary.operand);
    if (unary.op == "!") return is(operand, K::Bool) ? Type::simple(K::Bool) : operand;
    if (unary.op == "-") return operand;
    return std::nullopt;
}

// A struct whose type declares the operator's method: the method decides.
std::optional<MaybeType> operator_method_result(TypeChecker& c, const MaybeType& left, std::string_view op) {
    // The outer optional tells whether a method decides at all, the inner one is the resulting
    // type. Each early return here leaves the outer one empty, which sends check_binary on to its
    // built-in rules.
    if (!is(left, K::Struct)) return std::nullopt;
    auto method = operator_method_name(op);
    if (!method) return std::nullopt;
    auto info = c.struct_types.find(left->name);
    if (info == c.struct_types.end()) return std::nullopt;
    auto found = info->second.methods.find(std::string(*method));
    if (found == info->second.methods.end()) return std::nullopt;
    // A comparison gives Bool whatever return type the method declares. The other operators take
    // the declared type, or Any when the method has none.
    if (is_comparison(op)) return MaybeType(Type::simple(K::Bool));
    return MaybeType(any_or(found->second.return_type));
}

// Two numbers give Int only when both are Int: Int * Int is Int, Int * Float is Float. Two Strings
// combine under + alone; every other pairing has no result here, and the caller decides whether
// that deserves a warning.
MaybeType arithmetic_result(const Type& left, std::string_view op, const Type& right) {
    bool numeric_left = left.kind == K::Int || left.kind == K::Float;
    bool numeric_right = right.kind == K::Int || right.kind == K::Float;
    if (numeric_left && numeric_right) {
        return Type::simple(left.kind == K::Int && right.kind == K::Int ? K::Int : K::Float);
    }
    if (op == "+" && left.kind == K::String && right.kind == K::String) return Type::simple(K::String);
    return std::nullopt;
}

MaybeType check_binary(TypeChecker& c, const ex::BinaryOp& binary) {
    // Both sides are checked before any rule applies, so nested warnings come out left to right
    // and neither side is skipped by an early return.
    MaybeType left = c.check_expression(*binary.left);
    MaybeType right = c.check_expression(*binary.right);
    const std::string& op = binary.op;
    // Struct methods come before the built-in rules, since a struct operand would otherwise be
    // reported as an incompatible type. Only the left operand's struct is consulted.
    if (auto result = operator_method_result(c, left, op)) return *result;
    if (is_comparison(op)) {
        // Compatibility can hold in one direction only, so the warning needs both directions to
        // fail. An unknown type on either side silences it.
        if (left && right && !types_compatible(*left, *right) && !types_compatible(*right, *left)) {
            c.warn("Comparison '" + op + "' between incompatible types: " + text(*left) + " and " + text(*right),
                   "Convert one value to match the type of the other",
                   "Comparison operators require both operands to have compatible types");
        }
        // The type is Bool even after a warning, so an enclosing expression is checked as usual
        // instead of losing its type over this mismatch.
        return Type::simple(K::Bool);
    }
    // Operators outside these four get no static type and no warning; their operands have already
    // been checked above.
    if (op != "+" && op != "-" && op != "*" && op != "/") return std::nullopt;
    if (!left || !right) return std::nullopt;
    if (auto result = arithmetic_result(*left, op, *right)) return result;
    // Reached only when arithmetic_result has no answer. Any may still fit at runtime, so it stays
    // silent, and so do two operands of one and the same type; String + Int is reported.
    if (left->kind != K::Any && right->kind != K::Any && !(*left == *right)) {
        c.warn("Binary operation '" + op + "' with incompatible types: " + text(*left) + " and " + text(*right));
    }
    return std::nullopt;
}

// Arguments against a named callee's parameters: the count first, then each
// argument's type right after it is checked.
MaybeType check_signature_call(TypeChecker& c, const std::string& name, const std::vector<MaybeType>& params,
                               const MaybeType& result, const std::vector<Expr>& args) {
    // An empty parameter list skips the count check altogether, so a signature without parameters
    // accepts any number of arguments here.
    if (!params.empty()) {
        // The minimum is the length of the leading run of typed parameters. With {Int, unknown,
        // Int} it is 1, so one to three arguments pass. Parameters taken from a Function type all
        // have types, so there the minimum equals the full count and two parameters read as "2-2".
        size_t minimum = 0;
        while (minimum < params.size() && params[minimum]) ++minimum;
        if (args.size() > params.size() || args.size() < minimum) {
            c.warn("Function '" + name + "' expects " + std::to_string(minimum) + "-" +
                   std::to_string(params.size()) + " arguments but got " + std::to_string(args.size()));
        }
    }
    // Every argument is checked, even those past the last parameter, so their own warnings still
    // show after a wrong count. Only the comparison is limited to parameters that exist and have a
    // type.
    for (size_t i = 0; i < args.size(); ++i) {
        MaybeType arg = c.check_expression(args[i]);
        if (i < params.size() && params[i] && arg && !types_compatible(*params[i], *arg)) {
            c.warn("Function '" + name + "' parameter " + std::to_string(i + 1) + " expects " + text(*params[i]) +
                   " but got " + text(*arg));
        }
    }
    return result;
}

// Checks arguments for their warnings alone and drops their types. The start index lets a caller
// skip arguments it has already checked.
void check_all(TypeChecker& c, const std::vector<Expr>& args, size_t from = 0) {
    for (size_t i = from; i < args.size(); ++i) c.check_expression(args[i]);
}

// Reads args[0] and args[1] without a test, so the caller must pass at least two arguments. An
// empty outer result means the special form does not apply and the call goes through the ordinary
// lookup.
std::optional<MaybeType> check_parallel_map(TypeChecker& c, const std::vector<Expr>& args) {
    MaybeType items = c.check_expression(args[0]);
    const auto* literal = args[1].get_if<ex::Function>();
    if (!is(items, K::Array) || !literal) return std::nullopt;
    // The array's element type serves as the hint for the callback's first parameter: over an
    // Array[Int], an unannotated x in the callback is Int inside its body.
    Type mapped = c.check_function_literal(*literal, arg0(*items));
    check_all(c, args, 2);
    // The Promise wraps the whole array, not its elements. A callback returning Int and an async
    // one returning Promise[Int] both give Promise[Array[Int]].
    return MaybeType(wrap(K::Promise, wrap(K::Array, without_promise(function_return(mapped)))));
}

void warn_undefined_function(TypeChecker& c, const std::string& name) {
    // The warning is recorded first and then completed through the returned reference, which adds
    // the error kind and a similarly spelled known name.
    Diagnostic& warning = c.warn("Undefined function '" + name + "'", std::nullopt,
                                 "Function must be defined before it is called");
    warning.kind = ErrorKind::UndefinedFunction;
    warning.suggestion = suggest_similar_name(name, c.function_signature_names());
}

MaybeType check_named_call(TypeChecker& c, const std::string& name, const std::vector<Expr>& args) {
    // This comes before the variable lookup because checking a callback binds names; an iterator
    // into the variable table taken earlier might not survive that.
    if ((name == "parallel_map" || name == "par_map") && args.size() >= 2) {
        if (auto result = check_parallel_map(c, args)) return *result;
    }
    auto variable = c.variable_types.find(name);
    // A variable named contains takes the name over, so the built-in rule applies only while none
    // is bound.
    if (name == "contains" && c.contains_check_enabled && variable == c.variable_types.end()) {
        return c.check_contains_call(args);
    }
    // Variables are looked up before function signatures, so a local binding hides a function of
    // the same name, as it does in check_identifier.
    if (variable != c.variable_types.end()) {
        const MaybeType callee = variable->second;  // the table may change while arguments are checked
        if (is(callee, K::Function) && !callee->args.empty()) {
            // Everything but the last type argument is a parameter; the last is the return type
            // passed on separately. The enclosing test for a non-empty list keeps end() - 1 valid.
            std::vector<MaybeType> params(callee->args.begin(), callee->args.end() - 1);
            return check_signature_call(c, name, params, callee->args.back(), args);
        }
        check_all(c, args);
        // A variable of unknown type may well hold a function, so the call gives an unknown result
        // without a warning.
        if (!callee) return std::nullopt;
        if (callee->kind == K::Any) return any();
        c.warn("Cannot call '" + name + "' with non-callable type " + text(*callee));
        return std::nullopt;
    }
    if (auto found = c.function_signatures.find(name); found != c.function_signatures.end()) {
        // Copied for the same reason as the variable's type above: check_signature_call keeps
        // references to the parameters and result while it checks arguments.
        const FunctionSignature signature = found->second;
        return check_signature_call(c, name, signature.params, signature.return_type, args);
    }
    warn_undefined_function(c, name);
    return std::nullopt;
}

// Handles callees that are not bare names, such as a call on the result of another call. Arguments
// are checked before the callee is judged, so their warnings appear even when the value turns out
// not to be callable.
MaybeType check_value_call(TypeChecker& c, const ex::Call& call) {
    MaybeType callee = c.check_expression(*call.function);
    std::vector<MaybeType> args;
    args.reserve(call.args.size());
    for (const Expr& arg : call.args) args.push_back(c.check_expression(arg));
    if (!callee || callee->kind == K::Any) return any();
    if (callee->kind != K::Function) {
        c.warn("Cannot call value with non-callable type " + text(*callee),
               "Call a function or keep the value dynamic until runtime");
        return std::nullopt;
    }
    // The return type takes one place in the list, hence the subtraction; the empty case is kept
    // apart because size() - 1 would wrap around to a huge number.
    size_t param_count = callee->args.empty() ? 0 : callee->args.size() - 1;
    if (param_count != args.size()) {
        c.warn("Callable expects " + std::to_string(param_count) + " arguments but got " +
               std::to_string(args.size()));
    }
    // After a count mismatch the overlapping part is still compared: three parameters and two
    // arguments check the first two pairs.
    for (size_t i = 0; i < param_count && i < args.size(); ++i) {
        if (args[i] && !types_compatible(callee->args[i], *args[i])) {
            c.warn("Callable parameter " + std::to_string(i + 1) + " expects " + text(callee->args[i]) +
                   " but got " + text(*args[i]));
        }
    }
    return function_return(*callee);
}

MaybeType check_call(TypeChecker& c, const ex::Call& call) {
    if (const auto* name = call.function->get_if<ex::Identifier>()) return check_named_call(c, name->name, call.args);
    return check_value_call(c, call);
}

MaybeType check_struct_literal(TypeChecker& c, const ex::StructInstance& literal) {
    auto found = c.struct_types.find(literal.name);
    // Known-ness is settled once, before the fields are checked. The iterator itself is not used
    // later, because checking a value may change the table.
    bool known = found != c.struct_types.end();
    for (const auto& [field, value] : literal.fields) {
        MaybeType type = c.check_expression(value);
        // Fields of an unknown struct are still checked for warnings of their own, but there is no
        // declaration to compare them with.
        if (!known) continue;
        // Re-found each time: checking the value may have added structs.
        const StructTypeInfo& info = c.struct_types.find(literal.name)->second;
        auto declared = info.fields.find(field);
        if (declared == info.fields.end()) {
            c.warn("Struct '" + literal.name + "' has no declared field '" + field + "'",
                   "Use a declared field name or update the struct definition");
        } else if (declared->second && type && !types_compatible(*declared->second, *type)) {
            c.warn("Struct '" + literal.name + "." + field + "' expects " + text(*declared->second) + " but got " +
                   text(*type),
                   "Convert the field value or correct the struct annotation");
        }
    }
    // A known struct keeps its type even if some fields were reported, so later member accesses
    // and method calls can still be checked against it.
    if (known) return Type{K::Struct, literal.name, {}};
    c.warn("Unknown struct '" + literal.name + "'", "Define or import the struct before constructing it");
    return any();
}

MaybeType check_member(TypeChecker& c, const ex::FieldAccess& access) {
    MaybeType object = c.check_expression(*access.object);
    // An unknown object gives Any rather than an unknown type, and no warning, since its members
    // can't be judged.
    if (!object) return any();
    if (object->kind == K::Module) return c.module_member_type(object->name, access.field);
    if (object->kind != K::Struct) return any();
    auto info = c.struct_types.find(object->name);
    if (info == c.struct_types.end()) return any();
    // Fields are tried before methods, so a field hides a method of the same name. A field
    // declared without a type reads as Any.
    if (auto field = info->second.fields.find(access.field); field != info->second.fields.end()) {
        return any_or(field->second);
    }
    if (auto method = info->second.methods.find(access.field); method != info->second.methods.end()) {
        // A method named without being called becomes a function value, so it can be stored and
        // checked later like any other callable.
        return signature_function_type(method->second);
    }
    c.warn("Struct '" + object->name + "' has no field or method '" + access.field + "'",
           "Check the field name against the struct definition");
    return any();
}

// Folds the element types into one with join_types, starting from nothing. An array with no
// elements never sets it and becomes Array[Any].
MaybeType check_array(TypeChecker& c, const ex::ArrayLiteral& array) {
    MaybeType element;
    for (const ArrayElement& item : array.elements) {
        MaybeType type = c.check_expression(*item.expr);
        if (!item.is_spread) {
            element = join_types(element, type);
        } else if (is(type, K::Array)) {
            // Spreading contributes the inner element type, not the array: a spread Array[Int]
            // adds Int.
            element = join_types(element, arg0(*type));
        } else {
            // An operand of unknown type is not reported, as it may be an array at runtime, but it
            // still adds Any to the element type, as a wrong operand does.
            if (type) c.warn("Array spread expects Array value, got " + text(*type));
            element = join_types(element, any());
        }
    }
    return wrap(K::Array, any_or(std::move(element)));
}

MaybeType check_dict(TypeChecker& c, const ex::DictLiteral& dict) {
    MaybeType key, value;
    for (const DictEntry& entry : dict.entries) {
        if (!entry.is_spread) {
            key = join_types(key, c.check_expression(*entry.key));
            // An entry may come without a value expression; it then joins an unknown type into the
            // value side, while its key is checked as usual.
            value = join_types(value, entry.value ? c.check_expression(**entry.value) : std::nullopt);
            continue;
        }
        // A spread entry keeps its operand in the key slot, so the key is what gets checked here,
        // and its Dict type feeds both the key and the value side.
        MaybeType type = c.check_expression(*entry.key);
        if (is(type, K::Dict)) {
            key = join_types(key, arg0(*type));
            value = join_types(value, arg1(*type));
            continue;
        }
        if (type) c.warn("Dict spread expects Dict value, got " + text(*type));
        key = join_types(key, any());
        value = join_types(value, any());
    }
    // An empty literal leaves both sides unset and becomes Dict[Any, Any].
    return dict_of(any_or(std::move(key)), any_or(std::move(value)));
}

MaybeType check_index(TypeChecker& c, const ex::IndexAccess& access) {
    MaybeType object = c.check_expression(*access.object);
    // The index is checked even if the object's type is unknown, so warnings inside it are not
    // lost.
    MaybeType index = c.check_expression(*access.index);
    if (is(object, K::String)) {
        if (is(index, K::Int) || is(index, K::Any)) return Type::simple(K::String);
        c.warn("String index access expects integer index");
        return any();
    }
    if (is(object, K::Array)) return arg0(*object);
    // Indexing a Dict yields its value type, the second argument: Dict[String, Int] gives Int.
    // Neither Array nor Dict compares the index type here.
    if (is(object, K::Dict)) return arg1(*object);
    return any();
}

MaybeType check_try(TypeChecker& c, const ex::Try& t) {
    MaybeType operand = c.check_expression(*t.expr);
    // Unknown and Any operands may hold a Result at runtime, so they pass silently and the
    // unwrapped type stays unknown.
    if (!operand || operand->kind == K::Any) return std::nullopt;
    // An Option unwraps as a Result does: None returns from the function.
    if (operand->kind == K::Result || operand->kind == K::Option) return arg0(*operand);
    c.warn("Try operator (?) can only be used on Result values");
    return std::nullopt;
}

MaybeType check_await(TypeChecker& c, const ex::Await& a) {
    MaybeType operand = c.check_expression(*a.expr);
    if (!operand) return any();
    // Removes a single Promise layer. An operand that is no Promise keeps its type, so awaiting an
    // Int is still Int and draws no warning.
    if (operand->kind == K::Promise) return arg0(*operand);
    return operand;
}

// Methods every dictionary, array and string answers, by receiver kind.
MaybeType builtin_method_result(const Type& receiver, std::string_view method) {
    auto in = [method](std::initializer_list<std::string_view> names) {
        for (auto name : names) {
            if (name == method) return true;
        }
        return false;
    };
    // A break leads to the final Any, so a method name missing from these lists gives a dynamic
    // result, not a warning. A new method needs an entry here only to gain a more exact type.
    switch (receiver.kind) {
    case K::Dict:
        if (method == "len") return Type::simple(K::Int);
        if (in({"has_key", "contains"})) return Type::simple(K::Bool);
        break;
    case K::Array:
        if (method == "len") return Type::simple(K::Int);
        if (in({"is_empty", "contains"})) return Type::simple(K::Bool);
        break;
    case K::String:
        if (in({"len", "index_of", "count_chars"})) return Type::simple(K::Int);
        if (in({"trim", "upper", "lower", "char_at", "replace", "to_upper", "to_lower", "trim_end", "substring",
                "capitalize", "trim_start", "replace_str"})) {
            return Type::simple(K::String);
        }
        if (method == "split") return wrap(K::Array, Type::simple(K::String));
        if (in({"contains", "is_empty", "ends_with", "starts_with"})) return Type::simple(K::Bool);
        break;
    default: break;
    }
    return any();
}

MaybeType check_struct_method(TypeChecker& c, const std::string& type_name, const std::string& method,
                              const FunctionSignature& signature, const std::vector<MaybeType>& args) {
    const auto& params = signature.params;
    std::string label = "Method '" + type_name + "." + method + "'";
    // Unlike check_signature_call there is no range: a non-empty parameter list demands exactly
    // that many arguments, whether or not the parameters have types. An empty list skips the count
    // check.
    if (!params.empty() && params.size() != args.size()) {
        c.warn(label + " expects " + std::to_string(params.size()) + " arguments but got " +
               std::to_string(args.size()));
    }
    for (size_t i = 0; i < params.size() && i < args.size(); ++i) {
        if (params[i] && args[i] && !types_compatible(*params[i], *args[i])) {
            c.warn(label + " parameter " + std::to_string(i + 1) + " expects " + text(*params[i]) + " but got " +
                   text(*args[i]));
        }
    }
    // The declared return type is passed on as it is, so a method without one gives an unknown
    // type, not Any.
    return signature.return_type;
}

// Whether a bare name means something of the program's own here.
bool program_binds(const TypeChecker& c, const std::string& name) {
    return c.variable_types.contains(name) || c.function_signatures.contains(name) || c.struct_types.contains(name);
}

MaybeType check_method_call(TypeChecker& c, const ex::MethodCall& call) {
    // `Head.member(args)` of a dotted builtin, while nothing binds `Head`,
    // is the call of that builtin as the runtimes make it.
    if (const auto* head = call.object->get_if<ex::Identifier>(); head && !program_binds(c, head->name)) {
        // The test runs before the object is checked, because the head names no value of its own.
        // If the pair is no dotted builtin, the call continues as an ordinary method call.
        if (std::optional<std::string_view> dotted = dotted_builtin_name(head->name, call.method)) {
            return check_named_call(c, std::string(*dotted), call.args);
        }
    }
    MaybeType object = c.check_expression(*call.object);
    const auto* literal = call.args.empty() ? nullptr : call.args[0].get_if<ex::Function>();
    // Only a function literal on a known array gets this path, because the element type must reach
    // the callback before its body is checked. A callback passed by name takes the general path
    // below.
    if (literal && is(object, K::Array) && (call.method == "map" || call.method == "filter")) {
        Type element = arg0(*object);
        Type mapped = c.check_function_literal(*literal, element);
        check_all(c, call.args, 1);
        // map takes the callback's return type, without its Promise if async, while filter keeps
        // the element type: on Array[Int], a callback returning String gives Array[String] for map
        // and Array[Int] for filter.
        return wrap(K::Array, call.method == "map" ? without_promise(function_return(mapped)) : element);
    }
    std::vector<MaybeType> args;
    args.reserve(call.args.size());
    for (const Expr& arg : call.args) args.push_back(c.check_expression(arg));
    if (!object) return any();
    // A struct method that was declared decides the type. If the struct or the method is not
    // found, control falls through to builtin_method_result, which gives Any for a struct.
    if (object->kind == K::Struct) {
        auto info = c.struct_types.find(object->name);
        if (info != c.struct_types.end()) {
            auto method = info->second.methods.find(call.method);
            if (method != info->second.methods.end()) {
                const FunctionSignature signature = method->second;
                return check_struct_method(c, object->name, call.method, signature, args);
            }
        }
    }
    return builtin_method_result(*object, call.method);
}

MaybeType check_identifier(TypeChecker& c, const std::string& name) {
    // A variable can be bound without a type, so an empty result here doesn't mean the name is
    // unbound. The function table is not tried in that case.
    if (auto found = c.variable_types.find(name); found != c.variable_types.end()) return found->second;
    if (auto found = c.function_signatures.find(name); found != c.function_signatures.end()) {
        return signature_function_type(found->second);
    }
    return std::nullopt;
}

// Ok, Err and Some of a value of unknown type stay unknown.
MaybeType wrapped_value(TypeChecker& c, const Expr& inner, K kind, bool as_error) {
    MaybeType value = c.check_expression(inner);
    if (!value) return std::nullopt;
    if (kind == K::Option) return Type::option(std::move(*value));
    // The side the value does not cover becomes Any: Ok(1) is Result[Int, Any] and Err("x") is
    // Result[Any, String].
    return as_error ? Type::result(any(), std::move(*value)) : Type::result(std::move(*value), any());
}

}  // namespace

MaybeType TypeChecker::check_expression(const Expr& expr) {
    // Subexpressions come back through this method, so depth counts the nesting of the expression
    // now being checked. The test stands before the increment, so the early return leaves the
    // counter balanced.
    if (depth >= max_depth) {
        warn("Type checker recursion depth exceeded (max: " + std::to_string(max_depth) +
             "). Possible infinite loop in type inference.");
        return std::nullopt;
    }
    ++depth;
    MaybeType type = infer_expression(expr);
    --depth;
    return type;
}

MaybeType TypeChecker::infer_expression(const Expr& expr) {
    TypeChecker& c = *this;
    // One branch per expression kind, chosen at compile time. The last else takes whatever is left
    // as a method call, so a new kind needs its own branch above it.
    return std::visit(
        [&c](const auto& e) -> MaybeType {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ex::Identifier>) return check_identifier(c, e.name);
            else if constexpr (std::is_same_v<E, ex::Int>) return Type::simple(K::Int);
            else if constexpr (std::is_same_v<E, ex::Float>) return Type::simple(K::Float);
            else if constexpr (std::is_same_v<E, ex::String>) return Type::simple(K::String);
            else if constexpr (std::is_same_v<E, ex::Bool>) return Type::simple(K::Bool);
            else if constexpr (std::is_same_v<E, ex::InterpolatedString>) {
                // Only the embedded expressions need checking; whatever their types, the whole is
                // a String.
                for (const auto& part : e.parts) {
                    if (!part.is_text()) c.check_expression(*std::get<Box<Expr>>(part.value));
                }
                return Type::simple(K::String);
            } else if constexpr (std::is_same_v<E, ex::Function>) return c.check_function_literal(e, std::nullopt);
            else if constexpr (std::is_same_v<E, ex::UnaryOp>) return check_unary(c, e);
            else if constexpr (std::is_same_v<E, ex::BinaryOp>) return check_binary(c, e);
            else if constexpr (std::is_same_v<E, ex::Call>) return check_call(c, e);
            else if constexpr (std::is_same_v<E, ex::Tag>) return std::nullopt;
            else if constexpr (std::is_same_v<E, ex::StructInstance>) return check_struct_literal(c, e);
            else if constexpr (std::is_same_v<E, ex::FieldAccess>) return check_member(c, e);
            else if constexpr (std::is_same_v<E, ex::ArrayLiteral>) return check_array(c, e);
            else if constexpr (std::is_same_v<E, ex::DictLiteral>) return check_dict(c, e);
            else if constexpr (std::is_same_v<E, ex::IndexAccess>) return check_index(c, e);
            else if constexpr (std::is_same_v<E, ex::Spread>) {
                // This covers a spread met as an expression by itself; check_array and check_dict
                // handle flagged spread entries themselves. The operand is checked for its
                // warnings only.
                c.check_expression(*e.expr);
                return std::nullopt;
            } else if constexpr (std::is_same_v<E, ex::Ok>) return wrapped_value(c, *e.expr, K::Result, false);
            else if constexpr (std::is_same_v<E, ex::Err>) return wrapped_value(c, *e.expr, K::Result, true);
            else if constexpr (std::is_same_v<E, ex::Some>) return wrapped_value(c, *e.expr, K::Option, false);
            else if constexpr (std::is_same_v<E, ex::None>) return Type::option(any());
            else if constexpr (std::is_same_v<E, ex::Try>) return check_try(c, e);
            else if constexpr (std::is_same_v<E, ex::Yield>) {
                return e.value ? c.check_expression(**e.value) : MaybeType(any());
            } else if constexpr (std::is_same_v<E, ex::Await>) return check_await(c, e);
            else return check_method_call(c, e);
        },
        expr.node);
}

// Checks the body in a scope of its own and builds the function's type from annotations, the hint
// and the returns seen. For (x: Int, y) returning String, the type arguments are {Int, Any,
// String}. The hint reaches only the first parameter, and only if it has no annotation.
Type TypeChecker::check_function_literal(const ex::Function& literal, const MaybeType& hint) {
    push_scope();
    std::vector<Type> params;
    params.reserve(literal.params.size() + 1);
    for (size_t i = 0; i < literal.params.size(); ++i) {
        // The list of annotations may be shorter than the list of parameters, so the index is
        // tested before the entry is read.
        bool annotated = i < literal.param_types.size() && literal.param_types[i];
        MaybeType type = annotated ? MaybeType(*literal.param_types[i]) : (i == 0 ? hint : std::nullopt);
        // The binding keeps an unknown type as unknown, while the function type records it as Any.
        // It must come before the move in the next step empties the type.
        bind(literal.params[i], type);
        params.push_back(any_or(std::move(type)));
    }
    // Saved because a literal can sit inside another function's body; without the restore after
    // the body, the rest of the outer function would be checked against this literal's return
    // type.
    MaybeType saved_return = std::move(current_return_type);
    current_return_type = literal.return_type ? MaybeType(*literal.return_type) : std::nullopt;
    // A fresh slot collects the return types seen in this body, apart from those of an enclosing
    // function. It is read before it is popped, and each push needs its pop.
    return_type_stack.emplace_back();
    check_statements(literal.body);
    MaybeType observed = std::move(return_type_stack.back());
    return_type_stack.pop_back();
    pop_scope();
    current_return_type = std::move(saved_return);
    // A declared return type wins over the observed one; with neither, the result is Any. The
    // Promise of an async literal goes around whichever was chosen.
    Type returned = literal.return_type ? *literal.return_type : any_or(std::move(observed));
    if (literal.is_async) returned = wrap(K::Promise, std::move(returned));
    params.push_back(std::move(returned));
    return Type{K::Function, {}, std::move(params)};
}

const std::vector<std::string>& TypeChecker::function_signature_names() {
    if (sorted_function_names.size() != function_signatures.size()) {
        sorted_function_names.clear();
        sorted_function_names.reserve(function_signatures.size());
        for (const auto& entry : function_signatures) sorted_function_names.push_back(entry.first);
        // Sorting gives the suggestion search the same order of names each time, independent of
        // how the table iterates.
        std::sort(sorted_function_names.begin(), sorted_function_names.end());
    }
    return sorted_function_names;
}

MaybeType TypeChecker::check_contains_call(const std::vector<Expr>& args) {
    std::vector<MaybeType> types;
    types.reserve(args.size());
    // All arguments are checked before the count is judged, so a wrong count doesn't hide warnings
    // inside them.
    for (const Expr& arg : args) types.push_back(check_expression(arg));
    if (types.size() != 2) {
        warn("Function 'contains' expects 2 arguments but got " + std::to_string(types.size()));
        return any();
    }
    const MaybeType& haystack = types[0];
    if (!haystack || haystack->kind == K::Any) return any();
    MaybeType result;
    // The result depends on the haystack: Array and Dict give Bool, String gives Int. The method
    // form in builtin_method_result gives Bool for a String too, so the two rules can't simply be
    // merged.
    if (haystack->kind == K::Array || haystack->kind == K::Dict) result = Type::simple(K::Bool);
    else if (haystack->kind == K::String) result = Type::simple(K::Int);
    else {
        warn("Function 'contains' first argument must be String, Array or Dict");
        return any();
    }
    const MaybeType& needle = types[1];
    // An Array may hold elements of any type, so its needle is not restricted. An unknown or Any
    // needle passes for String and Dict as well.
    if (haystack->kind != K::Array && needle && needle->kind != K::String && needle->kind != K::Any) {
        warn("Function 'contains' requires a String needle for String or Dict input");
    }
    return result;
}

}  // namespace zorv
