#pragma once
// Calls on paths compiled code seldom takes (a check made once until
// something may undo it, the way out of a fast path) go through a stub
// that keeps every register but the result: the register allocator then
// holds the unit's values in their registers across such a call instead
// of saving and reloading each one around it, which is most of the code
// and of the allocator's work where many Floats are live.
namespace zorv {

// The stub that calls `helper` keeping every register but rax (register
// arguments only), or null for a helper that has none.
const void* jit_cold_stub(const void* helper);

}  // namespace zorv
