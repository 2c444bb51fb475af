// What a function value takes along from its definition site: the bindings
// its body refers to, found by resolving names the way a compiler would, and
// what the top-level functions among the captured values need from globals.
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "interpreter/environment.hpp"

namespace zorv {

namespace {

// Below this many names a linear scan beats hashing; above it a body with
// thousands of declarations must not make every lookup scan them all.
constexpr size_t kScanLimit = 24;

// Names declared in the blocks being walked, innermost last. Views point
// into the syntax tree, which outlives the walk.
class LocalNames {
public:
    size_t mark() const { return names_.size(); }

    void declare(std::string_view name) {
        names_.push_back(name);
        if (indexed_) {
            ++counts_[name];
        } else if (names_.size() > kScanLimit) {
            for (std::string_view n : names_) ++counts_[n];
            indexed_ = true;
        }
    }

    // Forgets what was declared since the mark (a block ends).
    void release(size_t mark) {
        if (indexed_) {
            for (size_t i = mark; i < names_.size(); ++i) {
                auto it = counts_.find(names_[i]);
                if (--it->second == 0) counts_.erase(it);
            }
        }
        names_.resize(mark);
    }

    bool contains(std::string_view name) const {
        if (indexed_) return counts_.contains(name);
        for (size_t i = names_.size(); i-- > 0;) {
            if (names_[i] == name) return true;
        }
        return false;
    }

private:
    std::vector<std::string_view> names_;
    std::unordered_map<std::string_view, uint32_t> counts_;
    bool indexed_ = false;
};

// Distinct names in order of first addition.
class OrderedNames {
public:
    bool contains(std::string_view name) const {
        if (!index_.empty()) return index_.contains(name);
        for (std::string_view n : names_) {
            if (n == name) return true;
        }
        return false;
    }

    void add(std::string_view name) {
        names_.push_back(name);
        if (!index_.empty()) {
            index_.insert(name);
        } else if (names_.size() > kScanLimit) {
            index_.insert(names_.begin(), names_.end());
        }
    }

    std::vector<std::string> to_strings() const { return {names_.begin(), names_.end()}; }

private:
    std::vector<std::string_view> names_;
    std::unordered_set<std::string_view> index_;
};

// One walk over a function body, resolving every name use: locals of the
// function (and of functions nested in it) shadow; the rest that enclosing
// scopes bind are the outer references.
class OuterReferenceResolver {
public:
    explicit OuterReferenceResolver(const EnclosingNameTest& is_enclosing) : is_enclosing_(is_enclosing) {}

    std::vector<std::string> result() const { return outer_.to_strings(); }

    // Parameters and the function's own name are locals of its body.
    void function(const std::vector<std::string>& params, const StmtList& body,
                  const std::optional<std::string>& own_name) {
        size_t mark = locals_.mark();
        if (own_name) locals_.declare(*own_name);
        for (const std::string& p : params) locals_.declare(p);
        statements(body);
        locals_.release(mark);
    }

    void use(std::string_view name) {
        if (locals_.contains(name) || outer_.contains(name)) return;
        if (is_enclosing_(name)) outer_.add(name);
    }

    // A statement list with its own block: declarations end with it.
    void block(const StmtList& stmts) {
        size_t mark = locals_.mark();
        statements(stmts);
        locals_.release(mark);
    }

    void statements(const StmtList& stmts) {
        for (const Stmt& s : stmts) statement(s);
    }

    void statement(const Stmt& stmt);
    void expression(const Expr& expr);

    void expressions(const std::vector<Expr>& exprs) {
        for (const Expr& e : exprs) expression(e);
    }

    void declare_pattern(const Pattern& pattern) {
        switch (pattern.kind) {
            case Pattern::Kind::Identifier: locals_.declare(pattern.name); break;
            case Pattern::Kind::Array:
                for (const Pattern& p : pattern.elements) declare_pattern(p);
                break;
            case Pattern::Kind::Dict:
                for (const std::string& k : pattern.keys) locals_.declare(k);
                break;
            case Pattern::Kind::Ignore: break;
        }
        if (pattern.rest) locals_.declare(*pattern.rest);
    }

