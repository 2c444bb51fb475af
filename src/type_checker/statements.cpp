// Checking statements: bindings with their annotations, assignments,
// function and struct declarations, returns, and the scopes of blocks.
#include <algorithm>

#include "type_checker/checker.hpp"

namespace zorv {

namespace {

using K = Type::Kind;

// An absent actual type is never a mismatch, so values of unknown type draw no warning. A true
// result also guarantees that `actual` is present, which callers rely on when they dereference it
// for the message.
bool mismatched(const Type& expected, const MaybeType& actual) {
    return actual && !types_compatible(expected, *actual);
}

std::string quoted(const std::string& name) { return "'" + name + "'"; }

void check_let(TypeChecker& c, const st::Let& let) {
    // The value is checked before anything is bound, so in `let x = x + 1` the right-hand `x`
    // still refers to the earlier binding.
    MaybeType value = c.check_expression(let.value);
    if (let.pattern.kind == Pattern::Kind::Identifier) {
        const std::string& name = let.pattern.name;
        if (!let.type_annotation) {
            c.bind(name, std::move(value));
            return;
        }
        const Type& declared = *let.type_annotation;
        // This mark is what check_assign looks for: from here on, assignments to the name are
        // compared with the declared type instead of replacing it.
        c.set_annotated(name, true);
        if (mismatched(declared, value)) {
            c.warn("Type mismatch: variable " + quoted(name) + " declared as " + type_debug_text(declared) +
                       " but assigned " + type_debug_text(*value),
                   "Try removing the type annotation or converting the value to the correct type");
        }
        // The declared type is stored even after a mismatch. `let x: Int = "a"` warns here, and
        // later uses still see `x` as Int.
        c.set_variable(name, declared);
        return;
    }
    // The annotation is only compared with the value as a whole; the names take their types from
    // the value below.
    if (let.type_annotation && mismatched(*let.type_annotation, value)) {
        c.warn("Destructuring annotation expects " + type_debug_text(*let.type_annotation) + " but the value is " +
                   type_debug_text(*value),
               "Match the annotation to the collection shape or remove it");
    }
    // Both the expression and its type are passed on, because a literal can be matched element by
    // element while other values have only their type.
    c.bind_destructuring(let.pattern, let.value, value);
}

// Follows the same path as a `let` with a plain name: unannotated constants take the value's type,
// annotated ones keep the declared type whether or not the value fits.
void check_const(TypeChecker& c, const st::Const& constant) {
    MaybeType value = c.check_expression(constant.value);
    if (!constant.type_annotation) {
        c.bind(constant.name, std::move(value));
        return;
    }
    const Type& declared = *constant.type_annotation;
    c.set_annotated(constant.name, true);
    if (mismatched(declared, value)) {
        c.warn("Type mismatch: constant " + quoted(constant.name) + " declared as " + type_debug_text(declared) +
                   " but assigned " + type_debug_text(*value),
               "Constants must be initialized with a value matching their declared type");
    }
    c.set_variable(constant.name, declared);
}

// An annotated variable keeps its declared type; any other follows its
// latest assignment.
void check_assign(TypeChecker& c, const st::Assign& assign) {
    MaybeType value = c.check_expression(assign.value);
    const auto* target = assign.target.get_if<ex::Identifier>();
    // Only a plain name has a variable type to update or compare. For other targets the value has
    // been checked and nothing is recorded.
    if (!target) return;
    const std::string& name = target->name;
    // Without an annotation the type simply moves along: after `x = 1` and then `x = "a"`, `x` is
    // String and no warning is given.
    if (!c.annotated_variables.contains(name)) {
        c.set_variable(name, std::move(value));
        return;
    }
    auto found = c.variable_types.find(name);
    // The tests run in this order because each one guards the dereference in the next. An
    // annotated name with no recorded type is left alone.
    if (found == c.variable_types.end() || !found->second || !mismatched(*found->second, value)) return;
    std::string declared = type_debug_text(*found->second);
    c.warn("Type mismatch: cannot assign " + type_debug_text(*value) + " to variable " + quoted(name) +
               " of type " + declared,
           "Try converting the value with to_int(), to_float(), to_string(), or to_bool()",
           "Variable " + quoted(name) + " was declared with type " + declared);
}

// The body under its own scope and return slot; the answer is the
// function type with the declared return type, or else the one its returns
// show (under a Promise when async).
Type check_function_body(TypeChecker& c, const st::FuncDef& def, const FunctionSignature& signature) {
    MaybeType saved_return = std::move(c.current_return_type);
    // Set for every function, even to absent. Otherwise the returns of an unannotated inner
    // function would be compared with the declared type of the function around it.
    c.current_return_type = def.return_type ? MaybeType(*def.return_type) : std::nullopt;
    c.push_scope();
    // One entry per function being checked. check_return joins into the top entry, so the returns
    // of a nested function do not mix with those of the outer one.
    c.return_type_stack.emplace_back();
    for (size_t i = 0; i < def.params.size(); ++i) {
        const std::string& param = def.params[i];
        // `param_types` may be shorter than `params`, hence the bounds test. An explicit
        // annotation wins even for `self`; an unannotated `self` takes the enclosing struct's
        // type, and other parameters stay unknown.
        if (i < def.param_types.size() && def.param_types[i]) {
            c.bind(param, *def.param_types[i]);
        } else if (param == "self" && c.current_struct) {
            c.bind(param, Type{K::Struct, *c.current_struct, {}});
        } else {
            c.bind(param, std::nullopt);
        }
    }
    c.check_statements(def.body);
    // Moved out before the pop, since `back()` refers to the entry that the pop destroys.
    MaybeType observed = std::move(c.return_type_stack.back());
    c.return_type_stack.pop_back();
    c.pop_scope();
    c.current_return_type = std::move(saved_return);
    Type function = signature_function_type(signature);
    // With a declared return type the observed one is dropped; check_return has already compared
    // each return with the declaration.
    if (def.return_type) return function;
    // A body whose returns show no type gives Any. If they join to Int, an async function ends up
    // returning Promise<Int>.
    Type returned = observed ? std::move(*observed) : Type::simple(K::Any);
    if (def.is_async) returned = Type{K::Promise, {}, {std::move(returned)}};
    // The return type is the last argument of a function type, so replacing `back()` leaves the
    // parameters untouched.
    function.args.back() = std::move(returned);
    return function;
}

FunctionSignature declared_signature(const st::FuncDef& def) {
    return signature_from_declaration(def.params.size(), def.param_types, def.return_type, def.is_async);
}

// The name is bound before the body so that recursive calls see it.
void check_function(TypeChecker& c, const st::FuncDef& def) {
    FunctionSignature signature = declared_signature(def);
    // This first binding carries only what the declaration says. Without a declared return type it
    // is provisional, and the binding at the end replaces it once the body has been checked.
    c.bind(def.name, signature_function_type(signature));
    Type function = check_function_body(c, def, signature);
    if (def.return_type) return;
    // Only a signature already recorded under this name is updated; none is created here. This has
    // to come before the final bind, which moves `function` away.
    if (auto found = c.function_signatures.find(def.name); found != c.function_signatures.end()) {
        found->second.return_type = function.args.back();
    }
    c.bind(def.name, std::move(function));
}

void check_return(TypeChecker& c, const st::Return& ret) {
    // A bare `return` has no type, so it cannot cause a mismatch.
    MaybeType value = ret.value ? c.check_expression(*ret.value) : std::nullopt;
    // The stack is empty outside any function; a return there only has its expression checked.
    if (!c.return_type_stack.empty()) {
        c.return_type_stack.back() = join_types(c.return_type_stack.back(), value);
    }
    // Present only while checking a function that declares its return type. For an async function
    // the comparison is with the type as written, not with a Promise around it.
    if (c.current_return_type && mismatched(*c.current_return_type, value)) {
        std::string expected = type_debug_text(*c.current_return_type);
        c.warn("Return type mismatch: expected " + expected + " but got " + type_debug_text(*value),
               "Make sure the return value matches the function's declared return type",
               "Function expects to return " + expected);
    }
}

// A method is reached only through its struct, never by its bare name: a
// bare call inside the body means whatever the name means outside, as at
// run time. Without a declared return type it gets the inferred one.
void check_method(TypeChecker& c, const std::string& struct_name, const st::FuncDef& method) {
    Type function = check_function_body(c, method, declared_signature(method));
    // The struct is looked up after the body has been checked. Until this point the method's entry
    // holds only what its declaration gave, so an inferred return type becomes available when its
    // own body is finished.
    auto info = c.struct_types.find(struct_name);
    if (info == c.struct_types.end() || function.args.empty()) return;
    auto entry = info->second.methods.find(method.name);
    if (entry != info->second.methods.end()) entry->second.return_type = function.args.back();
}

// Method bodies see `self` and the fields as plain names.
void check_struct(TypeChecker& c, const st::StructDef& def) {
    // Recorded before any body is checked, so methods can refer to their own struct and to methods
    // declared further down. A second definition under the same name replaces the first.
    c.struct_types.insert_or_assign(def.name, struct_info_from_definition(def));
    for (const Stmt& method : def.methods) {
        // Each method gets a fresh scope with the fields set again, so a field's type changed by
        // an assignment in one method does not carry over into the next.
        c.push_scope();
        // A struct may be declared inside another struct's method, so the outer name is kept and
        // put back afterwards.
        std::optional<std::string> saved_struct = std::move(c.current_struct);
        c.current_struct = def.name;
        c.set_variable("self", Type{K::Struct, def.name, {}});
        for (const auto& [field, annotation] : def.fields) {
            c.set_variable(field, annotation ? *annotation : Type::simple(K::Any));
        }
        if (const auto* fn = method.get_if<st::FuncDef>()) {
            // Calling check_method directly, not check_statement, is what keeps the method's name
            // from being bound as a plain function.
            check_method(c, def.name, *fn);
        } else {
            c.check_statement(method);
        }
        c.current_struct = std::move(saved_struct);
        c.pop_scope();
    }
}

void check_for(TypeChecker& c, const st::For& loop) {
    // Checked before the scope opens, so the loop variable is not visible in its own iterable.
    MaybeType iterable = c.check_expression(loop.iterable);
    MaybeType element;
    if (iterable) {
        // Strings yield strings. For arrays and dictionaries the first type argument is used,
        // which for a dictionary is the key: looping over Dict<String, Int> gives String. Any
        // other iterable leaves the variable's type unknown.
        if (iterable->kind == K::String) element = Type::simple(K::String);
        else if ((iterable->kind == K::Array || iterable->kind == K::Dict) && !iterable->args.empty()) {
            element = iterable->args[0];
        }
    }
    c.push_scope();
    c.bind(loop.var, std::move(element));
    c.check_statements(loop.body);
    c.pop_scope();
}

// "Some( value )" binds `value`: the text after the first "(", without
// trailing ")" and surrounding white space.
std::optional<std::string> case_binding(const std::string& pattern) {
    // For "Some( value )" the text after "(" is " value )"; dropping ")" and then the white space
    // leaves "value". A pattern without "(" binds nothing.
    size_t open = pattern.find('(');
    if (open == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(pattern).substr(open + 1);
    while (!rest.empty() && rest.back() == ')') rest.remove_suffix(1);
    auto space = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; };
    while (!rest.empty() && space(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && space(rest.back())) rest.remove_suffix(1);
    return std::string(rest);
}

void check_match(TypeChecker& c, const st::Match& match) {
    c.check_expression(match.value);
    for (const auto& [pattern, body] : match.cases) {
        c.push_scope();
        // The name is bound without a type even when the matched value's type is known, so its
        // uses in the case body count as unknown.
        if (auto name = case_binding(pattern)) c.bind(*name, std::nullopt);
        c.check_statements(body);
        c.pop_scope();
    }
    // The default case has no pattern text, so there is no name to bind.
    if (match.default_case) c.check_statements(*match.default_case);
}

void check_scoped(TypeChecker& c, const StmtList& body) {
    c.push_scope();
    c.check_statements(body);
    c.pop_scope();
}

void check_kind(TypeChecker& c, const Stmt& stmt) {
    // The branches are chosen at compile time because each reads members that exist only on its
    // own statement type; an ordinary `if` would not compile.
    std::visit(
        [&c](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, st::Let>) check_let(c, s);
            else if constexpr (std::is_same_v<S, st::Const>) check_const(c, s);
            else if constexpr (std::is_same_v<S, st::Assign>) check_assign(c, s);
            else if constexpr (std::is_same_v<S, st::FuncDef>) check_function(c, s);
            else if constexpr (std::is_same_v<S, st::Match>) check_match(c, s);
            else if constexpr (std::is_same_v<S, st::ExprStmt>) c.check_expression(s.expr);
            else if constexpr (std::is_same_v<S, st::Return>) check_return(c, s);
            else if constexpr (std::is_same_v<S, st::If>) {
                c.check_expression(s.condition);
                c.check_statements(s.then_branch);
                if (s.else_branch) c.check_statements(*s.else_branch);
            } else if constexpr (std::is_same_v<S, st::Loop>) c.check_statements(s.body);
            else if constexpr (std::is_same_v<S, st::For>) check_for(c, s);
            else if constexpr (std::is_same_v<S, st::While>) {
                c.check_expression(s.condition);
                c.check_statements(s.body);
            } else if constexpr (std::is_same_v<S, st::TryExcept>) {
                c.check_statements(s.try_block);
                // Opened after the try block, which keeps the except variable visible to the
                // except block alone. Its type is unknown.
                c.push_scope();
                c.bind(s.except_var, std::nullopt);
                c.check_statements(s.except_block);
                c.pop_scope();
            } else if constexpr (std::is_same_v<S, st::Block>) c.check_statements(s.body);
            else if constexpr (std::is_same_v<S, st::Import>) c.check_import(s);
            else if constexpr (std::is_same_v<S, st::Export>) c.check_statement(*s.stmt);
            else if constexpr (std::is_same_v<S, st::StructDef>) check_struct(c, s);
            else if constexpr (std::is_same_v<S, st::Spawn> || std::is_same_v<S, st::Test> ||
                               std::is_same_v<S, st::TestSetup> || std::is_same_v<S, st::TestTeardown>) {
                check_scoped(c, s.body);
            } else if constexpr (std::is_same_v<S, st::TestGroup>) c.check_statements(s.tests);
            // Enum declarations, break and continue carry nothing to check.
        },
        stmt.node);
}

}  // namespace

void TypeChecker::check_statement(const Stmt& stmt) {
    // The test comes before the increment, so an early return leaves the counter balanced. With a
    // limit of 3, statements nested three deep are checked and a fourth level gets the warning
    // instead.
    if (depth >= max_depth) {
        warn("Type checker recursion depth exceeded (max: " + std::to_string(max_depth) +
             "). Possible infinite loop in type checking.");
        return;
    }
    ++depth;
    check_kind(*this, stmt);
    --depth;
}

}  // namespace zorv
