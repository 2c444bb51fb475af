#pragma once
// Calls on paths compiled code seldom takes (the way out of an element
// or field read in line) go through a stub that keeps every register but
// the result: the register allocator then holds the unit's values in
// their registers across such a call instead of saving and reloading
// each one around it, which is most of the code and of the allocator's
// work where many Floats are live.
#include <cstddef>
#include <cstdint>

namespace zorv {

class JitModule;

// The module's stub that calls `helper` with `args` word arguments
// keeping every register but rax, or null for a helper (or a count) it
// has none for.
const void* jit_cold_stub(JitModule& module, const void* helper, size_t args);

// The same for a cold helper's packed call (packed_calls.hpp): the stub
// keeps every register but the result, moves the arguments in place and
// calls the helper the record names; null where there is none.
const void* jit_cold_packed_stub(JitModule& module, const void* helper, size_t args, uint32_t constant_mask);

}  // namespace zorv