    void declare(std::string_view name) { locals_.declare(name); }
    size_t mark() const { return locals_.mark(); }
    void release(size_t mark) { locals_.release(mark); }

private:
    const EnclosingNameTest& is_enclosing_;
    LocalNames locals_;
    OrderedNames outer_;
};

struct ExprResolver {
    OuterReferenceResolver& r;

    void operator()(const ex::Identifier& n) { r.use(n.name); }
    void operator()(const ex::Int&) {}
    void operator()(const ex::Float&) {}
    void operator()(const ex::String&) {}
    void operator()(const ex::Bool&) {}
    void operator()(const ex::None&) {}
    void operator()(const ex::InterpolatedString& n) {
        for (const InterpolationPart& p : n.parts) {
            if (const auto* e = std::get_if<Box<Expr>>(&p.value)) r.expression(**e);
        }
    }
    void operator()(const ex::Function& n) { r.function(n.params, n.body, std::nullopt); }
    void operator()(const ex::UnaryOp& n) { r.expression(*n.operand); }
    void operator()(const ex::BinaryOp& n) {
        r.expression(*n.left);
        r.expression(*n.right);
    }
    void operator()(const ex::Call& n) {
        r.expression(*n.function);
        r.expressions(n.args);
    }
    void operator()(const ex::Tag& n) { r.expressions(n.args); }
    void operator()(const ex::StructInstance& n) {
        for (const auto& field : n.fields) r.expression(field.second);
    }
    void operator()(const ex::FieldAccess& n) { r.expression(*n.object); }
    void operator()(const ex::ArrayLiteral& n) {
        for (const ArrayElement& e : n.elements) r.expression(*e.expr);
    }
    void operator()(const ex::DictLiteral& n) {
        for (const DictEntry& e : n.entries) {
            r.expression(*e.key);
            if (!e.is_spread && e.value) r.expression(**e.value);
        }
    }
    void operator()(const ex::IndexAccess& n) {
        r.expression(*n.object);
        r.expression(*n.index);
    }
    void operator()(const ex::Spread& n) { r.expression(*n.expr); }
    void operator()(const ex::Ok& n) { r.expression(*n.expr); }
    void operator()(const ex::Err& n) { r.expression(*n.expr); }
    void operator()(const ex::Some& n) { r.expression(*n.expr); }
    void operator()(const ex::Try& n) { r.expression(*n.expr); }
    void operator()(const ex::Await& n) { r.expression(*n.expr); }
    void operator()(const ex::Yield& n) {
        if (n.value) r.expression(**n.value);
    }
    void operator()(const ex::MethodCall& n) {
        r.expression(*n.object);
        r.expressions(n.args);
    }
};

struct StmtResolver {
    OuterReferenceResolver& r;

