#pragma once
// The fixed builtin vocabulary: the ordered name list, the two family
// tables whose rows carry exact argument counts, the aliases, the argument
// signatures and the capabilities each builtin needs. All of it is static
// data fixed at build time and may be read from any thread.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/capabilities.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {

class Environment;

inline constexpr size_t kBuiltinNameCount = 455;

// Every registered builtin function name, in fixed order. `collect` and the
// constants null, PI and E are not in it.
extern const std::array<std::string_view, kBuiltinNameCount> BUILTIN_NAMES;

// A native whose row gives its exact argument count.
struct FamilyNative {
    std::string_view name;
    size_t arity;
};
extern const std::array<FamilyNative, 19> WEB_DATA_NATIVES;
extern const std::array<FamilyNative, 5> PLATFORM_NATIVES;

// BUILTIN_NAMES as a new list; the texts are static and not copied.
std::vector<std::string_view> builtin_function_names();
// Whether the text is one of BUILTIN_NAMES, byte for byte.
bool is_builtin_function_name(std::string_view name);

// Binds every builtin name to its native-function value, and null, PI and
// E, in the innermost scope as ordinary reassignable bindings.
void register_builtins(Environment& environment);

// The canonical name of an alias, else the name itself. The result views
// static text or the argument.
std::string_view canonical_builtin_name(std::string_view name);

// The expected arguments of a builtin: `name` is the name arity messages use.
struct BuiltinSignature {
    std::string name;
    size_t min_args = 0;
    std::optional<size_t> max_args;  // absent: no upper bound
    std::vector<std::string> param_names;

    Arity arity() const { return Arity{name, min_args, max_args}; }
};

// A new signature for one of the 149 keys (exact, case-sensitive), else
// nothing. Aliases are not resolved here.
std::optional<BuiltinSignature> builtin_signature(std::string_view name);

// The capabilities a builtin (by canonical name) needs, in test order;
// empty for builtins that are never refused.
std::span<const Capability> builtin_required_capabilities(std::string_view canonical_name);

// ---- the call path's view ---------------------------------------------------

// The signature fields the arity check reads, without allocation.
struct SignatureView {
    std::string_view name;
    size_t min_args = 0;
    std::optional<size_t> max_args;

    bool accepts(size_t count) const { return count >= min_args && (!max_args || count <= *max_args); }
    // The arity message for a refused count.
    std::string arity_error(size_t count) const;
};

// The stored signature of one of the 149 keys, without allocation.
std::optional<SignatureView> builtin_signature_view(std::string_view name);

// Everything the native call entry asks about a name as called, found with
// one lookup: its canonical name, the capabilities of that canonical name
// and its signature.
struct BuiltinFacts {
    std::string_view canonical;
    std::span<const Capability> capabilities;
    std::optional<SignatureView> signature;
    // Position in the table, so callers can keep data per name beside it.
    size_t index = 0;
};
// Facts for a name of the list, an alias or `collect`; nothing otherwise.
const BuiltinFacts* builtin_facts(std::string_view name);
// How many names have facts; every `index` is below it.
size_t builtin_facts_count();

}  // namespace zorv
