// The two walkers of free-name analysis, one visitor per node family.
#include "parser/free_names.hpp"

namespace zorv {

namespace {

// Closes the recursion for argument lists: each element goes back through the public entry point,
// which picks the overload for its kind.
void walk_exprs(const std::vector<Expr>& exprs, NameSet& names) {
    for (const Expr& e : exprs) walk_expr_free_names(e, names);
}

void walk_stmts(const StmtList& stmts, NameSet& names) {
    for (const Stmt& s : stmts) walk_stmt_free_names(s, names);
}

// Collects the names that expressions read into the caller's set. No scopes are tracked, so a
// function body that reads its own parameter x puts x in the set too.
struct ExprWalker {
    NameSet& names;

    void operator()(const ex::Identifier& n) {
        // A name already present is left alone, so repeated reads cost a lookup and no insertion.
        if (!names.contains(n.name)) names.insert(n.name);
    }
    // The empty overloads are needed even though these leaves hold no names, because std::visit
    // requires a call for every alternative.
    void operator()(const ex::Int&) {}
    void operator()(const ex::Float&) {}
    void operator()(const ex::String&) {}
    void operator()(const ex::Bool&) {}
    void operator()(const ex::None&) {}
    void operator()(const ex::InterpolatedString& n) {
        for (const InterpolationPart& p : n.parts) {
            // Text parts are skipped. The first star reaches the Box, the second the expression
            // inside it.
            if (const auto* e = std::get_if<Box<Expr>>(&p.value)) walk_expr_free_names(**e, names);
        }
    }
    // Enters the body through the statement walker. Parameter names and type annotations are not
    // collected.
    void operator()(const ex::Function& n) { walk_stmts(n.body, names); }
    void operator()(const ex::UnaryOp& n) { walk_expr_free_names(*n.operand, names); }
    void operator()(const ex::BinaryOp& n) {
        walk_expr_free_names(*n.left, names);
        walk_expr_free_names(*n.right, names);
    }
    void operator()(const ex::Call& n) {
        // The callee is an ordinary expression, so f(x) adds both f and x.
        walk_expr_free_names(*n.function, names);
        walk_exprs(n.args, names);
    }
    // The tag's own name is not added, just what its arguments read.
    void operator()(const ex::Tag& n) { walk_exprs(n.args, names); }
    void operator()(const ex::StructInstance& n) {
        // Takes the second half of each pair: the field name and the struct's name are labels, not
        // reads.
        for (const auto& field : n.fields) walk_expr_free_names(field.second, names);
    }
    void operator()(const ex::FieldAccess& n) { walk_expr_free_names(*n.object, names); }
    void operator()(const ex::ArrayLiteral& n) {
        for (const ArrayElement& e : n.elements) walk_expr_free_names(*e.expr, names);
    }
    void operator()(const ex::DictLiteral& n) {
        for (const DictEntry& e : n.entries) {
            // Covers both forms of entry, since a spread keeps its expression in key. A pair's key
            // is walked like any expression, so an identifier there is added.
            walk_expr_free_names(*e.key, names);
            if (!e.is_spread && e.value) walk_expr_free_names(**e.value, names);
        }
    }
    void operator()(const ex::IndexAccess& n) {
        walk_expr_free_names(*n.object, names);
        walk_expr_free_names(*n.index, names);
    }
    void operator()(const ex::Spread& n) { walk_expr_free_names(*n.expr, names); }
    void operator()(const ex::Ok& n) { walk_expr_free_names(*n.expr, names); }
    void operator()(const ex::Err& n) { walk_expr_free_names(*n.expr, names); }
    void operator()(const ex::Some& n) { walk_expr_free_names(*n.expr, names); }
    void operator()(const ex::Try& n) { walk_expr_free_names(*n.expr, names); }
    void operator()(const ex::Await& n) { walk_expr_free_names(*n.expr, names); }
    void operator()(const ex::Yield& n) {
        if (n.value) walk_expr_free_names(**n.value, names);
    }
    // The method name is not added: items.push(x) yields items and x.
    void operator()(const ex::MethodCall& n) {
        walk_expr_free_names(*n.object, names);
        walk_exprs(n.args, names);
    }
};

// The place an assignment writes to: a plain name is bound, not read, but the
// object and index of a field or element target are read.
void walk_assign_target(const Expr& target, NameSet& names) {
    // For a[i].b = v the object is a[i], so a and i are added here and b is not. A plain x as the
    // target matches neither branch.
    if (const auto* field = target.get_if<ex::FieldAccess>()) {
        walk_expr_free_names(*field->object, names);
    } else if (const auto* index = target.get_if<ex::IndexAccess>()) {
        walk_expr_free_names(*index->object, names);
        walk_expr_free_names(*index->index, names);
    }
}

// The statement half of the walk. Names that statements introduce are not added for being
// declared, but a later read of one adds it like any other name.
struct StmtWalker {
    NameSet& names;

