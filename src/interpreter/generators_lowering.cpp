// Generator lowering: a pure rewrite of the syntax tree. The expression
// evaluator cannot stop inside an expression, so every `yield` is moved
// into a statement of its own, and every operand computed before it (and
// after it, to keep left-to-right order) is stored in a temporary first.
#include <string>
#include <utility>

#include "interpreter/generators.hpp"

namespace zorv {

namespace {

// One yielding operand is enough to make its whole list need lowering; an empty list needs none.
bool any_needs(const std::vector<Expr>& exprs) {
    for (const Expr& e : exprs) {
        if (expr_needs_lowering(e)) return true;
    }
    return false;
}

Expr identifier(std::string name) { return Expr(ex::Identifier{std::move(name)}); }

Expr null_name() { return identifier("null"); }

// The counter runs through the whole body, nested blocks included, so no two temporaries of one
// body share a name: 0 gives "generator_operand_0", and the next call gives "generator_operand_1".
std::string next_temp(uint64_t& counter) { return "generator_operand_" + std::to_string(counter++); }

Stmt let_of(std::string name, Expr value, bool is_mutable) {
    Pattern pattern;
    pattern.kind = Pattern::Kind::Identifier;
    pattern.name = std::move(name);
    return Stmt(st::Let{std::move(pattern), std::move(value), is_mutable, {}});
}

// Appending to `pre` fixes the moment of evaluation: whatever is hoisted first runs first. Callers
// must therefore hoist operands in source order.
Expr hoist_to_operand_temp(Expr expr, uint64_t& counter, StmtList& pre) {
    std::string name = next_temp(counter);
    pre.push_back(let_of(name, std::move(expr), false));
    return identifier(std::move(name));
}

Expr lower_and_hoist(Expr expr, uint64_t& counter, StmtList& pre) {
    // The inner call finishes first, so statements the expression itself needs land in `pre` ahead
    // of the `let` that stores its result.
    return hoist_to_operand_temp(lower_generator_expr(std::move(expr), counter, pre), counter, pre);
}

// The truthiness of a value as a Bool: `value && true`.
Expr make_and_expr(Expr expr) {
    return Expr(ex::BinaryOp{Box<Expr>(std::move(expr)), "&&", Box<Expr>(Expr(ex::Bool{true}))});
}

// Hoists all the operands, even those without a `yield`, to hold their order. With the counter at
// 0, `f(a, yield b)` becomes operand_0 = a, operand_1 = b, `yield operand_1`, operand_2 =
// operand_1, and the call is left as f(operand_0, operand_2).
void lower_each_hoisted(std::vector<Expr>& exprs, uint64_t& counter, StmtList& pre) {
    for (Expr& e : exprs) e = lower_and_hoist(std::move(e), counter, pre);
}

// The value of a `yield` expression is the value it yielded, which is why the temporary is
// returned after the statement is emitted. `let r = yield 5` turns into operand_0 = 5, `yield
// operand_0`, `let r = operand_0`.
Expr lower_yield(ex::Yield& y, uint64_t& counter, StmtList& pre) {
    Expr value = y.value ? lower_generator_expr(std::move(**y.value), counter, pre) : null_name();
    Expr temp = hoist_to_operand_temp(std::move(value), counter, pre);
    pre.push_back(Stmt(st::ExprStmt{Expr(ex::Yield{Box<Expr>(Expr(temp))})}));
    return temp;
}

// The right operand, with its yields, runs only when the operator needs it.
Expr lower_short_circuit(ex::BinaryOp& op, uint64_t& counter, StmtList& pre) {
    // For `a && (yield b)` with the counter at 0 the result is: operand_0 = a; operand_1 =
    // operand_0 && true; if operand_1 { operand_2 = b; yield operand_2; operand_1 = operand_2 &&
    // true }. The expression is then replaced by operand_1.
    Expr left = lower_and_hoist(std::move(*op.left), counter, pre);
    std::string result = next_temp(counter);
    bool nullish = op.op == "??";
    pre.push_back(let_of(result, nullish ? std::move(left) : make_and_expr(std::move(left)), true));
    StmtList then_branch;
    // The right side is lowered into the branch and not into `pre`; in `pre` its yields would run
    // even when the left side already decides the result.
    Expr right = lower_generator_expr(std::move(*op.right), counter, then_branch);
    then_branch.push_back(Stmt(st::Assign{identifier(result), nullish ? std::move(right) : make_and_expr(std::move(right))}));
    Expr condition = identifier(result);
    if (op.op == "||") {
        condition = Expr(ex::UnaryOp{"!", Box<Expr>(std::move(condition))});
    } else if (nullish) {
        condition = Expr(ex::BinaryOp{Box<Expr>(std::move(condition)), "==", Box<Expr>(null_name())});
    }
    pre.push_back(Stmt(st::If{std::move(condition), std::move(then_branch), std::nullopt}));
    return identifier(result);
}

// An assignment needs a place to write to, so the chain of fields and indexes keeps its shape and
// only yields inside it move to `pre`. Replacing the whole target by a temporary would make the
// assignment write to that temporary.
Expr lower_assign_target(Expr target, uint64_t& counter, StmtList& pre) {
    if (auto* field = target.get_if<ex::FieldAccess>()) {
        *field->object = lower_assign_target(std::move(*field->object), counter, pre);
    } else if (auto* index = target.get_if<ex::IndexAccess>()) {
        *index->object = lower_assign_target(std::move(*index->object), counter, pre);
        *index->index = lower_generator_expr(std::move(*index->index), counter, pre);
    }
    return target;
}

Stmt lower_conditional_loop(std::optional<Expr> condition, StmtList body, uint64_t& counter) {
    StmtList lowered = lower_generator_block(std::move(body), counter);
    // A condition without a `yield` stays on the loop, where the runner tests it before each pass.
    // `while` loops come out as Loop too, so the two kinds share one form.
    if (!condition || !expr_needs_lowering(*condition)) return Stmt(st::Loop{std::move(condition), std::move(lowered)});
    // The condition's statements belong inside the loop, since they must run again on each pass.
    // `while yield x { b }` becomes loop { operand_0 = x; yield operand_0; if operand_0 { b } else
    // { break } }, provided b needs no temporaries; the body is lowered first and takes the lower
    // numbers.
    StmtList pre;
    Expr tested = lower_generator_expr(std::move(*condition), counter, pre);
    StmtList on_false;
    on_false.push_back(Stmt(st::Break{}));
    pre.push_back(Stmt(st::If{std::move(tested), std::move(lowered), std::move(on_false)}));
    // The loop now has no condition of its own; the Break in the else branch is what ends it.
    return Stmt(st::Loop{std::nullopt, std::move(pre)});
}

std::optional<StmtList> lower_optional_block(std::optional<StmtList> block, uint64_t& counter) {
    // A missing block stays missing and does not turn into an empty one.
    if (!block) return std::nullopt;
    return lower_generator_block(std::move(*block), counter);
}

// Returns the rewritten statement and appends to `pre` what must run just before it. Statement
// kinds not named here pass through unchanged, among them function definitions, whose yields
// belong to the inner function.
Stmt lower_statement(Stmt stmt, uint64_t& counter, StmtList& pre) {
    if (auto* s = stmt.get_if<st::Let>()) {
        s->value = lower_generator_expr(std::move(s->value), counter, pre);
    } else if (auto* s = stmt.get_if<st::Const>()) {
        s->value = lower_generator_expr(std::move(s->value), counter, pre);
    } else if (auto* s = stmt.get_if<st::Assign>()) {
        // The target is lowered before the value, so its yields come out first.
        s->target = lower_assign_target(std::move(s->target), counter, pre);
        s->value = lower_generator_expr(std::move(s->value), counter, pre);
    } else if (auto* s = stmt.get_if<st::Match>()) {
        s->value = lower_generator_expr(std::move(s->value), counter, pre);
        // Each case body is lowered into its own list, so its yields and temporaries run only if
        // that case is chosen. Only the matched value goes to `pre`.
        for (auto& entry : s->cases) entry.second = lower_generator_block(std::move(entry.second), counter);
        s->default_case = lower_optional_block(std::move(s->default_case), counter);
    } else if (auto* s = stmt.get_if<st::ExprStmt>()) {
        // A `yield` that is already a statement is kept, and only its operand is lowered. `yield
        // (yield 1)` gives operand_0 = 1, `yield operand_0`, then the outer `yield operand_0`;
        // passing the statement through lower_yield would leave a useless temporary behind it.
        if (auto* y = s->expr.get_if<ex::Yield>()) {
            if (y->value) **y->value = lower_generator_expr(std::move(**y->value), counter, pre);
        } else {
            s->expr = lower_generator_expr(std::move(s->expr), counter, pre);
        }
    } else if (auto* s = stmt.get_if<st::Return>()) {
        if (s->value) s->value = lower_generator_expr(std::move(*s->value), counter, pre);
    } else if (auto* s = stmt.get_if<st::If>()) {
        // The condition is tested once, so its statements can stand before the `if`, unlike those
        // of a loop.
        s->condition = lower_generator_expr(std::move(s->condition), counter, pre);
        s->then_branch = lower_generator_block(std::move(s->then_branch), counter);
        s->else_branch = lower_optional_block(std::move(s->else_branch), counter);
    } else if (auto* s = stmt.get_if<st::Loop>()) {
        return lower_conditional_loop(std::move(s->condition), std::move(s->body), counter);
    } else if (auto* s = stmt.get_if<st::While>()) {
        return lower_conditional_loop(std::move(s->condition), std::move(s->body), counter);
    } else if (auto* s = stmt.get_if<st::For>()) {
        // The iterable is evaluated once, before the first pass, so its yields belong ahead of the
        // loop.
        s->iterable = lower_generator_expr(std::move(s->iterable), counter, pre);
        s->body = lower_generator_block(std::move(s->body), counter);
    } else if (auto* s = stmt.get_if<st::TryExcept>()) {
        s->try_block = lower_generator_block(std::move(s->try_block), counter);
        s->except_block = lower_generator_block(std::move(s->except_block), counter);
    } else if (auto* s = stmt.get_if<st::Block>()) {
        s->body = lower_generator_block(std::move(s->body), counter);
    }
    return stmt;
}

}  // namespace

// Expression kinds not tested here count as free of yields. The kinds listed must match those
// lower_generator_expr rewrites: one that is missing here is returned untouched there, with its
// `yield` still inside.
bool expr_needs_lowering(const Expr& e) {
    if (e.is<ex::Yield>()) return true;
    if (const auto* s = e.get_if<ex::InterpolatedString>()) {
        for (const InterpolationPart& part : s->parts) {
            if (!part.is_text() && expr_needs_lowering(*std::get<1>(part.value))) return true;
        }
        return false;
    }
    if (const auto* u = e.get_if<ex::UnaryOp>()) return expr_needs_lowering(*u->operand);
    if (const auto* b = e.get_if<ex::BinaryOp>()) return expr_needs_lowering(*b->left) || expr_needs_lowering(*b->right);
    if (const auto* c = e.get_if<ex::Call>()) return expr_needs_lowering(*c->function) || any_needs(c->args);
    if (const auto* t = e.get_if<ex::Tag>()) return any_needs(t->args);
    if (const auto* s = e.get_if<ex::StructInstance>()) {
        for (const auto& field : s->fields) {
            if (expr_needs_lowering(field.second)) return true;
        }
        return false;
    }
    if (const auto* f = e.get_if<ex::FieldAccess>()) return expr_needs_lowering(*f->object);
    if (const auto* a = e.get_if<ex::ArrayLiteral>()) {
        for (const ArrayElement& element : a->elements) {
            if (expr_needs_lowering(*element.expr)) return true;
        }
        return false;
    }
    if (const auto* d = e.get_if<ex::DictLiteral>()) {
        for (const DictEntry& entry : d->entries) {
            if (expr_needs_lowering(*entry.key)) return true;
            // A spread entry has its expression in the key, so its value is not looked at.
            if (!entry.is_spread && entry.value && expr_needs_lowering(**entry.value)) return true;
        }
        return false;
    }
    if (const auto* i = e.get_if<ex::IndexAccess>()) return expr_needs_lowering(*i->object) || expr_needs_lowering(*i->index);
    if (const auto* s = e.get_if<ex::Spread>()) return expr_needs_lowering(*s->expr);
    if (const auto* s = e.get_if<ex::Ok>()) return expr_needs_lowering(*s->expr);
    if (const auto* s = e.get_if<ex::Err>()) return expr_needs_lowering(*s->expr);
    if (const auto* s = e.get_if<ex::Some>()) return expr_needs_lowering(*s->expr);
    if (const auto* s = e.get_if<ex::Try>()) return expr_needs_lowering(*s->expr);
    if (const auto* s = e.get_if<ex::Await>()) return expr_needs_lowering(*s->expr);
    if (const auto* m = e.get_if<ex::MethodCall>()) return expr_needs_lowering(*m->object) || any_needs(m->args);
    return false;
}

// Must descend into the same statement kinds as lower_statement. Kinds not listed, such as a
// nested function definition, do not make the enclosing body a generator.
bool statements_yield(const StmtList& statements) {
    auto block = [](const StmtList& list) { return statements_yield(list); };
    for (const Stmt& stmt : statements) {
        bool yields = false;
        if (const auto* s = stmt.get_if<st::Let>()) {
            yields = expr_needs_lowering(s->value);
        } else if (const auto* s = stmt.get_if<st::Const>()) {
            yields = expr_needs_lowering(s->value);
        } else if (const auto* s = stmt.get_if<st::Assign>()) {
            yields = expr_needs_lowering(s->target) || expr_needs_lowering(s->value);
        } else if (const auto* s = stmt.get_if<st::Match>()) {
            yields = expr_needs_lowering(s->value) || (s->default_case && block(*s->default_case));
            for (const auto& entry : s->cases) yields = yields || block(entry.second);
        } else if (const auto* s = stmt.get_if<st::ExprStmt>()) {
            yields = expr_needs_lowering(s->expr);
        } else if (const auto* s = stmt.get_if<st::Return>()) {
            yields = s->value && expr_needs_lowering(*s->value);
        } else if (const auto* s = stmt.get_if<st::If>()) {
            yields = expr_needs_lowering(s->condition) || block(s->then_branch) ||
                     (s->else_branch && block(*s->else_branch));
        } else if (const auto* s = stmt.get_if<st::Loop>()) {
            yields = (s->condition && expr_needs_lowering(*s->condition)) || block(s->body);
        } else if (const auto* s = stmt.get_if<st::While>()) {
            yields = expr_needs_lowering(s->condition) || block(s->body);
        } else if (const auto* s = stmt.get_if<st::For>()) {
            yields = expr_needs_lowering(s->iterable) || block(s->body);
        } else if (const auto* s = stmt.get_if<st::TryExcept>()) {
            yields = block(s->try_block) || block(s->except_block);
        } else if (const auto* s = stmt.get_if<st::Block>()) {
            yields = block(s->body);
        }
        if (yields) return true;
    }
    return false;
}

Expr lower_generator_expr(Expr e, uint64_t& counter, StmtList& pre) {
    // An expression without a `yield` is returned as it is and creates no temporaries, so ordinary
    // code keeps its form and its evaluation.
    if (!expr_needs_lowering(e)) return e;
    if (auto* y = e.get_if<ex::Yield>()) return lower_yield(*y, counter, pre);
    if (auto* s = e.get_if<ex::InterpolatedString>()) {
        for (InterpolationPart& part : s->parts) {
            if (part.is_text()) continue;
            Box<Expr>& inner = std::get<1>(part.value);
            *inner = lower_and_hoist(std::move(*inner), counter, pre);
        }
    } else if (auto* u = e.get_if<ex::UnaryOp>()) {
        *u->operand = lower_generator_expr(std::move(*u->operand), counter, pre);
    } else if (auto* b = e.get_if<ex::BinaryOp>()) {
        // These three must leave before the general case, which would hoist the right operand and
        // so evaluate it unconditionally.
        if (b->op == "&&" || b->op == "||" || b->op == "??") return lower_short_circuit(*b, counter, pre);
        *b->left = lower_and_hoist(std::move(*b->left), counter, pre);
        *b->right = lower_and_hoist(std::move(*b->right), counter, pre);
    } else if (auto* c = e.get_if<ex::Call>()) {
        // A callee that is a plain name stays a name in the rewritten call; any other callee
        // expression is evaluated into a temporary ahead of the arguments.
        if (!c->function->is<ex::Identifier>()) *c->function = lower_and_hoist(std::move(*c->function), counter, pre);
        lower_each_hoisted(c->args, counter, pre);
    } else if (auto* t = e.get_if<ex::Tag>()) {
        lower_each_hoisted(t->args, counter, pre);
    } else if (auto* s = e.get_if<ex::StructInstance>()) {
        for (auto& field : s->fields) field.second = lower_and_hoist(std::move(field.second), counter, pre);
    } else if (auto* f = e.get_if<ex::FieldAccess>()) {
        *f->object = lower_generator_expr(std::move(*f->object), counter, pre);
    } else if (auto* a = e.get_if<ex::ArrayLiteral>()) {
        // Only the inner expression is replaced; the element itself stays in place with whatever
        // else it records.
        for (ArrayElement& element : a->elements) *element.expr = lower_and_hoist(std::move(*element.expr), counter, pre);
    } else if (auto* d = e.get_if<ex::DictLiteral>()) {
        // Key then value, entry by entry: `{a: yield b, c: d}` evaluates a, b, c, d in that order.
        for (DictEntry& entry : d->entries) {
            *entry.key = lower_and_hoist(std::move(*entry.key), counter, pre);
            if (!entry.is_spread && entry.value) **entry.value = lower_and_hoist(std::move(**entry.value), counter, pre);
        }
    } else if (auto* i = e.get_if<ex::IndexAccess>()) {
        *i->object = lower_and_hoist(std::move(*i->object), counter, pre);
        *i->index = lower_and_hoist(std::move(*i->index), counter, pre);
    } else if (auto* s = e.get_if<ex::Spread>()) {
        *s->expr = lower_generator_expr(std::move(*s->expr), counter, pre);
    } else if (auto* s = e.get_if<ex::Ok>()) {
        *s->expr = lower_generator_expr(std::move(*s->expr), counter, pre);
    } else if (auto* s = e.get_if<ex::Err>()) {
        *s->expr = lower_generator_expr(std::move(*s->expr), counter, pre);
    } else if (auto* s = e.get_if<ex::Some>()) {
        *s->expr = lower_generator_expr(std::move(*s->expr), counter, pre);
    } else if (auto* s = e.get_if<ex::Try>()) {
        *s->expr = lower_generator_expr(std::move(*s->expr), counter, pre);
    } else if (auto* s = e.get_if<ex::Await>()) {
        *s->expr = lower_generator_expr(std::move(*s->expr), counter, pre);
    } else if (auto* m = e.get_if<ex::MethodCall>()) {
        // As with a callee, a receiver that is a plain name is left in place and anything else is
        // hoisted before the arguments.
        if (!m->object->is<ex::Identifier>()) *m->object = lower_and_hoist(std::move(*m->object), counter, pre);
        lower_each_hoisted(m->args, counter, pre);
    }
    return e;
}

StmtList lower_generator_block(StmtList statements, uint64_t& counter) {
    StmtList out;
    out.reserve(statements.size());
    for (Stmt& stmt : statements) {
        // `out` doubles as the `pre` list, so hoisted statements land directly before the
        // statement that needs them and after all earlier ones. The result is pushed only once
        // lower_statement has finished appending.
        Stmt lowered = lower_statement(std::move(stmt), counter, out);
        out.push_back(std::move(lowered));
    }
    return out;
}

}  // namespace zorv
