/*
 * Models a program as two closed variants, Expr and Stmt, whose alternatives are the plain records
 * in the ex and st namespaces. The two refer to each other: an ex::Function carries a statement
 * list, and many statements carry expressions, so a walk over one kind has to be ready to enter
 * the other. Code that uses the tree picks the active record through is, as and get_if, or visits
 * the public node member directly. Records reach types that are still incomplete through Box or
 * std::vector, which fixes the order of the declarations here. The debug functions at the end take
 * the finished tree by const reference.
 */
#pragma once
// The syntax tree: the one representation of a program between the parser
// and everything that runs or inspects it. Every node owns its children;
// copying a node copies it deeply, and nodes carry no source positions.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "support/box.hpp"
#include "type_checker/static_type.hpp"

namespace zorv {

// Both types stay incomplete until their definitions further down. A record declared before then
// may name them inside a Box or a std::vector, but a direct member of either type would not
// compile.
struct Expr;
struct Stmt;
using StmtList = std::vector<Stmt>;
// A type annotation, when written. Annotations are rare, so they sit on the
// heap and cost the records that carry them a pointer each.
using OptType = OptBox<Type>;

// ---- auxiliary records -----------------------------------------------------

struct InterpolationPart {
    // Text, or an embedded expression parsed from the token's piece.
    std::variant<std::string, Box<Expr>> value;
    // Tests the position in the variant, so std::string has to stay the first alternative.
    // Swapping the two would still compile and would turn the answer around.
    bool is_text() const { return value.index() == 0; }
    bool operator==(const InterpolationPart&) const;
};

// The spread flag sits on the element, so a literal with one spread item and one plain item holds
// two elements, flagged true and then false, and both keep their expression in the same field.
struct ArrayElement {
    bool is_spread = false;  // Single when false
    Box<Expr> expr;
    bool operator==(const ArrayElement&) const;
};

struct DictEntry {
    bool is_spread = false;  // Pair when false; `value` is only used by pairs
    Box<Expr> key;           // the spread's expression when is_spread
    // Optional because a spread has a single expression, which is kept in key. Code that reads a
    // pair checks this field before it dereferences.
    std::optional<Box<Expr>> value;
    bool operator==(const DictEntry&) const;
};

// ---- expressions (declaration order matters: it is the debug order) -------

namespace ex {
struct Identifier { std::string name; bool operator==(const Identifier&) const = default; };
struct Int { int64_t value; bool operator==(const Int&) const = default; };
// The defaulted comparison uses double's ==, so 0.0 equals -0.0 and a NaN differs from itself. A
// tree that holds a NaN therefore does not compare equal to its own copy.
struct Float { double value; bool operator==(const Float&) const = default; };
struct String { std::string value; bool operator==(const String&) const = default; };
struct InterpolatedString { std::vector<InterpolationPart> parts; bool operator==(const InterpolatedString&) const = default; };
struct Bool { bool value; bool operator==(const Bool&) const = default; };
// The one expression record with a statement list inside. Its fields run in a different order from
// those of st::FuncDef, so positional arguments for one do not fit the other: here return_type and
// body come before both flags.
struct Function {
    std::vector<std::string> params;
    std::vector<OptType> param_types;
    OptType return_type;
    StmtList body;
    bool is_generator = false;
    bool is_async = false;
    // Declared without a default because comparing body needs the complete Stmt, which is defined
    // much later. The other records that hold a list of incomplete nodes follow the same pattern.
    bool operator==(const Function&) const;
};
struct UnaryOp { std::string op; Box<Expr> operand; bool operator==(const UnaryOp&) const = default; };
// Field order is also the argument order for Expr's in-place constructor, so a BinaryOp is built
// from left, op, right. Reordering the fields changes what those calls mean.
struct BinaryOp { Box<Expr> left; std::string op; Box<Expr> right; bool operator==(const BinaryOp&) const = default; };
struct Call { Box<Expr> function; std::vector<Expr> args; bool operator==(const Call&) const; };
struct Tag { std::string name; std::vector<Expr> args; bool operator==(const Tag&) const; };
struct StructInstance { std::string name; std::vector<std::pair<std::string, Expr>> fields; bool operator==(const StructInstance&) const; };
struct FieldAccess { Box<Expr> object; std::string field; bool operator==(const FieldAccess&) const = default; };
struct ArrayLiteral { std::vector<ArrayElement> elements; bool operator==(const ArrayLiteral&) const = default; };
// Entries stay in a vector, so source order and repeated keys survive, and two literals are
// compared position by position: the same pairs in another order make a different node.
struct DictLiteral { std::vector<DictEntry> entries; bool operator==(const DictLiteral&) const = default; };
struct IndexAccess { Box<Expr> object; Box<Expr> index; bool operator==(const IndexAccess&) const = default; };
// A spread as a node of its own. Array and dictionary literals mark theirs with is_spread on the
// element instead, so code looking for spreads has to check both forms.
struct Spread { Box<Expr> expr; bool operator==(const Spread&) const = default; };
struct Ok { Box<Expr> expr; bool operator==(const Ok&) const = default; };
struct Err { Box<Expr> expr; bool operator==(const Err&) const = default; };
struct Some { Box<Expr> expr; bool operator==(const Some&) const = default; };
struct None { bool operator==(const None&) const = default; };
struct Try { Box<Expr> expr; bool operator==(const Try&) const = default; };
// An empty value is a yield without an operand, which is different from one that yields a None
// node.
struct Yield { std::optional<Box<Expr>> value; bool operator==(const Yield&) const = default; };
struct Await { Box<Expr> expr; bool operator==(const Await&) const = default; };
struct MethodCall { Box<Expr> object; std::string method; std::vector<Expr> args; bool operator==(const MethodCall&) const; };
}  // namespace ex

// Adding an alternative to Node means adding an overload to every visitor passed to std::visit,
// such as the free-name walker, or that visitor stops compiling.
struct Expr {
    using Node = std::variant<ex::Identifier, ex::Int, ex::Float, ex::String, ex::InterpolatedString,
                              ex::Bool, ex::Function, ex::UnaryOp, ex::BinaryOp, ex::Call, ex::Tag,
                              ex::StructInstance, ex::FieldAccess, ex::ArrayLiteral, ex::DictLiteral,
                              ex::IndexAccess, ex::Spread, ex::Ok, ex::Err, ex::Some, ex::None,
                              ex::Try, ex::Yield, ex::Await, ex::MethodCall>;
    Node node;

