#pragma once
// The one entry through which both runtimes call builtins. It answers the
// structural builtins itself, resolves aliases, applies the capability gate
// and the arity check, and then offers the call to the native families in a
// fixed chain; each family claims the names it owns and declines the rest.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/capabilities.hpp"
#include "interpreter/value.hpp"

namespace zorv {

struct Interpreter;
struct CapturedOutput;
using CapturedOutputHandle = std::shared_ptr<CapturedOutput>;

// What a native family needs of the calling runtime.
struct NativeContext {
    const CapabilityFlags& capabilities;
    // Output lines go here when attached, else to standard output.
    const CapturedOutputHandle& captured_output;
    // The calling interpreter, for callbacks into script code; null when the
    // caller has none.
    Interpreter* interpreter = nullptr;
};

// The answer of a family handler: nothing when it declines the name (the
// next family is tried), otherwise the builtin's result. A result of the
// Error variant is a failure; no handler returns one as an ordinary value.
using NativeOutcome = std::optional<Value>;

inline NativeOutcome native_not_handled() noexcept { return std::nullopt; }
inline NativeOutcome native_failure(std::string message) { return value_error(std::move(message)); }

// The shape of every family handler: the canonical name and the arguments
// in call order, read-only; handlers copy what they keep.
using NativeHandler = NativeOutcome (*)(NativeContext& context, std::string_view name,
                                        std::span<const Value> args);

// Calls the builtin `name` as the script wrote it. Gives the builtin's value
// or an Error value; never declines.
Value call_native(NativeContext& context, std::string_view name, std::vector<Value> args);
// The same with the interpreter's grants and output sink.
Value call_native(Interpreter& interpreter, std::string_view name, std::vector<Value> args);

}  // namespace zorv
