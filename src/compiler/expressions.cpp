// Expression lowering: the emitted code leaves exactly one value on the
// stack. Calls push the arguments left to right and the callee last.
#include "compiler/compiler.hpp"

#include <array>
#include <optional>

#include "builtins/dotted_names.hpp"
#include "interpreter/native_methods.hpp"

namespace zorv {

namespace {

// The plain binary operators; the five two-character operators with
// lowerings of their own are told apart by the caller.
std::optional<Opcode> binary_opcode(std::string_view op) {
    // The length is tested before any character is read, so an empty operator matches neither
    // length and gives nullopt. One-character operators are matched whole, so a lone '=' or '!'
    // gives nullopt too.
    if (op.size() == 1) {
        switch (op[0]) {
            case '+': return Opcode::Add;
            case '-': return Opcode::Sub;
            case '*': return Opcode::Mul;
            case '/': return Opcode::Div;
            case '%': return Opcode::Mod;
            case '<': return Opcode::LessThan;
            case '>': return Opcode::GreaterThan;
            default: return std::nullopt;
        }
    }
    // Past this test the operator has two characters and ends in '=', so its first character
    // settles the case: "<=" gives LessEqual, while "+=" reaches the default and gives nullopt.
    if (op.size() != 2 || op[1] != '=') return std::nullopt;
    switch (op[0]) {
        case '=': return Opcode::Equal;
        case '!': return Opcode::NotEqual;
        case '<': return Opcode::LessEqual;
        case '>': return Opcode::GreaterEqual;
        default: return std::nullopt;
    }
}

}  // namespace

// The visitor is instantiated for each node type and if constexpr keeps just the matching branch.
// Branches that return nothing themselves fall through to the success return at the end. A node
// type without a branch would still build but emit no code, breaking the one-value rule, so a new
// type needs its own branch here.
CompileStatus Compiler::compile_expression(const Expr& expr) {
    return std::visit(
        [this](const auto& node) -> CompileStatus {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, ex::Identifier>) {
                return compile_identifier(node.name);
            } else if constexpr (std::is_same_v<T, ex::Int>) {
                emit_constant(Constant::integer(node.value));
            } else if constexpr (std::is_same_v<T, ex::Float>) {
                emit_constant(Constant::floating(node.value));
            } else if constexpr (std::is_same_v<T, ex::String>) {
                emit_constant(Constant::string(node.value));
            } else if constexpr (std::is_same_v<T, ex::Bool>) {
                emit_constant(Constant::boolean(node.value));
            } else if constexpr (std::is_same_v<T, ex::InterpolatedString>) {
                return compile_interpolation(node);
            } else if constexpr (std::is_same_v<T, ex::Function>) {
                return compile_function_expr(node);
            } else if constexpr (std::is_same_v<T, ex::UnaryOp>) {
                return compile_unary(node);
            } else if constexpr (std::is_same_v<T, ex::BinaryOp>) {
                return compile_binary(node);
            } else if constexpr (std::is_same_v<T, ex::Call>) {
                return compile_call(node);
            } else if constexpr (std::is_same_v<T, ex::Tag>) {
                return compile_tag(node);
            } else if constexpr (std::is_same_v<T, ex::StructInstance>) {
                return compile_struct_instance(node);
            } else if constexpr (std::is_same_v<T, ex::FieldAccess>) {
                auto status = compile_expression(*node.object);
                // FieldGet takes the object off the stack and puts the field's value in its place,
                // so the whole expression still leaves one value.
                if (status) emit_named(Opcode::FieldGet, node.field);
                return status;
            } else if constexpr (std::is_same_v<T, ex::ArrayLiteral>) {
                return compile_array(node);
            } else if constexpr (std::is_same_v<T, ex::DictLiteral>) {
                return compile_dict(node);
            } else if constexpr (std::is_same_v<T, ex::IndexAccess>) {
                return compile_index(node);
            } else if constexpr (std::is_same_v<T, ex::Spread>) {
                // Array and dictionary literals see their spreads through is_spread and compile
                // the inner expression themselves. A Spread node that arrives here, for example as
                // a call argument, stands where exactly one value is expected.
                return fail(std::string("Spread operator cannot be compiled as standalone expression"));
            } else if constexpr (std::is_same_v<T, ex::Ok>) {
                return compile_wrapped(*node.expr, Opcode::MakeOk);
            } else if constexpr (std::is_same_v<T, ex::Err>) {
                return compile_wrapped(*node.expr, Opcode::MakeErr);
            } else if constexpr (std::is_same_v<T, ex::Some>) {
                return compile_wrapped(*node.expr, Opcode::MakeSome);
            } else if constexpr (std::is_same_v<T, ex::None>) {
                emit(Opcode::MakeNone);
            } else if constexpr (std::is_same_v<T, ex::Try>) {
                // compile_tag sets the same flag for a throw tag.
                uses_exceptions_ = true;
                return compile_wrapped(*node.expr, Opcode::TryUnwrap);
            } else if constexpr (std::is_same_v<T, ex::Yield>) {
                if (node.value) {
                    auto status = compile_expression(**node.value);
                    if (!status) return status;
                } else {
                    // A bare yield pushes Null first, so the Yield instruction finds a value on
                    // the stack in both forms.
                    emit_constant(Constant::none());
                }
                emit(Opcode::Yield);
                chunk_.is_generator = true;
            } else if constexpr (std::is_same_v<T, ex::Await>) {
                return compile_wrapped(*node.expr, Opcode::Await);
            } else if constexpr (std::is_same_v<T, ex::MethodCall>) {
                return compile_method_call(node);
            }
            return Unit{};
        },
        expr.node);
}

