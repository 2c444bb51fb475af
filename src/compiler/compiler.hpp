#pragma once
// The bytecode compiler: lowers a parsed program, and every function inside
// it, to chunks. One compiler per chunk; nested function bodies get their
// own compiler whose chunk becomes a Function constant of the outer one.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bytecode/chunk.hpp"
#include "bytecode/constant_index.hpp"
#include "parser/ast.hpp"
#include "parser/free_names.hpp"
#include "support/result.hpp"

namespace zorv {

// Compile errors are plain message texts; the first one ends compilation.
using CompileStatus = Status<std::string>;

// Hashing that accepts views, so lookups by a syntax-tree name never build
// a temporary string.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
template <typename V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// The compile-time form of a capture source: ParentUpvalue names an upvalue
// of the enclosing function, resolved when the nested function is finished.
struct CaptureSpec {
    enum class Kind : uint8_t { Local, ParentUpvalue, Named, Environment };
    Kind kind = Kind::Local;
    size_t slot = 0;
    std::string name;
    BindingKind binding = BindingKind::Mutable;
};

struct LocalEntry {
    std::string name;
    size_t depth = 0;
    size_t slot = 0;
    BindingKind kind = BindingKind::Mutable;
    // A name only some ways through a match declare: the slot of the flag
    // that tells whether this run of the match gave it a value.
    std::optional<size_t> set_flag;
};

// A set of names whose changes inside a compile-time scope are undone when
// the scope closes, without copying the set at every scope entry.
class ScopedNames {
public:
    bool contains(std::string_view name) const { return set_.find(name) != set_.end(); }
    void insert(std::string_view name);
    void erase(std::string_view name);
    size_t mark() const { return log_.size(); }
    void restore(size_t mark);
    const TextSet& items() const { return set_; }

private:
    struct Change {
        std::string name;
        bool inserted;
    };
    TextSet set_;
    std::vector<Change> log_;
};

// Names defined by name inside script-mode blocks, with their kinds; undone
// the same way.
class ScopedKinds {
public:
    void set(std::string_view name, BindingKind kind);
    size_t mark() const { return log_.size(); }
    void restore(size_t mark);
    const TextMap<BindingKind>& items() const { return map_; }

private:
    struct Change {
        std::string name;
        std::optional<BindingKind> previous;
    };
    TextMap<BindingKind> map_;
    std::vector<Change> log_;
};

class Compiler {
public:
    Compiler() = default;

    // The whole program: function declarations first, then the rest, then
    // ReturnNone; optimized when the top level allows it.
    Result<BytecodeChunk, std::string> compile_program(const StmtList& program);
    CompileStatus compile_statement(const Stmt& stmt);
    CompileStatus compile_expression(const Expr& expr);

    // Settings for callers that compile one function body themselves
    // (closure capture): slot mode at depth 1, the body's free names and
    // the names visible around it.
    void set_slot_locals(bool on) { slot_locals_ = on; }
    void set_scope_depth(size_t depth) { scope_depth_ = depth; }
    void set_free_names(NameSet names) { free_names_ = std::move(names); }
    void set_enclosing_slots(TextMap<CaptureSpec> slots) {
        enclosing_slots_ = std::move(slots);
    }
    // The same for callers whose visible names are many (every global of a
    // run): asked per name the body uses, each answer an Environment slot of
    // kind Mutable.
    void set_enclosing_test(std::function<bool(std::string_view)> is_visible) {
        enclosing_test_ = std::move(is_visible);
    }

    const BytecodeChunk& chunk() const { return chunk_; }
    // The names the compiled code resolved to enclosing bindings, in order
    // of first use.
    const std::vector<std::string>& upvalues() const { return chunk_.upvalues; }

    // Off only in tests that compare optimized and unoptimized chunks.
    void set_optimize(bool on) { optimize_ = on; }

private:
    // ---- state.cpp: names, scopes, captures, nested bodies
    uint32_t name_index(std::string_view text);
    size_t emit(const Instruction& ins) { return chunk_.emit(ins); }
    size_t emit(Opcode op, size_t a = 0) { return chunk_.emit(Instruction(op, a)); }
    size_t emit_named(Opcode op, std::string_view text, size_t second = 0) {
        return chunk_.emit(Instruction(op, name_index(text), second));
    }
    size_t add_constant(Constant constant) { return constant_index_.add(chunk_, std::move(constant)); }
    size_t emit_constant(Constant constant);
    CompileStatus patch_jump(size_t at);
    CompileStatus set_jump_target(size_t at, size_t target);

    void begin_scope();
    void end_scope();
    void enter_runtime_scope();
    void exit_runtime_scope();
    void emit_scope_unwind();

