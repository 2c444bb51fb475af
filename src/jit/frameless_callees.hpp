#pragma once
// Callees whose compiled code runs on slots of their own with no call
// frame of their own: the VM's frame is built only when the code leaves
// to the VM, exactly as the call would have built it.
#include "bytecode/chunk.hpp"

namespace zorv {

// Whether nothing the chunk's compiled code runs before it leaves looks
// at the frames: a straight-line body with no try, that calls nothing (a
// call on a path that only raises leaves to the VM first), makes nothing
// that captures, and is no generator; names it loads resolve as its own
// frame would resolve them while the caller's frame binds none.
bool jit_frameless_body(const BytecodeChunk& chunk);

}  // namespace zorv