// Meant for opcodes that work on the single value on top, such as MakeOk or Await. An opcode
// taking two values would eat into whatever the surrounding expression has already pushed. If
// inner fails, op is not emitted and the error goes up unchanged.
CompileStatus Compiler::compile_wrapped(const Expr& inner, Opcode op) {
    auto status = compile_expression(inner);
    if (status) emit(op);
    return status;
}

CompileStatus Compiler::compile_identifier(std::string_view name) {
    // `null` is a keyword no binding can take, so it needs no lookup.
    if (name == "null") {
        emit_constant(Constant::none());
        return Unit{};
    }
    // The order is the shadowing rule: a local hides a capture of the same name, and a capture
    // hides a global.
    if (auto slot = resolve_local(name)) {
        // The lambda enters this function again with the same name, so compile_guarded_use must
        // have the guard lifted while the lambda runs. With the guard still in place the two would
        // call each other without end.
        if (is_guarded_local(name)) return compile_guarded_use(name, [&] { return compile_identifier(name); });
        emit(Opcode::LoadLocal, *slot);
    } else if (auto up = resolve_upvalue(name)) {
        emit(Opcode::LoadCapture, *up);
    } else {
        // A name that is neither a local nor a capture is no compile error: the instruction
        // carries the name and it is looked up at run time. The scope depth only chooses which of
        // the two lookups is used.
        emit_named(scope_depth_ == 0 ? Opcode::LoadGlobal : Opcode::LoadVar, name);
    }
    return Unit{};
}

// Each embedded part goes through whatever `to_string` names at run time;
// the Adds join the parts from the right.
CompileStatus Compiler::compile_interpolation(const ex::InterpolatedString& s) {
    for (const InterpolationPart& part : s.parts) {
        if (part.is_text()) {
            emit_constant(Constant::string(std::get<0>(part.value)));
            continue;
        }
        auto status = compile_expression(*std::get<1>(part.value));
        if (!status) return status;
        // The part's value is already on the stack, so loading to_string now puts the callee on
        // top, where Call expects it. Text parts skip this because they are strings from the
        // start.
        emit_named(Opcode::LoadGlobal, "to_string");
        emit(Opcode::Call, 1);
    }
    // Joining n parts takes n - 1 Adds. With the parts "a", x and "b", the first Add joins x and
    // "b" and the second puts "a" in front; a single part needs none.
    for (size_t i = 1; i < s.parts.size(); ++i) emit(Opcode::Add);
    return Unit{};
}

