#pragma once
// Leaf calls: a small function that reads only its parameters (and the
// fields of struct ones), constants and elements of global arrays (and
// the fields of struct ones),
// computes with words and returns
// one, called from compiled code as machine code of its own, with no
// frame. It has no effect but its result, so a check it fails (a kind,
// an overflow, a throw) reruns the whole call through the VM, which then
// gives the VM's answer.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bytecode/chunk.hpp"

namespace zorv {

// The function a name stands for now, when it is a bytecode function with
// no captures (null otherwise): compilation guesses the callee with it.
using JitCalleeLookup = std::function<ChunkRef(const std::string& name)>;
// Whether a call of the chunk's function now runs its compiled code on the
// caller's context, with no dispatch loop around it (set by the VM).
using JitCompiledCallee = std::function<bool(const BytecodeChunk& chunk)>;
// The bytecode function (a closure too) a running frame's slot holds now
// (null otherwise): compilation of a loop guesses a slot's callee with it.
using JitSlotCalleeLookup = std::function<ChunkRef(size_t slot)>;

// An instruction that computes with words alone: a word constant, a slot,
// arithmetic, a comparison, a jump or a return (the leaves' common code).
bool jit_word_instruction(const BytecodeChunk& chunk, const Instruction& ins);

// One callee compiled for one set of argument kinds (3 bits each; a
// struct argument goes as its Value's address).
struct JitLeafCode {
    ChunkRef chunk;
    size_t argc = 0;
    uint64_t kinds_key = 0;
    const void* code = nullptr;  // null: the compilation was refused (or is not made yet)
    // Translated only, for callers that inline the body: its kinds are
    // settled but it has no code until a caller that calls it asks.
    bool inline_only = false;
    int64_t result_kind = 0;     // kWordInt, kWordFloat, kWordBool or kWordValue
    // The math builtins the body computes inline: the caller's check of
    // the callee's name checks them as well.
    std::vector<std::string> builtins;
    // A closure leaf's captures, words of the block after the arguments,
    // each of the kind its key gave (see jit_closure_leaf_body).
    std::vector<int64_t> capture_kinds;
    // The kinds its slots were held as when the translation settled (an
    // Int where none is given): a caller that inlines the body takes them.
    std::map<size_t, int64_t> slot_kinds;
};
using JitLeafTable = std::map<std::pair<const BytecodeChunk*, uint64_t>, JitLeafCode>;

// The kind (kWordInt, kWordBool, kWordFloat, ...) a key gives argument `i`.
inline int64_t jit_leaf_argument_kind(uint64_t kinds_key, size_t i) {
    return static_cast<int64_t>((kinds_key >> (8 + 3 * i)) & 7);
}

// The kind the leaf's body holds parameter `i` in once its kinds settled
// (an Int where none was given); none when the parameter has no slot.
std::optional<int64_t> jit_leaf_parameter_kind(const JitLeafCode& leaf, size_t i);

// Whether the chunk's body can be a leaf: a short one with no loop, whose
// code reads no name but an inline math builtin and global arrays (for an
// element), calls none but such a builtin and stores only to its own
// slots; any other instruction fails back to the VM.
// With `structs`, a struct literal it returns at once (built from its
// site, the result held in the JIT state as a kWordValue) counts too.
bool jit_leaf_body(const BytecodeChunk& chunk, bool structs = false);
// The same for a closure's body, whose captures it reads and writes as
// words of its block after the arguments: the caller fills them from the
// cells and writes the stored ones back only when the leaf returned, so a
// failed leaf has still changed nothing.
bool jit_closure_leaf_body(const BytecodeChunk& chunk);
// The same, with structs, for a method called on a struct: its receiver
// (the first parameter, which the leaf gets as its Value's address) is
// only ever read for a field.
bool jit_method_leaf_body(const BytecodeChunk& chunk);
// A method leaf's copy of its receiver, `mut p = self` as its first
// statement, when p is then only read for fields, has fields written
// (`p.f = v`) or is returned: p's slot, whose fields the leaf holds in
// words, or -1.
int64_t jit_leaf_copy_slot(const BytecodeChunk& chunk);
// The instructions a leaf's translation covers, and the builtins it computes.
size_t jit_leaf_extent(const BytecodeChunk& chunk);
// Whether a leaf's body is one callers inline rather than call: short,
// with no captures, and computing with words alone.
bool jit_inlinable_leaf_body(const BytecodeChunk& chunk);
std::vector<std::string> jit_leaf_builtins(const BytecodeChunk& chunk);
// Whether the Call at `index` calls, by a name the lookup resolves, a
// function whose body can be a leaf with that many arguments.
bool jit_leaf_call_site(const BytecodeChunk& chunk, size_t index, const JitCalleeLookup& lookup);

}  // namespace zorv
