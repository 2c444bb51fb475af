#pragma once
// The static type checker: one TypeChecker per check walks the program
// before an interpreted run (and for each analysis of the language server),
// infers static types and collects warnings. Nothing it finds stops a run.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "errors/errors.hpp"
#include "parser/ast.hpp"
#include "type_checker/module_cache.hpp"
#include "type_checker/signatures.hpp"
#include "type_checker/static_type.hpp"

namespace zorv {

// Absent: nothing known (weaker than Any).
using MaybeType = std::optional<Type>;

// Paths compared component by component ("a/b" before "a.b/c").
struct PathOrder {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct TypeCheckOutput {
    std::map<std::string, Type> variables;
    std::map<std::string, FunctionSignature> functions;
    std::map<std::string, StructTypeInfo> structs;
    std::map<std::string, ModuleNamespace> modules;
    std::set<std::string, PathOrder> loaded_module_paths;
    std::vector<Diagnostic> warnings;
};

// Hash of names with a per-check seed, so that no order of the unordered
// tables can leak into the output.
struct SeededNameHash {
    size_t seed = 0;
    size_t operator()(const std::string& name) const;
};

template <typename V>
using SeededNameMap = std::unordered_map<std::string, V, SeededNameHash>;
using SeededNameSet = std::unordered_set<std::string, SeededNameHash>;

// Export tables of one module, by name.
using ExportSignatures = std::map<std::string, FunctionSignature>;
using ExportVariables = std::map<std::string, Type>;
using ExportStructs = std::map<std::string, StructTypeInfo>;
// Resolved paths of the modules whose exports are being collected.
using ImportStack = std::vector<std::string>;

// What one write in an inner scope replaced, so that leaving the scope can
// put it back.
struct ScopeUndo {
    std::string name;
    bool annotation = false;  // the entry of annotated_variables, else of variable_types
    bool existed = false;
    MaybeType previous;
};

struct TypeChecker {
    // The current scope view. Inner scopes behave as copies of it: leaving
    // one restores both tables as they were on entry. The copies are not
    // made; every write inside logs what it replaced and leaving replays
    // the log backwards, so a scope costs its writes, not the table's size.
    // Read-only outside TypeChecker: write through set_variable and
    // set_annotated.
    SeededNameMap<MaybeType> variable_types;
    SeededNameSet annotated_variables;
    std::vector<ScopeUndo> scope_undo_log;
    std::vector<size_t> scope_marks;  // log size at each open scope's entry
    SeededNameMap<FunctionSignature> function_signatures;
    SeededNameMap<StructTypeInfo> struct_types;
    SeededNameMap<ModuleNamespace> module_namespaces;
    SeededNameMap<ExportSignatures> export_signature_cache;
    SeededNameMap<ExportVariables> export_variable_cache;
    SeededNameMap<ExportStructs> export_struct_cache;
    std::vector<std::string> module_roots;
    bool report_unknown_modules = false;
    ModuleParseCacheHandle module_cache;
    std::set<std::string> loaded_module_paths;
    std::vector<MaybeType> return_type_stack;
    MaybeType current_return_type;
    std::optional<std::string> current_struct;
    uint32_t depth = 0;
    bool contains_check_enabled = true;
    std::vector<Diagnostic> warnings;
    // The names of function_signatures in byte order, so that the first of
    // equally close suggestions does not hang on the hash seed. Names are
    // never removed from the table, so a changed size means a stale list.
    std::vector<std::string> sorted_function_names;

    static constexpr uint32_t max_depth = 1000;

    TypeChecker(ModuleParseCacheHandle cache, size_t seed);

    // Scopes are copies: leaving one restores both tables as on entry.
    void push_scope();
    void pop_scope();
    // Binds a name in the current view; the binding carries no annotation.
    void bind(const std::string& name, MaybeType type);
    // Sets the name's entry, leaving annotated_variables as it is.
    void set_variable(const std::string& name, MaybeType type);
    void set_annotated(const std::string& name, bool annotated);
    Diagnostic& warn(std::string message, std::optional<std::string> help = std::nullopt,
                     std::optional<std::string> note = std::nullopt);

    void check_statement(const Stmt& stmt);
    void check_statements(const StmtList& body);
    MaybeType check_expression(const Expr& expr);
    MaybeType infer_expression(const Expr& expr);
    Type check_function_literal(const ex::Function& literal, const MaybeType& hint);
    MaybeType check_contains_call(const std::vector<Expr>& args);

    // The candidates for a suggested function name, in byte order.
    const std::vector<std::string>& function_signature_names();

    void bind_destructuring(const Pattern& pattern, const Expr& value, const MaybeType& type);
    void bind_pattern(const Pattern& pattern, const MaybeType& type);

    void check_import(const st::Import& import);
    MaybeType module_member_type(const std::string& module, const std::string& member);
    void bind_imported_name(const std::string& name, const std::optional<FunctionSignature>& signature,
                            bool unchecked);
    std::optional<ExportSignatures> module_export_signatures(const std::string& module, ImportStack& stack);
    std::optional<ExportVariables> module_export_variables(const std::string& module);
    std::optional<ExportStructs> module_export_structs(const std::string& module);
};

// Checks a parsed program (one without parse errors). `extra_roots` are
// the caller's module roots (an unresolvable import then warns).
TypeCheckOutput check_program(const StmtList& program, const std::vector<std::string>& extra_roots,
                              ModuleParseCacheHandle cache);
// The same with the hash seed given, so that tests can vary it.
TypeCheckOutput check_program_seeded(const StmtList& program, const std::vector<std::string>& extra_roots,
                                     ModuleParseCacheHandle cache, size_t seed);

FunctionSignature signature_from_declaration(size_t param_count, const std::vector<OptType>& annotations,
                                             const OptType& return_annotation, bool is_async);
StructTypeInfo struct_info_from_definition(const st::StructDef& definition);
Type signature_function_type(const FunctionSignature& signature);
// Every absent type of the signature (or struct) made Any.
FunctionSignature resolved_signature(const FunctionSignature& signature);
StructTypeInfo resolved_struct(const StructTypeInfo& info);

// The join of element types: equal stays, Int with Float is Float, else Any.
MaybeType join_types(const MaybeType& accumulated, const MaybeType& next);
// The type of a constant initializer, without a checker.
MaybeType literal_type(const Expr& expr);
// The debug text of a type, as warnings write it.
std::string type_debug_text(const Type& type);

}  // namespace zorv