CompileStatus Compiler::compile_unary(const ex::UnaryOp& op) {
    // A negative literal is one constant; INT64_MIN's operand is left to
    // Negate, which reports the overflow.
    if (op.op == "-") {
        // Only a literal directly under the minus is folded. For 5 the constant is -5; for a minus
        // over another minus, the inner one is folded and the outer one emits Negate, because its
        // operand is a UnaryOp. Negating INT64_MIN here would be signed overflow, which C++ leaves
        // undefined.
        if (const auto* n = op.operand->get_if<ex::Int>(); n && n->value != INT64_MIN) {
            emit_constant(Constant::integer(-n->value));
            return Unit{};
        }
        if (const auto* f = op.operand->get_if<ex::Float>()) {
            // Changing the sign of a float cannot overflow, so no value is held back; 0.0 becomes
            // -0.0.
            emit_constant(Constant::floating(-f->value));
            return Unit{};
        }
    }
    auto status = compile_expression(*op.operand);
    if (!status) return status;
    if (op.op == "!") {
        emit(Opcode::Not);
    } else if (op.op == "-") {
        emit(Opcode::Negate);
    } else {
        return fail("Unknown unary operator: " + op.op);
    }
    return Unit{};
}

CompileStatus Compiler::compile_binary(const ex::BinaryOp& op) {
    // The length and '=' test keeps comparisons such as "==" and "<=" away from the special forms.
    // A two-character operator that matches none of the five, say "<<", carries on below and fails
    // as unknown once both operands have compiled.
    if (op.op.size() == 2 && op.op[1] != '=') {
        if (op.op == "&&") return compile_short_circuit(op, true);
        if (op.op == "||") return compile_short_circuit(op, false);
        if (op.op == "??") return compile_null_coalesce(op);
        if (op.op == "?.") return compile_optional_chain(op);
        if (op.op == "|>") return compile_pipe(op);
    }
    // The left value lies below the right one, and Sub, Div, Mod and the orderings depend on that.
    // These operators evaluate both sides, which is why the short-circuiting ones must have left
    // before this point.
    auto status = compile_expression(*op.left);
    if (status) status = compile_expression(*op.right);
    if (!status) return status;
    auto opcode = binary_opcode(op.op);
    if (!opcode) return fail("Unknown binary operator: " + op.op);
    emit(*opcode);
    return Unit{};
}

// The result is always a Bool; the right side runs only when it decides.
CompileStatus Compiler::compile_short_circuit(const ex::BinaryOp& op, bool is_and) {
    uses_short_circuit_ = true;
    auto status = compile_expression(*op.left);
    if (!status) return status;
    // The jump leaves the tested value on the stack, so both paths start with a Pop. For a && b
    // with a false, control lands on the second Pop, a is dropped and false is pushed; for a || b
    // with a true, true is pushed the same way.
    size_t to_decided = emit(is_and ? Opcode::JumpIfFalse : Opcode::JumpIfTrue);
    emit(Opcode::Pop);
    // This constant is neutral for the operator that follows: true And b, like false Or b, depends
    // on b alone. The opcode is there to turn the right value into a Bool.
    emit_constant(Constant::boolean(is_and));
    status = compile_expression(*op.right);
    if (!status) return status;
    emit(is_and ? Opcode::And : Opcode::Or);
    size_t to_end = emit(Opcode::Jump);
    // patch_jump aims the jump at the next instruction to be emitted, so it has to stand between
    // the Jump above and the Pop below. Patched any later, the decided path would skip that Pop
    // and leave an extra value behind.
    if (auto patched = patch_jump(to_decided); !patched) return patched;
    emit(Opcode::Pop);
    emit_constant(Constant::boolean(!is_and));
    return patch_jump(to_end);
}

