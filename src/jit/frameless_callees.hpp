#pragma once
// Callees whose compiled code runs on slots of their own with no call
// frame of their own: the VM's frame is built only when the code leaves
// to the VM, exactly as the call would have built it.
#include "bytecode/chunk.hpp"

namespace zorv {

// Whether nothing the chunk's compiled code runs before it leaves looks
// at the frames: a body with no try that makes nothing that captures and
// is no generator, whose calls (but on paths that only raise, which leave
// to the VM first) are of a name's or a slot's callee; names it loads
// resolve as its own frame would resolve them while the frame below binds
// none. Frameless calls nest: a call that pushes a frame builds theirs
// first.
bool jit_frameless_body(const BytecodeChunk& chunk);

}  // namespace zorv