    size_t add_local(std::string_view name, size_t depth, BindingKind kind);
    Result<size_t, std::string> declare_local(std::string_view name, BindingKind kind);
    bool has_local_at_current_depth(std::string_view name) const;
    std::optional<size_t> resolve_local(std::string_view name) const;
    std::optional<size_t> resolve_upvalue(std::string_view name);
    TextMap<CaptureSpec> enclosing_slot_map() const;
    static CompileStatus finish_capture_sources(Compiler& outer, Compiler& nested);

    struct NestedBody {
        std::string name;
        const std::vector<std::string>& params;
        const StmtList& body;
        bool is_async = false;
        bool is_generator = false;
        std::optional<std::string> self_name;       // a declaration that may refer to itself
        const std::vector<std::string>* field_names = nullptr;  // a method without self
    };
    CompileStatus compile_nested_body(const NestedBody& spec);
    CompileStatus compile_closure_past_guards(const std::vector<std::string>& guarded, const NestedBody& spec);
    CompileStatus compile_closure(const NestedBody& spec);

    // ---- statements.cpp
    CompileStatus compile_block_body(const StmtList& body);
    void release_dead_pair(const std::string& pair);
    CompileStatus compile_branch_body(const StmtList& body);
    CompileStatus close_case(std::vector<size_t>& end_jumps, size_t to_next);
    CompileStatus compile_slot_case(std::string_view binding, const StmtList& body,
                                    const std::vector<std::string>& further);
    void add_further_field_names(std::string_view binding, const StmtList& body);
    void emit_case_test(std::string_view pattern, std::string_view binding, bool into_slot, size_t further = 0);
    CompileStatus bind_case_into_slot(std::string_view binding);
    CompileStatus compile_match_cases(const st::Match& stmt);
    // ---- case_locals.cpp
    void record_case_locals(const StmtList& body);
    size_t case_flag_slot(std::string_view name);
    size_t chain_slot(std::string_view name, BindingKind kind);
    const LocalEntry* find_local(std::string_view name) const;
    // Compiles `use` of a case-declared name some ways do not declare, once
    // for its slot and once for what the name means without it.
    CompileStatus compile_guarded_use(std::string_view name, const std::function<CompileStatus()>& use);
    CompileStatus compile_guarded_uses(std::span<const std::string> names, const std::function<CompileStatus()>& use);
    bool is_guarded_local(std::string_view name) const;
    CompileStatus compile_scoped_body(const StmtList& body);
    CompileStatus compile_let(const st::Let& let);
    CompileStatus compile_const(const st::Const& decl);
    CompileStatus compile_assign(const st::Assign& assign);
    // `mutation`: the target is the variable a changed container goes back to.
    CompileStatus compile_assignment_target(const Expr& target, bool mutation = false);
    CompileStatus compile_refused_store(BindingKind kind, std::string_view name, bool mutation);
    std::optional<BindingKind> refused_capture(std::string_view name);
    // `index_code` emits the index in place of compiling the target's own.
    CompileStatus compile_index_assignment(const ex::IndexAccess& target,
                                           const std::function<CompileStatus()>* index_code = nullptr);
    CompileStatus compile_element_field_assignment(const ex::IndexAccess& element, const std::string& field);
    CompileStatus compile_field_owner_store(const Expr& object);
    CompileStatus compile_refused_target(const Expr* index, std::string_view message);
    CompileStatus compile_func_def(const st::FuncDef& def);
    CompileStatus compile_struct_def(const st::StructDef& def);
    void bind_struct_def(const st::StructDef& def, const std::vector<std::string>& field_names);
    CompileStatus compile_return(const st::Return& ret);
    CompileStatus compile_if(const st::If& stmt);
    CompileStatus compile_match(const st::Match& stmt);
    CompileStatus compile_try(const st::TryExcept& stmt);
    CompileStatus compile_import(const st::Import& stmt);
    CompileStatus compile_spawn(const st::Spawn& stmt);

    // ---- script_slots.cpp
    bool opens_slot_region(const Stmt& stmt);
    CompileStatus compile_slot_region(const Stmt& stmt);
    bool slots_seen_by_text(const BytecodeChunk& script, const StmtList& program) const;

    // ---- patterns.cpp
    CompileStatus bind_pattern(const Pattern& pattern, BindingKind kind);
    void record_pattern_names(const Pattern& pattern, BindingKind kind);
    bool slot_array_pattern(const Pattern& pattern) const;
    CompileStatus bind_array_into_slots(const Pattern& pattern, BindingKind kind);

    // ---- loops.cpp
    void enter_loop();
    CompileStatus exit_loop();
    CompileStatus patch_continues();
    CompileStatus compile_while(const Expr* condition, const StmtList& body);
    CompileStatus compile_for(const st::For& stmt);
    CompileStatus compile_loop_jump(bool is_break);
    bool try_fused_while(const st::While& stmt);
    void emit_hidden_load(std::string_view name, std::optional<size_t> slot);
    void emit_hidden_store(std::string_view name, std::optional<size_t> slot);