// The left value unless it is Null; then the right side supplies it.
CompileStatus Compiler::compile_null_coalesce(const ex::BinaryOp& op) {
    auto status = compile_expression(*op.left);
    if (!status) return status;
    // Equal uses up both its operands, so a copy of the left value is compared. For 7 the stack
    // goes 7, 7, Null, then 7, false; the jump is taken, the last Pop drops false and 7 remains.
    // For Null the two Pops drop true and Null before the right side is evaluated.
    emit(Opcode::Dup);
    emit_constant(Constant::none());
    emit(Opcode::Equal);
    size_t to_keep = emit(Opcode::JumpIfFalse);
    emit(Opcode::Pop);
    emit(Opcode::Pop);
    status = compile_expression(*op.right);
    if (!status) return status;
    size_t to_end = emit(Opcode::Jump);
    if (auto patched = patch_jump(to_keep); !patched) return patched;
    emit(Opcode::Pop);
    return patch_jump(to_end);
}

// The VM answers the read itself, as the interpreter does: a struct's
// field or a dictionary's entry, and Null for anything else.
CompileStatus Compiler::compile_optional_chain(const ex::BinaryOp& op) {
    const auto* field = op.right->get_if<ex::String>();
    if (!field) return fail(std::string("Optional chaining requires a field-name string on the right-hand side"));
    auto status = compile_expression(*op.left);
    if (!status) return status;
    // The field name is pushed as an ordinary string above the left value, so the native call
    // takes two operands. FieldGet is not used, because the native has to answer Null itself.
    emit_constant(Constant::string(field->value));
    emit_named(Opcode::CallNative, kOptionalFieldNative, 2);
    return Unit{};
}

// The piped value becomes the first argument.
CompileStatus Compiler::compile_pipe(const ex::BinaryOp& op) {
    auto status = compile_expression(*op.left);
    if (!status) return status;
    // A call on the right is taken apart instead of going through compile_call, which would run
    // f(a) first and leave the piped value out. For x |> f(a) the stack is x, a, f and the count
    // is 2. Any other right side is evaluated to a callee, so x |> f ends in Call 1.
    if (const auto* call = op.right->get_if<ex::Call>()) {
        status = compile_args(call->args);
        if (status) status = compile_expression(*call->function);
        if (!status) return status;
        emit(Opcode::Call, call->args.size() + 1);
        return Unit{};
    }
    status = compile_expression(*op.right);
    if (!status) return status;
    emit(Opcode::Call, 1);
    return Unit{};
}

// Pushes exactly args.size() values, the first one lowest, and callers build their operand count
// on that number. It holds because compile_expression refuses a Spread, which could stand for more
// or fewer values.
CompileStatus Compiler::compile_args(const std::vector<Expr>& args) {
    for (const Expr& arg : args) {
        auto status = compile_expression(arg);
        if (!status) return status;
    }
    return Unit{};
}

// A call of a field passes the object as the first argument.
CompileStatus Compiler::compile_call(const ex::Call& call) {
    // For f(a) the code ends in Call 1; for o.f(a) compile_field_call adds the object and ends in
    // Call 2.
    if (const auto* field = call.function->get_if<ex::FieldAccess>()) {
        uses_method_calls_ = true;
        return compile_field_call(*field->object, field->field, call.args);
    }
    auto status = compile_args(call.args);
    if (status) status = compile_expression(*call.function);
    if (!status) return status;
    emit(Opcode::Call, call.args.size());
    return Unit{};
}

// `Head.member(args)` of a dotted builtin: a head the compiler knows as a
// local or capture is bound; any other is looked up when the call runs.
CompileStatus Compiler::compile_method_call(const ex::MethodCall& call) {
    uses_method_calls_ = true;
    if (const auto* head = call.object->get_if<ex::Identifier>()) {
        std::optional<std::string_view> dotted = dotted_builtin_name(head->name, call.method);
        if (dotted && !resolve_local(head->name) && !resolve_upvalue(head->name)) {
            return compile_dotted_call(call, *dotted);
        }
    }
    return compile_receiver_call(call);
}

