// Loops: a backward JumpBack to the loop start, forward jumps patched at
// the end, for loops by position over a normalized iterable, and three
// fixed while shapes fused into one instruction.
#include "compiler/compiler.hpp"

namespace zorv {

// The five stacks grow here and shrink in exit_loop together, so their tops describe the innermost
// loop. Call this when the next instruction is the first one to repeat and before the body's
// scopes are opened: the depths recorded here are those a break or continue unwinds to.
void Compiler::enter_loop() {
    loop_starts_.push_back(chunk_.instructions.size());
    break_jumps_.emplace_back();
    continue_jumps_.emplace_back();
    loop_scope_depths_.push_back(runtime_scope_count_);
    loop_try_depths_.push_back(open_try_blocks_);
}

CompileStatus Compiler::exit_loop() {
    if (loop_starts_.empty()) return fail(std::string("active loop"));
    size_t exit = chunk_.instructions.size();
    // The breaks land on the next instruction to be emitted, so the loop's own code, including the
    // Pop after a failed condition, must be finished before this call.
    for (size_t jump : break_jumps_.back()) {
        if (auto set = set_jump_target(jump, exit); !set) return set;
    }
    break_jumps_.pop_back();
    loop_starts_.pop_back();
    continue_jumps_.pop_back();
    loop_scope_depths_.pop_back();
    loop_try_depths_.pop_back();
    return Unit{};
}

CompileStatus Compiler::patch_continues() {
    if (continue_jumps_.empty()) return fail(std::string("active loop"));
    // The list is moved out and then cleared, because a moved-from vector has no specified
    // content. The place of this call decides where continue lands, and each loop form chooses its
    // own.
    std::vector<size_t> pending = std::move(continue_jumps_.back());
    continue_jumps_.back().clear();
    for (size_t jump : pending) {
        if (auto patched = patch_jump(jump); !patched) return patched;
    }
    return Unit{};
}

// `while` (general form) and `loop`, with or without a condition.
CompileStatus Compiler::compile_while(const Expr* condition, const StmtList& body) {
    enter_loop();
    // The start lies before the condition, so the condition is tested again on each turn. Without
    // a condition there is no exit jump, and a break is what reaches the loop's end.
    size_t start = loop_starts_.back();
    std::optional<size_t> to_exit;
    if (condition) {
        auto status = compile_expression(*condition);
        if (!status) return status;
        to_exit = emit(Opcode::JumpIfFalse);
        emit(Opcode::Pop);
    }
    begin_scope();
    enter_runtime_scope();
    auto status = compile_block_body(body);
    end_scope();
    exit_runtime_scope();
    if (!status) return status;
    if (auto patched = patch_continues(); !patched) return patched;
    emit(Opcode::JumpBack, start);
    // JumpIfFalse leaves the condition on the stack, so the exit path pops it here just as the
    // body path did above. A break must land after this Pop, since its condition is already gone.
    if (to_exit) {
        if (auto patched = patch_jump(*to_exit); !patched) return patched;
        emit(Opcode::Pop);
    }
    return exit_loop();
}

void Compiler::emit_hidden_load(std::string_view name, std::optional<size_t> slot) {
    if (slot) {
        emit(Opcode::LoadLocal, *slot);
    } else {
        emit_named(Opcode::LoadVar, name);
    }
}

// The stored value stays on the stack, so the callers follow each store with a Pop.
void Compiler::emit_hidden_store(std::string_view name, std::optional<size_t> slot) {
    if (slot) {
        emit(Opcode::StoreLocal, *slot);
    } else {
        emit_named(Opcode::StoreVar, name);
    }
}

CompileStatus Compiler::compile_for(const st::For& stmt) {
    begin_scope();
    enter_runtime_scope();
    // The scope depth in the names keeps nested loops apart: a loop at depth 2 uses __iter_2 and
    // __index_2, and one inside it has a greater depth.
    std::string iter_name = "__iter_" + std::to_string(scope_depth_);
    std::string index_name = "__index_" + std::to_string(scope_depth_);
    std::optional<size_t> iter_slot, index_slot, var_slot;
    if (slot_locals_) {
        auto a = declare_local(iter_name, BindingKind::Mutable);
        if (!a) return fail(std::move(a).error());
        auto b = declare_local(index_name, BindingKind::Mutable);
        if (!b) return fail(std::move(b).error());
        iter_slot = *a;
        index_slot = *b;
    }
    auto status = compile_expression(stmt.iterable);
    if (!status) return status;
    emit_named(Opcode::LoadGlobal, "__vm_for_iterable");
    emit(Opcode::Call, 1);
    if (slot_locals_) {
        // The loop variable is declared only after the iterable has been compiled, so in a loop
        // over x whose variable is also x, the iterable still means the outer x.
        auto v = declare_local(stmt.var, BindingKind::Mutable);
        if (!v) return fail(std::move(v).error());
        var_slot = *v;
    } else {
        scoped_globals_.set(stmt.var, BindingKind::Mutable);
        emit_constant(Constant::none());
        emit(Instruction::with_kind(Opcode::DefineGlobal, name_index(stmt.var), BindingKind::Mutable));
        emit(Opcode::Pop);
    }
    emit_hidden_store(iter_name, iter_slot);
    emit(Opcode::Pop);
    emit_constant(Constant::integer(0));
    emit_hidden_store(index_name, index_slot);
    emit(Opcode::Pop);

    enter_loop();
    size_t start = loop_starts_.back();
    emit_hidden_load(iter_name, iter_slot);
    emit_hidden_load(index_name, index_slot);
    // For a two-element iterable, index 0 and index 1 each push an element, and index 2 takes the
    // jump.
    size_t for_next = emit(Opcode::ForNext);
    emit_hidden_store(stmt.var, var_slot);
    emit(Opcode::Pop);
    enter_runtime_scope();
    status = compile_block_body(stmt.body);
    if (!status) return status;
    exit_runtime_scope();
    // Continue lands on the index step. Were it sent to the loop start, the index would not move
    // and the same element would come up again without end.
    if (auto patched = patch_continues(); !patched) return patched;
    emit_hidden_load(index_name, index_slot);
    emit_constant(Constant::integer(1));
    emit(Opcode::Add);
    emit_hidden_store(index_name, index_slot);
    emit(Opcode::Pop);
    emit(Opcode::JumpBack, start);
    // ForNext leaves nothing behind when it jumps, so no Pop follows. This exit and the breaks
    // meet here, before the loop's outer scope is closed, so that scope is closed once on either
    // way out.
    if (auto patched = patch_jump(for_next); !patched) return patched;
    if (auto exited = exit_loop(); !exited) return exited;
    end_scope();
    exit_runtime_scope();
    return Unit{};
}

CompileStatus Compiler::compile_loop_jump(bool is_break) {
    if (loop_starts_.empty()) {
        return fail(std::string(is_break ? "break can only be used inside a loop"
                                         : "continue can only be used inside a loop"));
    }
    // Only emitted code unwinds; the compile-time counters stay as they are, because the
    // statements after the jump still belong to these blocks. If the loop recorded 1 runtime scope
    // and 3 are open now, two PopScopes come before the Jump.
    for (size_t i = loop_try_depths_.back(); i < open_try_blocks_; ++i) emit(Opcode::EndTry);
    for (size_t i = loop_scope_depths_.back(); i < runtime_scope_count_; ++i) emit(Opcode::PopScope);
    size_t jump = emit(Opcode::Jump);
    (is_break ? break_jumps_ : continue_jumps_).back().push_back(jump);
    return Unit{};
}

namespace {

// The pointer leads into the expression itself, so it is valid only as long as the tree is.
const std::string* identifier_name(const Expr& e) {
    const auto* id = e.get_if<ex::Identifier>();
    return id ? &id->name : nullptr;
}

bool is_int_literal(const Expr& e, int64_t value) {
    const auto* i = e.get_if<ex::Int>();
    return i && i->value == value;
}

bool is_name(const Expr& e, const std::string& name) {
    const std::string* n = identifier_name(e);
    return n && *n == name;
}

// `i = i + 1`.
bool is_increment(const Stmt& stmt, const std::string& counter) {
    // The match is on exact form: i = 1 + i or i = i + 2 is not recognised and leaves the loop to
    // the general lowering.
    const auto* assign = stmt.get_if<st::Assign>();
    if (!assign || !is_name(assign->target, counter)) return false;
    const auto* sum = assign->value.get_if<ex::BinaryOp>();
    return sum && sum->op == "+" && is_name(*sum->left, counter) && is_int_literal(*sum->right, 1);
}

// `m[i]` with both plain names: m, else null.
const std::string* index_by(const Expr& e, const std::string& counter) {
    const auto* index = e.get_if<ex::IndexAccess>();
    if (!index || !is_name(*index->index, counter)) return nullptr;
    return identifier_name(*index->object);
}

}  // namespace

// Three counted loops whose whole effect one instruction has; only over
// frame slots, so only in function bodies.
bool Compiler::try_fused_while(const st::While& stmt) {
    // Nothing is emitted before a false return, so the caller can still compile the loop in the
    // general form. The increment has to be the second statement, because the first must see the
    // counter before it moves.
    if (stmt.body.size() != 2) return false;
    const auto* cond = stmt.condition.get_if<ex::BinaryOp>();
    if (!cond || cond->op != "<") return false;
    const std::string* counter = identifier_name(*cond->left);
    const std::string* limit = identifier_name(*cond->right);
    if (!counter || !limit || !is_increment(stmt.body[1], *counter)) return false;
    auto i_slot = resolve_local(*counter);
    auto n_slot = resolve_local(*limit);
    if (!i_slot || !n_slot || is_guarded_local(*counter) || is_guarded_local(*limit)) return false;
    const auto* first = stmt.body[0].get_if<st::Assign>();
    if (!first) return false;
    const auto* value = first->value.get_if<ex::BinaryOp>();
    if (!value) return false;

    // s = s + "c"
    const std::string* target = identifier_name(first->target);
    if (target && value->op == "+" && is_name(*value->left, *target)) {
        const auto* literal = value->right->get_if<ex::String>();
        auto s_slot = resolve_local(*target);
        // The instruction carries the character itself, so a literal that single_character turns
        // down is not fused.
        if (literal && s_slot && !is_guarded_local(*target)) {
            if (auto c = single_character(literal->value)) {
                emit(Instruction(Opcode::AppendConstCharUntilLocalInPlace, *s_slot, *i_slot, *n_slot, *c));
                return true;
            }
        }
    }
    // m[i] = i * 2 or 2 * i
    if (const std::string* map = index_by(first->target, *counter)) {
        bool doubles = value->op == "*" && ((is_name(*value->left, *counter) && is_int_literal(*value->right, 2)) ||
                                            (is_int_literal(*value->left, 2) && is_name(*value->right, *counter)));
        auto m_slot = resolve_local(*map);
        if (doubles && m_slot && !is_guarded_local(*map)) {
            emit(Instruction(Opcode::FillIntMapWithDoubleUntilLocalInPlace, *m_slot, *i_slot, *n_slot));
            return true;
        }
    }
    // sum = sum + m[i]
    if (target && value->op == "+" && is_name(*value->left, *target)) {
        const std::string* map = index_by(*value->right, *counter);
        auto sum_slot = resolve_local(*target);
        auto m_slot = map ? resolve_local(*map) : std::nullopt;
        // The order of the tests matters: a null map gives an empty m_slot, which stops the chain
        // before *map is read.
        if (sum_slot && m_slot && !is_guarded_local(*target) && !is_guarded_local(*map)) {
            // The map's slot comes first here and the sum's second, whereas the append form starts
            // with its target.
            emit(Instruction(Opcode::SumIntMapUntilLocalInPlace, *m_slot, *sum_slot, *i_slot, *n_slot));
            return true;
        }
    }
    return false;
}

}  // namespace zorv
