#pragma once
// How the helpers reach the virtual machine's state through a context:
// names by hash, the bindings searched by name, the locked globals and the
// slot windows. Every function here tolerates null pointers.
#include <cstdint>
#include <optional>
#include <string>

#include "jit/context.hpp"

namespace zorv {

// The name a hash stands for; null when the context, the table or the
// entry is missing, or the hash is 0.
const std::string* jit_name_of(const JitContext* ctx, int64_t hash);

// The binding of a name among `local_vars`, or null.
Value* jit_local_binding(JitContext* ctx, const std::string& name);
// A copy of a global (the outermost scope, under the lock), the builtin
// function of that name when it is one, or nothing.
std::optional<Value> jit_read_global(JitContext* ctx, const std::string& name);
// Binds a name among `local_vars`, replacing any earlier binding.
void jit_bind_local(JitContext* ctx, const std::string& name, Value value);
// Assigns a global as the VM's StoreVar does; a refusal is a side exit.
void jit_assign_global(JitContext* ctx, const std::string& name, Value value);
// Stores where the variable stores go: `local_vars`, else the globals.
// False when neither is present.
bool jit_store_named(JitContext* ctx, const std::string& name, Value value);

// A slot window: the context's own, or (with `frame_fallback`) the VM's
// current frame when the context has none.
struct SlotWindow {
    Value* slots = nullptr;
    size_t count = 0;
    bool from_frame = false;
};
SlotWindow jit_slots(const JitContext* ctx, bool frame_fallback);
// The slot at an index of the window, or null when out of range.
Value* jit_slot(const JitContext* ctx, int64_t slot, bool frame_fallback);

}  // namespace zorv