// The arguments are evaluated once; the VM then either has called the
// builtin (true on top) or has laid out the method call on Head's value
// (false on top), which ends here as compile_receiver_call ends it.
CompileStatus Compiler::compile_dotted_call(const ex::MethodCall& call, std::string_view builtin) {
    // The builtin's name lies below the arguments and counts as an operand, hence args.size() + 1.
    // With two arguments the native takes three values.
    emit_constant(Constant::string(std::string(builtin)));
    auto status = compile_args(call.args);
    if (!status) return status;
    emit_named(Opcode::CallNative, kDottedCallNative, call.args.size() + 1);
    size_t to_done = emit(Opcode::JumpIfTrue);
    emit(Opcode::Pop);
    // Once false is popped, the stack holds Head's value, the arguments and Head's value again. A
    // native method is found by its name and takes only the lower copy, so the upper one is
    // dropped. Otherwise FieldGet turns the upper copy into the callee. Both forms pass the lower
    // copy as the first argument.
    if (is_native_method_name(call.method)) {
        emit(Opcode::Pop);
        emit_named(Opcode::CallNative, call.method, call.args.size() + 1);
    } else {
        emit_named(Opcode::FieldGet, call.method);
        emit(Opcode::Call, call.args.size() + 1);
    }
    size_t to_end = emit(Opcode::Jump);
    if (auto patched = patch_jump(to_done); !patched) return patched;
    // The path where the builtin has run arrives here with its result under the true flag.
    // Dropping the flag leaves one value, as the other path does after its call.
    emit(Opcode::Pop);
    return patch_jump(to_end);
}

CompileStatus Compiler::compile_receiver_call(const ex::MethodCall& call) {
    // The method name alone decides, whatever the receiver turns out to be. CallNative carries
    // that name, so no callee is read from the object and the receiver is pushed once: x.m(a, b)
    // with a native m has three operands.
    if (!is_native_method_name(call.method)) return compile_field_call(*call.object, call.method, call.args);
    auto status = compile_expression(*call.object);
    if (status) status = compile_args(call.args);
    if (!status) return status;
    emit_named(Opcode::CallNative, call.method, call.args.size() + 1);
    return Unit{};
}

namespace {

// Whether evaluating the expression again gives the same value and does
// nothing else: names, constants and their fields and elements.
bool reads_only(const Expr& expr) {
    // Field and index chains are followed down to names and constants, so a.b[0] passes and
    // a.b[f()] does not. Unlisted node types give false, which is the careful answer: it costs a
    // Dup or a hidden local, whereas a wrong true would run side effects twice.
    if (expr.get_if<ex::Identifier>() || expr.get_if<ex::Int>() || expr.get_if<ex::Float>() ||
        expr.get_if<ex::String>() || expr.get_if<ex::Bool>() || expr.get_if<ex::None>())
        return true;
    if (const auto* field = expr.get_if<ex::FieldAccess>()) return reads_only(*field->object);
    if (const auto* index = expr.get_if<ex::IndexAccess>()) return reads_only(*index->object) && reads_only(*index->index);
    return false;
}

}  // namespace

// [object], [each argument], [object] again, FieldGet, Call: the object
// is the first argument and the callee's owner. An object that only reads
// is compiled twice; any other runs once (a call in it, or each call of a
// chain, happens once), duplicated when there are no arguments and else
// kept in a hidden local while they are evaluated.
CompileStatus Compiler::compile_field_call(const Expr& object, std::string_view field, const std::vector<Expr>& args) {
    auto status = compile_expression(object);
    if (!status) return status;
    if (reads_only(object)) {
        status = compile_args(args);
        if (status) status = compile_expression(object);
    } else if (args.empty()) {
        // With no arguments in between, the copy already lies where the second object is needed:
        // object, object, FieldGet, Call 1.
        emit(Opcode::Dup);
    } else {
        status = compile_args_over_receiver(args);
    }
    if (!status) return status;
    emit_named(Opcode::FieldGet, field);
    emit(Opcode::Call, args.size() + 1);
    return Unit{};
}