    // The pattern is not visited, so "let y = x" adds x alone.
    void operator()(const st::Let& n) { walk_expr_free_names(n.value, names); }
    void operator()(const st::Const& n) { walk_expr_free_names(n.value, names); }
    void operator()(const st::Assign& n) {
        // In x = x + 1 the name x gets in through the value, not through the target.
        walk_expr_free_names(n.value, names);
        walk_assign_target(n.target, names);
    }
    // The function's own name is left out, yet a recursive call in the body adds it.
    void operator()(const st::FuncDef& n) { walk_stmts(n.body, names); }
    void operator()(const st::Match& n) {
        walk_expr_free_names(n.value, names);
        // The first half of a case is its label text, so just the bodies are walked.
        for (const auto& c : n.cases) walk_stmts(c.second, names);
        if (n.default_case) walk_stmts(*n.default_case, names);
    }
    void operator()(const st::ExprStmt& n) { walk_expr_free_names(n.expr, names); }
    void operator()(const st::Return& n) {
        if (n.value) walk_expr_free_names(*n.value, names);
    }
    void operator()(const st::If& n) {
        walk_expr_free_names(n.condition, names);
        walk_stmts(n.then_branch, names);
        if (n.else_branch) walk_stmts(*n.else_branch, names);
    }
    void operator()(const st::Loop& n) {
        if (n.condition) walk_expr_free_names(*n.condition, names);
        walk_stmts(n.body, names);
    }
    void operator()(const st::For& n) {
        // The loop variable is not added here, though the body adds it when it reads it.
        walk_expr_free_names(n.iterable, names);
        walk_stmts(n.body, names);
    }
    void operator()(const st::While& n) {
        walk_expr_free_names(n.condition, names);
        walk_stmts(n.body, names);
    }
    void operator()(const st::TryExcept& n) {
        walk_stmts(n.try_block, names);
        walk_stmts(n.except_block, names);
    }
    void operator()(const st::Block& n) { walk_stmts(n.body, names); }
    // Exporting changes nothing for the analysis: the wrapped statement is walked as if it stood
    // alone.
    void operator()(const st::Export& n) { walk_stmt_free_names(*n.stmt, names); }
    void operator()(const st::Spawn& n) { walk_stmts(n.body, names); }
    void operator()(const st::Test& n) { walk_stmts(n.body, names); }
    void operator()(const st::TestSetup& n) { walk_stmts(n.body, names); }
    void operator()(const st::TestTeardown& n) { walk_stmts(n.body, names); }
    void operator()(const st::TestGroup& n) { walk_stmts(n.tests, names); }
    // A struct declaration reads nothing itself; its methods are left out.
    void operator()(const st::StructDef&) {}
    // These statements read no names. They still need overloads so the visitor covers the whole
    // variant.
    void operator()(const st::EnumDef&) {}
    void operator()(const st::Import&) {}
    void operator()(const st::Break&) {}
    void operator()(const st::Continue&) {}
};

}  // namespace

// Adds to the set and never clears it, so a caller can gather several trees into one set. The
// walker holds a reference, so the recursion writes straight into that set.
void walk_expr_free_names(const Expr& expr, NameSet& names) { std::visit(ExprWalker{names}, expr.node); }

void walk_stmt_free_names(const Stmt& stmt, NameSet& names) { std::visit(StmtWalker{names}, stmt.node); }

}  // namespace zorv
