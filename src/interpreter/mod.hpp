#pragma once
// The tree-walking interpreter: one record per running program, task or
// route handler. Every non-local exit (a failure, a `return`, a yielded
// value) travels through `pending`; `break` and `continue` travel through
// `loop_signal`. Nothing here throws: a failing expression gives an Error or
// ErrorObject value, and a statement moves it into `pending`.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "builtins/capabilities.hpp"
#include "errors/errors.hpp"
#include "interpreter/environment.hpp"
#include "interpreter/value.hpp"
#include "parser/ast.hpp"
#include "support/result.hpp"

namespace zorv {

// Printed lines go here instead of standard output when a buffer is attached.
struct CapturedOutput {
    std::mutex mutex;
    std::string text;  // guarded by mutex
};
using CapturedOutputHandle = std::shared_ptr<CapturedOutput>;

// A global environment that several interpreters read and write.
struct SharedEnvironment {
    std::mutex mutex;
    Environment environment;  // guarded by mutex
};
using SharedEnvironmentHandle = std::shared_ptr<SharedEnvironment>;

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Resolves, loads and caches imported modules; defined by the module system.
struct ModuleLoader;
class CallProfiler;

enum class LoopSignal : uint8_t { None = 0, Break = 1, Continue = 2 };

// Script-function calls nest at most this deep.
inline constexpr uint64_t kMaxCallDepth = 32;

struct Interpreter {
    Environment environment;
    std::vector<std::string> source_lines;
    std::shared_ptr<ModuleLoader> module_loader;  // absent until modules land
    std::vector<std::string> call_stack;          // innermost last
    std::vector<std::string> error_stack;         // call_stack where the pending error left a call
    std::optional<std::string> source_path;
    std::optional<Value> pending;  // Error, ErrorObject or Return
    // The return `?` made of an Err or a None while a stand-in failure
    // unwinds the rest of its statement; `execute` moves it into `pending`.
    std::optional<Value> try_return;
    uint64_t call_depth = 0;
    uint64_t loop_depth = 0;
    CapturedOutputHandle captured_output;
    uint64_t task_pool_size = 256;
    SharedEnvironmentHandle shared_globals;
    CancelFlag cancel_flag;
    CapabilityFlags capabilities;
    LoopSignal loop_signal = LoopSignal::None;
    // Bodies of this program's top-level functions: they always run with
    // this program's globals, even when called from a module's function.
    std::unordered_set<uint64_t> program_function_bodies;
    // The environment a closure's copy stands in for, while one runs.
    Environment* home_environment = nullptr;
    // The module environment whose copy runs, while a module's function,
    // method or generator step runs: a generator its code makes keeps it.
    Ref<ClosureCell> module_scope;
    // Times every function body while attached (`zorv profile`); not owned.
    CallProfiler* profiler = nullptr;

    // One global scope holding the builtins and the constants null, PI, E.
    explicit Interpreter(CapabilityFlags capabilities);
    // Runs in a prepared environment instead (a task's start environment).
    Interpreter(CapabilityFlags capabilities, Environment prepared);
    Interpreter(Interpreter&&) noexcept;
    Interpreter& operator=(Interpreter&&) noexcept;
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;
    ~Interpreter();

    // ---- lifecycle (mod.cpp) ----------------------------------------------

    // Replaces the whole environment with a copy of the shared one.
    void attach_shared_globals(const SharedEnvironmentHandle& shared);
    void set_source(std::optional<std::string> path, std::string_view source);
    // An Error or ErrorObject value replaces `pending`; anything else is ignored.
    void record_error_if_any(const Value& value);
    bool cancelled() const { return cancel_flag && cancel_flag->load(std::memory_order_relaxed); }
    bool has_pending_error() const {
        return pending && (pending->is(ValueTag::Error) || pending->is(ValueTag::ErrorObject));
    }

    // ---- statements (program.cpp, statements.cpp) -------------------------

    // Runs a statement list in the current scope, hoisting top-level
    // functions; stops at a pending completion or a loop signal.
    void run_program(const StmtList& program);
    // run_program inside a scope of its own.
    void execute_block(const StmtList& block);
    void run_block(const StmtList& block) { execute_block(block); }
    void execute(const Stmt& stmt);
    // One statement by its kind; `execute` without the `?` hand-over.
    void dispatch(const Stmt& stmt);
    // Runs statement `at` of the list, or the `let p = pop(q); q = p[0]`
    // statements that start there; the number of statements run.
    size_t execute_from(const StmtList& statements, size_t at);
    // Runs a registered body in the current environment under the call-depth
    // limit (no scope, no label); Null, or the limit's Error value. The
    // body's outcome is left in `pending` for the caller. A profiler times
    // the body under `frame`, or under `call_name` when that is empty.
    Value call_function_body_by_handle(std::string_view call_name, const FunctionBodyHandle& body,
                                       std::string_view frame = {});
    // Runs a registered body with no limit check and no depth change.
    void run_function_body(const FunctionBodyHandle& body);
    // The call-stack lines of a runtime diagnostic: error_stack when it is
    // not empty, else call_stack.
    std::vector<std::string> diagnostic_call_stack() const;
    // What an `except` variable receives for a caught failure: a struct
    // "Error" with its message, stack, line and cause.
    Value caught_error(const Value& failure) const;
    // The display text of a pending Error or ErrorObject, if one is pending.
    std::optional<std::string> pending_error_text() const;