// The receiver on top is kept, the arguments compiled over it and the
// receiver put back on top; its hidden place is emptied at once, so it
// holds no second reference through the call or after it. No script name
// can contain a blank.
CompileStatus Compiler::compile_args_over_receiver(const std::vector<Expr>& args) {
    // The depth keeps nested receivers apart. In g().a(h().b(1)) the outer receiver uses depth 0
    // while h()'s, compiled among the outer arguments, uses depth 1 and cannot overwrite it. Calls
    // that follow one another use the same depth again.
    size_t depth = receiver_depth_++;
    std::string name = " receiver " + std::to_string(depth);
    std::optional<size_t> slot;
    if (slot_locals_ && scope_depth_ > 0) {
        // The slot is added the first time a depth is reached and found in receiver_slots_ after
        // that. Without frame slots the receiver is kept in a global under the hidden name.
        if (receiver_slots_.size() <= depth) receiver_slots_.push_back(add_local(name, scope_depth_, BindingKind::Mutable));
        slot = receiver_slots_[depth];
    }
    auto store = [&] {
        if (slot) emit(Opcode::StoreLocal, *slot);
        else emit_named(Opcode::StoreGlobal, name);
    };
    store();
    auto status = compile_args(args);
    // Lowered before the status is tested, so the depth is balanced on failure as well.
    receiver_depth_ -= 1;
    if (!status) return status;
    if (slot) emit(Opcode::LoadLocal, *slot);
    else emit_named(Opcode::LoadGlobal, name);
    // A store leaves its value on the stack, so the Null that empties the hidden place has to be
    // popped. That uncovers the receiver loaded just before, giving receiver, arguments, receiver
    // for the FieldGet in compile_field_call.
    emit_constant(Constant::none());
    store();
    emit(Opcode::Pop);
    return Unit{};
}

CompileStatus Compiler::compile_tag(const ex::Tag& tag) {
    struct Wrapper {
        std::string_view name;
        Opcode op;
        const char* arity_error;
    };
    static constexpr std::array<Wrapper, 4> wrappers{{
        {"throw", Opcode::Throw, "throw() requires exactly one argument"},
        {"Result::Ok", Opcode::MakeOk, "Result::Ok(...) requires exactly one argument"},
        {"Result::Err", Opcode::MakeErr, "Result::Err(...) requires exactly one argument"},
        {"Option::Some", Opcode::MakeSome, "Option::Some(...) requires exactly one argument"},
    }};
    // A matching name settles the case: the wrong number of arguments is then an error and does
    // not fall through to become a tagged value.
    for (const Wrapper& w : wrappers) {
        if (tag.name != w.name) continue;
        if (w.op == Opcode::Throw) uses_exceptions_ = true;
        if (tag.args.size() != 1) return fail(std::string(w.arity_error));
        return compile_wrapped(tag.args[0], w.op);
    }
    if (tag.name == "Option::None") {
        if (!tag.args.empty()) return fail(std::string("Option::None takes no arguments"));
        emit(Opcode::MakeNone);
        return Unit{};
    }
    // Any other tag is a tagged value: the arguments, then its name.
    auto status = compile_args(tag.args);
    if (!status) return status;
    emit_constant(Constant::string(tag.name));
    // The name is counted with the arguments. For a tag Shape(1, 2) the stack is 1, 2, "Shape" and
    // the operand count is 3.
    emit_named(Opcode::CallNative, kMakeTaggedNative, tag.args.size() + 1);
    return Unit{};
}

CompileStatus Compiler::compile_struct_instance(const ex::StructInstance& s) {
    std::vector<std::string_view> names;
    names.reserve(s.fields.size());
    for (const auto& [name, value] : s.fields) {
        // Names are gathered in the same pass that pushes the values, so the first name belongs to
        // the lowest value. The instruction holds just the type name and the name list, so this
        // order is what ties values to fields.
        names.push_back(name);
        auto status = compile_expression(value);
        if (!status) return status;
    }
    uint32_t type_name = name_index(s.name);
    emit(Instruction(Opcode::MakeStruct, type_name, chunk_.add_name_list(std::move(names))));
    return Unit{};
}

CompileStatus Compiler::compile_array(const ex::ArrayLiteral& array) {
    bool has_spread = false;
    // Without a spread the element count is known now and goes into the instruction. A single
    // spread makes it a run-time matter, and the whole literal then uses the marker form.
    for (const ArrayElement& e : array.elements) has_spread = has_spread || e.is_spread;
    if (!has_spread) {
        for (const ArrayElement& e : array.elements) {
            auto status = compile_expression(*e.expr);
            if (!status) return status;
        }
        emit(Opcode::MakeArray, array.elements.size());
        return Unit{};
    }
    // The marker has to lie below the first element, since it shows where the array begins. [1,
    // ...xs, 2] becomes marker, 1, xs, SpreadArray, 2, MakeArrayFromMarker.
    emit(Opcode::PushArrayMarker);
    for (const ArrayElement& e : array.elements) {
        auto status = compile_expression(*e.expr);
        if (!status) return status;
        if (e.is_spread) emit(Opcode::SpreadArray);
    }
    emit(Opcode::MakeArrayFromMarker);
    return Unit{};
}