    // The value is read before the names exist, so `let x = x` reads an
    // outer x.
    void operator()(const st::Let& n) {
        r.expression(n.value);
        r.declare_pattern(n.pattern);
    }
    void operator()(const st::Const& n) {
        r.expression(n.value);
        r.declare(n.name);
    }
    // Writing a plain name needs its binding as much as reading it does.
    void operator()(const st::Assign& n) {
        r.expression(n.value);
        if (const auto* id = n.target.get_if<ex::Identifier>()) {
            r.use(id->name);
        } else if (const auto* field = n.target.get_if<ex::FieldAccess>()) {
            r.expression(*field->object);
        } else if (const auto* index = n.target.get_if<ex::IndexAccess>()) {
            r.expression(*index->object);
            r.expression(*index->index);
        } else {
            r.expression(n.target);
        }
    }
    // Declared before its body, so the body's calls of it are local.
    void operator()(const st::FuncDef& n) {
        r.declare(n.name);
        r.function(n.params, n.body, n.name);
    }
    void operator()(const st::Match& n) {
        r.expression(n.value);
        for (const auto& c : n.cases) r.block(c.second);
        if (n.default_case) r.block(*n.default_case);
    }
    void operator()(const st::ExprStmt& n) { r.expression(n.expr); }
    void operator()(const st::Return& n) {
        if (n.value) r.expression(*n.value);
    }
    void operator()(const st::If& n) {
        r.expression(n.condition);
        r.block(n.then_branch);
        if (n.else_branch) r.block(*n.else_branch);
    }
    void operator()(const st::Loop& n) {
        if (n.condition) r.expression(*n.condition);
        r.block(n.body);
    }
    void operator()(const st::For& n) {
        r.expression(n.iterable);
        size_t mark = r.mark();
        r.declare(n.var);
        r.block(n.body);
        r.release(mark);
    }
    void operator()(const st::While& n) {
        r.expression(n.condition);
        r.block(n.body);
    }
    void operator()(const st::TryExcept& n) {
        r.block(n.try_block);
        size_t mark = r.mark();
        r.declare(n.except_var);
        r.block(n.except_block);
        r.release(mark);
    }
    void operator()(const st::Block& n) { r.block(n.body); }
    void operator()(const st::Export& n) { r.statement(*n.stmt); }
    void operator()(const st::Spawn& n) { r.block(n.body); }
    void operator()(const st::Test& n) { r.block(n.body); }
    void operator()(const st::TestSetup& n) { r.block(n.body); }
    void operator()(const st::TestTeardown& n) { r.block(n.body); }
    void operator()(const st::TestGroup& n) { r.block(n.tests); }
    // Methods are functions of their own; their names are not locals of
    // the block the struct is declared in.
    void operator()(const st::StructDef& n) { r.block(n.methods); }
    void operator()(const st::EnumDef&) {}
    void operator()(const st::Import&) {}
    void operator()(const st::Break&) {}
    void operator()(const st::Continue&) {}
};

void OuterReferenceResolver::statement(const Stmt& stmt) { std::visit(StmtResolver{*this}, stmt.node); }

void OuterReferenceResolver::expression(const Expr& expr) { std::visit(ExprResolver{*this}, expr.node); }

// Whether a value of this kind can lead to more values or to a top-level
// function; everything else is skipped before it reaches the work list.
bool may_lead_further(const Value& v) {
    switch (v.tag()) {
        case ValueTag::Tagged:
        case ValueTag::Struct:
        case ValueTag::StructDef:
        case ValueTag::Array:
        case ValueTag::DenseIntDict:
        case ValueTag::IntDict:
        case ValueTag::Dict:
        case ValueTag::FixedDict:
        case ValueTag::Set:
        case ValueTag::Stack:
        case ValueTag::Queue:
        case ValueTag::Result:
        case ValueTag::Option:
        case ValueTag::Iterator:
        case ValueTag::Function:
        case ValueTag::AsyncFunction:
        case ValueTag::GeneratorDef: return true;
        default: return false;
    }
}

// The working state of one capture. The defining environment is only read
// and outlives the capture, so the work list holds pointers into it.
class CaptureBuilder {
public:
    explicit CaptureBuilder(const Environment& env) : env_(env), result_(env.new_child(false)) {
        for (size_t i = 1; i < env.scope_count(); ++i) result_.push_scope();
    }

    // Takes the nearest binding of the name, at the index it was found.
    void capture_nearest(std::string_view name) {
        uint64_t hash = Scope::name_hash(name);
        const std::vector<Scope>& scopes = env_.scopes();
        for (size_t i = scopes.size(); i-- > 0;) {
            if (const Binding* b = scopes[i].find_hashed(name, hash)) {
                capture_at(i, name, hash, *b);
                return;
            }
        }
    }

    void follow_all() {
        while (!work_.empty()) {
            const Value* v = work_.back();
            work_.pop_back();
            follow(*v);
        }
    }

    Environment finish() { return std::move(result_); }

private:
    void capture_at(size_t depth, std::string_view name, uint64_t hash, const Binding& binding) {
        Scope& into = result_.mut_scopes()[depth];
        if (into.find_hashed(name, hash)) return;
        into.bind_hashed(std::string(name), hash, binding.value, binding.kind);
        push(binding.value);
    }

    void push(const Value& v) {
        if (may_lead_further(v)) work_.push_back(&v);
    }

