#pragma once
// Calls on paths compiled code seldom takes (the way out of an element
// or field read in line) go through a stub that keeps every register but
// the result: the register allocator then holds the unit's values in
// their registers across such a call instead of saving and reloading
// each one around it, which is most of the code and of the allocator's
// work where many Floats are live.
#include <cstddef>

namespace zorv {

// The stub that calls `helper` with `args` word arguments keeping every
// register but rax, or null for a helper (or a count) it has none for.
const void* jit_cold_stub(const void* helper, size_t args);

}  // namespace zorv