CompileStatus Compiler::compile_dict(const ex::DictLiteral& dict) {
    // The empty literal has to leave here: literal_keys starts as true and no entry would clear
    // it, so it would take the keyed form with an empty name list.
    if (dict.entries.empty()) {
        emit(Opcode::MakeDict, 0);
        return Unit{};
    }
    bool has_spread = false;
    bool literal_keys = true;
    for (const DictEntry& e : dict.entries) {
        has_spread = has_spread || e.is_spread;
        literal_keys = literal_keys && !e.is_spread && e.key->is<ex::String>();
    }
    auto compile_value = [this](const DictEntry& e) -> CompileStatus {
        if (!e.value) return fail(std::string("Dictionary entry without a value"));
        return compile_expression(**e.value);
    };
    // When the keys are all string literals they go into the chunk's name list and only values are
    // pushed: {"a": 1, "b": 2} pushes 1 and 2. One computed key or one spread moves the whole
    // literal to the form below, with keys on the stack.
    if (literal_keys) {
        std::vector<std::string_view> keys;
        keys.reserve(dict.entries.size());
        for (const DictEntry& e : dict.entries) {
            auto status = compile_value(e);
            if (!status) return status;
            keys.push_back(e.key->as<ex::String>().value);
        }
        emit(Instruction(Opcode::MakeDictWithKeys, chunk_.add_name_list(std::move(keys))));
        return Unit{};
    }
    if (has_spread) {
        emit(Opcode::PushArrayMarker);
        emit(Opcode::PushArrayMarker);
    }
    for (const DictEntry& e : dict.entries) {
        auto status = compile_expression(*e.key);
        if (!status) return status;
        // A spread entry holds its source dictionary in key, which has just been compiled. Its
        // value is not looked at, so a spread without one does not run into the error in
        // compile_value.
        if (e.is_spread) {
            emit(Opcode::SpreadDict);
            continue;
        }
        status = compile_value(e);
        if (!status) return status;
    }
    if (has_spread) {
        emit(Opcode::MakeDictFromMarker);
    } else {
        // The operand counts entries, not stack values: two entries mean four values, each key
        // below its own value.
        emit(Opcode::MakeDict, dict.entries.size());
    }
    return Unit{};
}

// A local collection is indexed in its slot without being pushed.
CompileStatus Compiler::compile_index(const ex::IndexAccess& index) {
    if (const auto* id = index.object->get_if<ex::Identifier>()) {
        if (auto slot = resolve_local(id->name)) {
            // The lambda compiles the whole index expression again, so the element read falls
            // within the guarded use as well as the name. As in compile_identifier, the guard must
            // be lifted while it runs.
            if (is_guarded_local(id->name)) {
                return compile_guarded_use(id->name, [&] { return compile_index(index); });
            }
            auto status = compile_expression(*index.index);
            if (status) emit(Opcode::IndexGetInPlace, *slot);
            return status;
        }
    }
    // Captures, globals and computed collections come this way: the collection is pushed first and
    // the index above it.
    auto status = compile_expression(*index.object);
    if (status) status = compile_expression(*index.index);
    if (status) emit(Opcode::IndexGet);
    return status;
}

CompileStatus Compiler::compile_function_expr(const ex::Function& fn) {
    // Refused before the nested body is begun, so compile_nested_body does not get both flags set
    // from here.
    if (fn.is_async && fn.is_generator) return fail(std::string("Async generators are not supported"));
    return compile_nested_body({"<lambda>", fn.params, fn.body, fn.is_async, fn.is_generator, std::nullopt, nullptr});
}

}  // namespace zorv