    // Each shared payload is walked once per capture, whatever its kind: a
    // value shared many times over at every level must not cost more than
    // its distinct payloads.
    bool first_visit(const Value& v) { return visited_.insert(v.object()).second; }

    template <typename Items>
    void push_all(const Items& items) {
        for (const Value& item : items) push(item);
    }

    template <typename Map>
    void push_values(const Map& map) {
        for (const auto& entry : map) push(entry.value);
    }

    void follow(const Value& v) {
        switch (v.tag()) {
            case ValueTag::Tagged:
            case ValueTag::Struct:
                if (first_visit(v)) push_values(v.payload<RecordObject>().fields);
                break;
            case ValueTag::StructDef:
                if (first_visit(v)) push_values(v.payload<StructDefObject>().methods);
                break;
            case ValueTag::Array:
            case ValueTag::DenseIntDict:
            case ValueTag::Set:
            case ValueTag::Stack:
                if (first_visit(v)) push_all(v.items());
                break;
            case ValueTag::Queue:
                if (first_visit(v)) push_all(v.payload<QueueObject>().items);
                break;
            case ValueTag::IntDict:
                if (first_visit(v)) push_values(v.payload<IntDictObject>().map);
                break;
            case ValueTag::Dict:
                if (first_visit(v)) push_values(v.dict());
                break;
            case ValueTag::FixedDict:
                if (first_visit(v)) push_all(v.payload<FixedDictObject>().values);
                break;
            case ValueTag::Result:
            case ValueTag::Option:
                if (first_visit(v)) push(v.inner());
                break;
            case ValueTag::Iterator:
                if (first_visit(v)) follow_iterator(v.payload<IteratorObject>());
                break;
            case ValueTag::Function:
            case ValueTag::AsyncFunction:
            case ValueTag::GeneratorDef:
                if (!v.payload<FunctionObject>().closure) follow_top_level_function(v.payload<FunctionObject>());
                break;
            default: break;
        }
    }

    void follow_iterator(const IteratorObject& it) {
        push(it.source);
        if (it.map_fn) push(*it.map_fn);
        if (it.filter_fn) push(*it.filter_fn);
    }

    // A function without a closure sees the live globals when called, so
    // the globals its body uses go into scope 0. One body is resolved once:
    // the answer depends only on the body and the global scope.
    void follow_top_level_function(const FunctionObject& fn) {
        if (!resolved_bodies_.insert(fn.body.id()).second) return;
        SharedFunctionBody body = fn.body.get();
        if (!body) return;
        const Scope& globals = env_.scopes().front();
        EnclosingNameTest is_global = [&globals](std::string_view name) { return globals.find(name) != nullptr; };
        for (const std::string& name : collect_outer_references(fn.params, body->statements, std::nullopt, is_global)) {
            uint64_t hash = Scope::name_hash(name);
            if (const Binding* b = globals.find_hashed(name, hash)) capture_at(0, name, hash, *b);
        }
    }

    const Environment& env_;
    Environment result_;
    std::vector<const Value*> work_;
    std::unordered_set<const Object*> visited_;
    std::unordered_set<uint64_t> resolved_bodies_;
};

}  // namespace

std::vector<std::string> collect_outer_references(const std::vector<std::string>& params, const StmtList& body,
                                                  const std::optional<std::string>& own_name,
                                                  const EnclosingNameTest& is_enclosing) {
    OuterReferenceResolver resolver(is_enclosing);
    resolver.function(params, body, own_name);
    return resolver.result();
}

// The resolver walk cannot fail, so the full-copy fallback (a clone of the
// whole environment) that a refusing analysis would need never happens.
Environment capture_closure(const Environment& env, const std::vector<std::string>& params, const StmtList& body,
                            const std::optional<std::string>& name) {
    if (env.scope_count() == 0) return env.clone();
    EnclosingNameTest is_visible = [&env](std::string_view n) { return env.find(n) != nullptr; };
    std::vector<std::string> references = collect_outer_references(params, body, name, is_visible);
    CaptureBuilder builder(env);
    for (const std::string& n : references) builder.capture_nearest(n);
    builder.follow_all();
    return builder.finish();
}

}  // namespace zorv