    // Implicit on purpose of use: a record such as ex::Int{5} can be passed where an Expr is
    // expected. The constraint keeps Expr itself out; without it, copying a non-const Expr would
    // prefer this template over the copy constructor and try to build node from a whole Expr.
    template <typename T>
        requires(!std::is_same_v<std::decay_t<T>, Expr>)
    Expr(T&& value) : node(std::forward<T>(value)) {}
    // Builds the alternative T in place from its fields.
    template <typename T, typename... Args>
    explicit Expr(std::in_place_type_t<T> kind, Args&&... args) : node(kind, std::forward<Args>(args)...) {}
    // The copy, move and destroy members are defined elsewhere because ex::Function holds a vector
    // of Stmt, and handling its elements needs Stmt to be complete, which it is not yet.
    Expr(const Expr&);
    // The noexcept matters to std::vector<Expr>: when it grows it moves elements whose move cannot
    // throw, and would otherwise deep-copy every subtree.
    Expr(Expr&&) noexcept;
    Expr& operator=(const Expr&);
    Expr& operator=(Expr&&) noexcept;
    ~Expr();

    template <typename T> bool is() const { return std::holds_alternative<T>(node); }
    // Throws std::bad_variant_access when another alternative is active, so call it after is has
    // confirmed the kind, or use get_if, which returns null instead.
    template <typename T> T& as() { return std::get<T>(node); }
    template <typename T> const T& as() const { return std::get<T>(node); }
    template <typename T> T* get_if() { return std::get_if<T>(&node); }
    template <typename T> const T* get_if() const { return std::get_if<T>(&node); }
    bool operator==(const Expr&) const;