    // ---- expressions.cpp
    CompileStatus compile_identifier(std::string_view name);
    CompileStatus compile_interpolation(const ex::InterpolatedString& s);
    CompileStatus compile_unary(const ex::UnaryOp& op);
    CompileStatus compile_binary(const ex::BinaryOp& op);
    CompileStatus compile_short_circuit(const ex::BinaryOp& op, bool is_and);
    CompileStatus compile_null_coalesce(const ex::BinaryOp& op);
    CompileStatus compile_optional_chain(const ex::BinaryOp& op);
    CompileStatus compile_pipe(const ex::BinaryOp& op);
    CompileStatus compile_call(const ex::Call& call);
    CompileStatus compile_method_call(const ex::MethodCall& call);
    CompileStatus compile_dotted_call(const ex::MethodCall& call, std::string_view builtin);
    CompileStatus compile_receiver_call(const ex::MethodCall& call);
    CompileStatus compile_field_call(const Expr& object, std::string_view field, const std::vector<Expr>& args);
    CompileStatus compile_args_over_receiver(const std::vector<Expr>& args);
    CompileStatus compile_args(const std::vector<Expr>& args);
    CompileStatus compile_tag(const ex::Tag& tag);
    CompileStatus compile_struct_instance(const ex::StructInstance& s);
    CompileStatus compile_array(const ex::ArrayLiteral& array);
    CompileStatus compile_dict(const ex::DictLiteral& dict);
    CompileStatus compile_index(const ex::IndexAccess& index);
    CompileStatus compile_function_expr(const ex::Function& fn);
    CompileStatus compile_wrapped(const Expr& inner, Opcode op);

    BytecodeChunk chunk_;
    std::unordered_map<std::string_view, uint32_t> name_indexes_;  // views into chunk_.names
    ConstantIndex constant_index_;

    std::optional<size_t> wildcard_import_distance_;
    std::vector<size_t> loop_starts_;
    std::vector<std::vector<size_t>> break_jumps_;
    std::vector<std::vector<size_t>> continue_jumps_;
    std::vector<size_t> loop_scope_depths_;
    // Try blocks being compiled, and their count when each loop began: a
    // break or continue leaving a try block must also leave its handler.
    size_t open_try_blocks_ = 0;
    std::vector<size_t> loop_try_depths_;
    std::vector<LocalEntry> locals_;
    std::vector<CaptureSpec> capture_specs_;

    struct SavedScope {
        bool wildcard_import_in_scope;
        size_t locals_length;
        size_t dynamic_mark;
        size_t scoped_globals_mark;
    };
    std::vector<SavedScope> scope_saves_;
    // The locals the cases of a match being compiled declare at their own
    // depth: they stay visible after the match, and a name declared again by
    // a later case reuses the slot, so the code after reads one place.
    // A match directly in a case body shares the scope of the match around
    // it: one chain, whose outermost match holds one slot per name and the
    // flags every match of the chain sets.
    struct CaseLocals {
        size_t depth;
        std::vector<LocalEntry> declared;
        TextMap<size_t> flags;  // the names not every way declares
        size_t root = 0;        // index of the chain's outermost match
        TextMap<size_t> slots;  // on the root: the chain's slot of each name
    };
    std::vector<CaseLocals> case_locals_;

    TextSet captured_names_;
    TextMap<CaptureSpec> enclosing_slots_;
    std::function<bool(std::string_view)> enclosing_test_;
    bool enclosing_test_is_parents_ = false;  // inherited: names the outer function captures
    ScopedNames dynamic_names_;
    ScopedKinds scoped_globals_;
    NameSet free_names_;
    // What a function's body mentions, walked on the first match binding
    // that asks: a tag's further fields bind by it.
    const StmtList* own_body_ = nullptr;
    std::optional<NameSet> body_names_;
    const NameSet& body_names();
    size_t runtime_scope_count_ = 0;
    size_t scope_depth_ = 0;
    size_t next_local_slot_ = 0;
    // The hidden slots receivers wait in while their call's arguments are
    // evaluated, one per nesting depth of such calls.
    std::vector<size_t> receiver_slots_;
    size_t receiver_depth_ = 0;
    bool wildcard_import_in_scope_ = false;
    bool uses_short_circuit_ = false;
    bool uses_exceptions_ = false;
    bool uses_method_calls_ = false;
    bool slot_locals_ = false;
    bool region_locals_ = false;  // the slots are a top-level region's
    bool optimize_ = true;
    // Top-level blocks may keep their names in slots; off for a program
    // where one of those names turned out to be looked up by text.
    bool script_slots_ = true;
    TextSet slotted_names_;
};

// The code point of a text of exactly one character.
std::optional<char32_t> single_character(std::string_view text);

// The names a list of statements mentions.
NameSet collect_free_names(const StmtList& statements);
std::vector<std::string> further_field_names(std::string_view binding, const NameSet& mentioned);
// The binding of a variant case pattern such as Some(x): x.
std::string_view case_pattern_binding(std::string_view pattern);

}  // namespace zorv
