#pragma once
// A builtin name resolved once for the native call entry (mod.hpp), for
// callers that call one name often: they keep the route and skip the
// lookup by name on every call. The gate, the arity check and the family
// chain still run on each call, from the route.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

struct BuiltinFacts;

// A name the entry does not answer itself: what the gate, the arity check
// and the family chain read of it on every call, and the family that
// answered its last call of the kept shape.
struct NativeRoute {
    static constexpr uint8_t kNoFamily = 0xFF;
    std::string_view name;  // as written; views text the caller keeps alive
    std::string_view canonical;
    const BuiltinFacts* facts = nullptr;  // null: a name without facts
    uint32_t shape = 0;
    uint8_t family = kNoFamily;
    // That family's handler for this name alone, when it has one. It never
    // calls back into a runtime, reads only its arguments and the grants,
    // and declines the kinds an earlier family owns, so a caller that kept
    // it may hand it any arguments where they lie, after the gate and the
    // arity check; a decline sends the call on to the family chain.
    NativeHandler direct = nullptr;
};
// The route of `name`, or nothing for the structural builtins, which take
// their arguments by value and are answered by `call_native` itself.
std::optional<NativeRoute> resolve_native_route(std::string_view name);
// The rest of the entry for a resolved name: gate, arity, family chain.
Value call_routed_native(NativeContext& context, NativeRoute& route, std::span<const Value> args);

}  // namespace zorv