    // Single nodes on the heap (every Box<Expr>) come from a pool of
    // equal blocks: a program holds tens of thousands of them, and the
    // general allocator would add a header and a slow path to each.
    static void* operator new(size_t size);
    // The pair serves single new and delete of Expr. Elements of a std::vector<Expr> live in the
    // vector's own storage, and an Expr inside a statement record sits inline. Declaring operator
    // new in the class also hides the global placement form, so placement code has to write ::new.
    static void operator delete(void* block, size_t size) noexcept;
};

// ---- patterns --------------------------------------------------------------

struct Pattern {
    enum class Kind : uint8_t { Identifier, Array, Dict, Ignore };
    // Selects which of the fields below carry meaning. A default-built pattern is Ignore and uses
    // none of them.
    Kind kind = Kind::Ignore;
    std::string name;                   // Identifier
    // Patterns nest here: [a, [b, c]] is an Array with two elements, the second being an Array
    // itself. Dict patterns hold plain key strings and cannot nest.
    std::vector<Pattern> elements;      // Array
    std::vector<std::string> keys;      // Dict
    OptBox<std::string> rest;           // Array, Dict
    // Compares all the fields whatever the kind, so text left in a field that the kind does not
    // use makes two patterns unequal.
    bool operator==(const Pattern&) const = default;
};

// ---- statements ------------------------------------------------------------

namespace st {
// Expr is complete from here on, so statement records hold it by value and can default their
// comparison. Stmt is not, so records with a StmtList or a Box<Stmt> just declare theirs.
struct Let { Pattern pattern; Expr value; bool is_mutable = false; OptType type_annotation; bool operator==(const Let&) const = default; };
struct Const { std::string name; Expr value; OptType type_annotation; bool operator==(const Const&) const = default; };
// The type admits any expression as a target. The free-name walker looks inside field and index
// targets and passes over the rest.
struct Assign { Expr target; Expr value; bool operator==(const Assign&) const = default; };
struct FuncDef {
    std::string name;
    std::vector<std::string> params;
    std::vector<OptType> param_types;
    bool is_async = false;
    OptType return_type;
    StmtList body;
    bool is_generator = false;
    bool operator==(const FuncDef&) const;
};
struct EnumDef { std::string name; std::vector<std::string> variants; bool operator==(const EnumDef&) const = default; };
struct Match {
    Expr value;
    // The label of a case is plain text and not an expression, so walkers find nothing to visit in
    // it.
    std::vector<std::pair<std::string, StmtList>> cases;
    // An absent default differs from a default with an empty body. The same holds for else_branch
    // in If.
    std::optional<StmtList> default_case;
    bool operator==(const Match&) const;
};
struct ExprStmt { Expr expr; bool operator==(const ExprStmt&) const = default; };
struct Return { std::optional<Expr> value; bool operator==(const Return&) const = default; };
struct If { Expr condition; StmtList then_branch; std::optional<StmtList> else_branch; bool operator==(const If&) const; };
// The condition may be missing here, whereas While has one in every instance, so shared handling
// of the two must test this one first.
struct Loop { std::optional<Expr> condition; StmtList body; bool operator==(const Loop&) const; };
struct For { std::string var; Expr iterable; StmtList body; bool operator==(const For&) const; };
struct While { Expr condition; StmtList body; bool operator==(const While&) const; };
struct Break { bool operator==(const Break&) const = default; };
struct Continue { bool operator==(const Continue&) const = default; };
struct TryExcept { StmtList try_block; std::string except_var; StmtList except_block; bool operator==(const TryExcept&) const; };
struct Block { StmtList body; bool operator==(const Block&) const; };
// No symbols list and an empty list are different values, and the comparison keeps them apart.
struct Import { std::string module; std::optional<std::vector<std::string>> symbols; bool operator==(const Import&) const = default; };
// Boxed because Stmt is incomplete here and a variant cannot contain itself directly.
struct Export { Box<Stmt> stmt; bool operator==(const Export&) const; };
struct StructDef {
    std::string name;
    std::vector<std::pair<std::string, OptType>> fields;
    StmtList methods;
    bool operator==(const StructDef&) const;
};
struct Spawn { StmtList body; bool operator==(const Spawn&) const; };
struct Test { std::string name; StmtList body; bool operator==(const Test&) const; };
struct TestSetup { StmtList body; bool operator==(const TestSetup&) const; };
struct TestTeardown { StmtList body; bool operator==(const TestTeardown&) const; };
// The members are ordinary statements, so the type lets setup, teardown and further groups sit in
// the same list.
struct TestGroup { std::string name; StmtList tests; bool operator==(const TestGroup&) const; };
}  // namespace st

struct Stmt {
    using Node = std::variant<st::Let, st::Const, st::Assign, st::FuncDef, st::EnumDef, st::Match,
                              st::ExprStmt, st::Return, st::If, st::Loop, st::For, st::While,
                              st::Break, st::Continue, st::TryExcept, st::Block, st::Import,
                              st::Export, st::StructDef, st::Spawn, st::Test, st::TestSetup,
                              st::TestTeardown, st::TestGroup>;
    Node node;

    // Excludes Stmt for the same reason as the constraint on Expr: copies and moves must reach the
    // members below.
    template <typename T>
        requires(!std::is_same_v<std::decay_t<T>, Stmt>)
    Stmt(T&& value) : node(std::forward<T>(value)) {}
    // Builds the alternative T in place from its fields.
    template <typename T, typename... Args>
    explicit Stmt(std::in_place_type_t<T> kind, Args&&... args) : node(kind, std::forward<Args>(args)...) {}
    Stmt(const Stmt&);
    // StmtList depends on this noexcept to move its statements when it grows instead of copying
    // whole bodies.
    Stmt(Stmt&&) noexcept;
    Stmt& operator=(const Stmt&);
    Stmt& operator=(Stmt&&) noexcept;
    ~Stmt();

    // T has to be one of the st records. An expression used as a statement is wrapped, so it is
    // reached through as<st::ExprStmt>().expr, and asking a Stmt for an ex type does not compile.
    template <typename T> bool is() const { return std::holds_alternative<T>(node); }
    template <typename T> T& as() { return std::get<T>(node); }
    template <typename T> const T& as() const { return std::get<T>(node); }
    template <typename T> T* get_if() { return std::get_if<T>(&node); }
    template <typename T> const T* get_if() const { return std::get_if<T>(&node); }
    bool operator==(const Stmt&) const;
};

// ---- debug forms -----------------------------------------------------------

class DebugWriter;
// DebugWriter is only declared above, which is enough for a reference and spares code that
// includes the tree from needing its definition.
void write_expr_debug(DebugWriter& out, const Expr& expr);
void write_stmt_debug(DebugWriter& out, const Stmt& stmt);
void write_pattern_debug(DebugWriter& out, const Pattern& pattern);
void write_program_debug(DebugWriter& out, const StmtList& program);

// Compact and pretty debug texts of a whole statement list.
std::string program_debug_compact(const StmtList& program);
std::string program_debug_pretty(const StmtList& program);

}  // namespace zorv
