#pragma once
// Leaf calls: a small function that reads only its parameters and
// constants, computes with words and returns one, called from compiled
// code as machine code of its own, with no frame. It has no effect but
// its result, so a check it fails (a kind, an overflow, a throw) reruns
// the whole call through the VM, which then gives the VM's answer.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bytecode/chunk.hpp"

namespace zorv {

// The function a name stands for now, when it is a bytecode function with
// no captures (null otherwise): compilation guesses the callee with it.
using JitCalleeLookup = std::function<ChunkRef(const std::string& name)>;
// The bytecode function (a closure too) a running frame's slot holds now
// (null otherwise): compilation of a loop guesses a slot's callee with it.
using JitSlotCalleeLookup = std::function<ChunkRef(size_t slot)>;

// One callee compiled for one set of argument kinds (2 bits each).
struct JitLeafCode {
    ChunkRef chunk;
    size_t argc = 0;
    const void* code = nullptr;  // null: the compilation was refused
    int64_t result_kind = 0;     // kWordInt, kWordFloat or kWordBool
    // The math builtins the body computes inline: the caller's check of
    // the callee's name checks them as well.
    std::vector<std::string> builtins;
};
using JitLeafTable = std::map<std::pair<const BytecodeChunk*, uint64_t>, JitLeafCode>;

// Whether the chunk's body can be a leaf: a short one with no loop, whose
// code reads no name but an inline math builtin, calls none but one and
// stores only to its own slots; any other instruction fails back to the VM.
bool jit_leaf_body(const BytecodeChunk& chunk);
// The instructions a leaf's translation covers, and the builtins it computes.
size_t jit_leaf_extent(const BytecodeChunk& chunk);
std::vector<std::string> jit_leaf_builtins(const BytecodeChunk& chunk);
// Whether the Call at `index` calls, by a name the lookup resolves, a
// function whose body can be a leaf with that many arguments.
bool jit_leaf_call_site(const BytecodeChunk& chunk, size_t index, const JitCalleeLookup& lookup);

}  // namespace zorv