    // ---- stores and bindings (assignment.cpp, patterns.cpp) ---------------

    // Null, or an Error value.
    Value assign_index(const Expr& object, const Expr& index, Value value);
    Value assign_field(const Expr& object, std::string_view field, Value value);
    // `x = push(x, item)`: `applies` when the statement is of that form;
    // `done` when the item went into x in place, else `value` is the call's
    // result for the ordinary assignment.
    struct PushOutcome {
        bool applies = false;
        bool done = false;
        Value value;
    };
    PushOutcome push_in_place(const Expr& target, const Expr& value);
    // The let of `let p = pop(q); q = p[0]` (or `queue_dequeue`,
    // `stack_pop`) with the element taken out of q's own collection: false,
    // with nothing done, when the builtin or q are not of that kind.
    bool take_in_place(const st::Let& let, const std::string& builtin, const std::string& collection);
    Value* stored_place(const Expr& target);
    // Binds every name of the pattern in the innermost scope; takes the value over.
    Status<std::string> bind_pattern(const Pattern& pattern, Value value, BindingKind kind);

    // ---- expressions and calls (expressions.cpp, calls.cpp, operators.cpp,
    //      methods.cpp) ------------------------------------------------------

    // The expression's value, or an Error/ErrorObject value. The scope count
    // is the same on return as on entry.
    Value evaluate(const Expr& expr);
    // Calls any callable value with evaluated arguments.
    Value call_function(const Value& callee, const std::vector<Value>& args);
    Value call_native_with_arg_exprs(std::string_view name, const std::vector<Expr>& args);
    // Methods of builtin objects and of struct instances.
    Value call_method_on_value(const Value& receiver, std::string_view method, const std::vector<Value>& args);
    Value call_value_method(const Value& receiver, std::string_view method, const std::vector<Value>& args);
    // Installs a copy of a closure's captured environment; gives the old one.
    Environment enter_closure_environment(const Ref<ClosureCell>& captured);
    Value create_generator(const std::vector<std::string>& params, const FunctionBodyHandle& body,
                           const Ref<ClosureCell>& captured, const std::vector<Value>& args);
    // Some(yielded), None when finished, or an error value.
    Value generator_next(const Value& generator);

    // ---- evaluator helper's own declarations -------------------------------
    // (begin expressions section)
    // The three call forms of the syntax tree (calls.cpp).
    Value evaluate_call(const ex::Call& call);
    Value evaluate_tag(const ex::Tag& tag);
    Value evaluate_method_call(const ex::MethodCall& call);
    // A script function written as a call in the source: label, arity and
    // depth messages under `call_name`.
    Value call_script_function(std::string_view call_name, const Value& callee, const std::vector<Expr>& arg_exprs);
    // The shared part of every Function call once its label is pushed and its
    // arguments checked: scopes, parameters, body, result, restore.
    Value invoke_function(const Value& callee, std::string_view call_name, const std::vector<Value>& args);
    // invoke_function with home_environment installed for the call.
    Value invoke_at_home(const Value& callee, std::string_view call_name, const std::vector<Value>& args);
    // Builtins by their registered name, with evaluated arguments.
    Value call_native_values(std::string_view name, std::vector<Value> args);
    // Struct operator overloads and struct methods (struct_methods.cpp).
    // Nothing means "not handled": the caller goes on with the plain rules.
    std::optional<Value> try_binary_operator_overload(const Value& left, std::string_view method, const Value& right);
    std::optional<Value> try_unary_operator_overload(const Value& operand, std::string_view method);
    // A Function method of a struct instance, called with evaluated arguments.
    Value call_struct_method(const Value& receiver, const Value& method_fn, std::string_view method,
                             const std::vector<Value>& args);
    // The method of the receiver's struct definition, if it has one.
    std::optional<Value> find_struct_method(const Value& receiver, std::string_view method) const;
    // (end expressions section)
};

// Appends the line and "\n" to the buffer when one is given, else writes it
// to standard output.
void write_output_line(const CapturedOutputHandle& output, std::string_view text);

// Plain operator rules and index reads (operators.cpp).
Value apply_unary_operator(std::string_view op, const Value& operand);
Value apply_binary_operator(const Value& left, std::string_view op, const Value& right);
Value index_value(const Value& object, const Value& index);

// ---- evaluator helper's free functions (begin) ---------------------------------
// The struct method that overloads a binary operator ("+" gives "op_add").
std::optional<std::string_view> operator_method_name(std::string_view op);
// "Invalid binary operation: {left type} {op} {right type}".
Value invalid_binary_operation(const Value& left, std::string_view op, const Value& right);
struct Arity;
// Named "{struct}.{method}", bounds the parameter count without a leading self.
Arity method_arity(std::string_view struct_name, std::string_view method, const std::vector<std::string>& params);
// Nothing, or the arity error for `count` arguments.
std::optional<Value> check_call_arity(const Arity& arity, size_t count);
// ---- evaluator helper's free functions (end) -----------------------------------

}  // namespace zorv
