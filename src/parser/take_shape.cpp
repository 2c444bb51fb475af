// Recognition of `let p = pop(q); q = p[0]` on the syntax tree.
#include "parser/take_shape.hpp"

#include "parser/free_names.hpp"

namespace zorv {

namespace {

// Matches adjacent statements that take an element from a collection and store the remainder back
// into the same variable. The checks run from the let through its call to the following
// assignment, and any mismatch returns an empty shape, which tests false. After a match, an
// optional element read extends the shape, and the rest of the list is searched for further uses
// of the pair.
bool is_taking_builtin(const std::string& name) {
    return name == "pop" || name == "queue_dequeue" || name == "stack_pop";
}

const std::string* identifier_name(const Expr& expr) {
    const auto* id = expr.get_if<ex::Identifier>();
    return id ? &id->name : nullptr;
}

// Whether `expr` is `name[index]` with a literal index.
bool is_element_of(const Expr& expr, const std::string& name, int64_t index) {
    const auto* access = expr.get_if<ex::IndexAccess>();
    if (!access) return false;
    const std::string* object = identifier_name(*access->object);
    const auto* literal = access->index->get_if<ex::Int>();
    return object && *object == name && literal && literal->value == index;
}

const st::Let* plain_let(const Stmt& stmt) {
    const auto* let = stmt.get_if<st::Let>();
    // Destructuring patterns and annotated lets are both turned away, so callers can rely on
    // pattern.name being the one bound name.
    if (!let || let->pattern.kind != Pattern::Kind::Identifier || let->type_annotation) return nullptr;
    return let;
}

}  // namespace

TakeShape take_shape_at(const StmtList& statements, size_t at) {
    // Written as an addition because size() - 1 would wrap on an empty list.
    if (at + 1 >= statements.size()) return {};
    const st::Let* let = plain_let(statements[at]);
    if (!let) return {};
    const auto* call = let->value.get_if<ex::Call>();
    if (!call || call->args.size() != 1) return {};
    const std::string* builtin = identifier_name(*call->function);
    const std::string* collection = identifier_name(call->args[0]);
    if (!builtin || !is_taking_builtin(*builtin) || !collection) return {};
    const std::string& pair = let->pattern.name;
    // With one name for both, the store would no longer refer to the collection that was passed to
    // the call.
    if (pair == *collection) return {};
    const auto* store = statements[at + 1].get_if<st::Assign>();
    const std::string* target = store ? identifier_name(store->target) : nullptr;
    if (!target || *target != *collection || !is_element_of(store->value, pair, 0)) return {};
    // The let pointer refers into the statement list, so the shape must not outlive it.
    TakeShape shape{let, *builtin, pair, *collection, 2, false};
    if (at + 2 < statements.size()) {
        const st::Let* element = plain_let(statements[at + 2]);
        // A let that rebinds the pair's own name stays outside the shape, leaving length at 2.
        if (element && element->pattern.name != pair && is_element_of(element->value, pair, 1)) shape.length = 3;
    }
    NameSet others;
    for (size_t i = 0; i < statements.size(); ++i) {
        // Earlier statements count too: with at = 1 and length 3, index 0 and indexes from 4 on
        // are scanned.
        if (i < at || i >= at + shape.length) walk_stmt_free_names(statements[i], others);
    }
    shape.pair_dies = !others.contains(pair);
    return shape;
}

}  // namespace zorv
