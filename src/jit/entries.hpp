#pragma once
// The compilation entries the virtual machine's tiers call: a whole
// top-level script, a function (general entry, and a direct-argument entry
// for a pure self-recursive one-parameter function), and a hot loop region.
// Each answers code to call with a `JitContext`, or why there is none.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bytecode/chunk.hpp"
#include "jit/compiler.hpp"
#include "jit/context.hpp"
#include "support/result.hpp"

namespace zorv {

// Script, loop and general function entries: a `JitStatus`.
using JitEntry = int64_t (*)(JitContext*);
// Direct-argument entry: the Int result; a failed check sets
// `JitContext::exit_code` and the caller runs the call as bytecode.
using JitDirectEntry = int64_t (*)(JitContext*, int64_t);

struct JitCompiledFunction {
    JitEntry code = nullptr;
    JitDirectEntry direct_code = nullptr;
    uint64_t param_count = 0;
    bool has_direct_entry = false;
    // The direct entry's argument is an array's address (not an Int); its
    // result waits on the VM stack (not a word); the builtins it reads,
    // which the call checks still mean them.
    bool direct_place_arg = false;
    bool direct_values = false;
    std::vector<std::string> direct_names;
};

// The refusal `compile_script` / `compile_function` would give before
// building anything, found without a compiler, so that a tier refused
// this way never makes one; a refusal counts as the compilation entry it
// stands for.
std::optional<std::string> jit_script_refusal(const BytecodeChunk& chunk);
std::optional<std::string> jit_function_refusal(const BytecodeChunk& chunk, const std::string& name);
// Whether every function compilation of the chunk is refused before it
// is tried, so its calls always run as bytecode; nothing is counted.
bool jit_function_never_compiles(const BytecodeChunk& chunk);

// Whether a failed compilation said its code leaves on every path before
// it goes round a loop: such a body is left to the VM at once rather than
// translated again at its next threshold, where it left the same way.
bool jit_never_goes_round(const std::string& error);
Result<JitEntry, std::string> compile_script(JitCompiler& jit, const BytecodeChunk& chunk);
// The first load of the function's own name that a Call follows: where a
// direct-argument entry could begin.
std::optional<size_t> jit_self_call_site(const BytecodeChunk& chunk, const std::string& name);
// False when the direct-argument entry would surely be refused: the body
// reads another name, stores a name, indexes in place, opens a scope or
// holds a kind the translation leaves to the VM.
bool jit_direct_entry_possible(const BytecodeChunk& chunk, const std::string& name);
// The same for a direct entry over Values (see translate_direct_values.cpp),
// which may also read `len`, the parameter's elements and build arrays.
bool jit_direct_values_possible(const BytecodeChunk& chunk, const std::string& name);
// `kind_hints`: the kinds of the slots that hold Floats or Bools now (a
// parameter's argument, a running loop's variable), assumed from the
// first translation on.
// `samples`: the values of some slots now, peeked at to guess what the
// unit's element and field reads give. `calls_on_miss`: the inline reads
// of globals call their helpers where they miss instead of leaving.
Result<JitCompiledFunction, std::string> compile_function(JitCompiler& jit, const BytecodeChunk& chunk,
                                                       const std::string& name,
                                                       const JitSlotKinds& kind_hints = {},
                                                       const JitSlotSamples& samples = {},
                                                       bool calls_on_miss = false);
// The leaf code of the chunk for the kinds key (leaf_kinds_key's: the
// arguments', then a closure's captures'), compiled on first need; its
// `code` is null where the compilation was refused.
const JitLeafCode& jit_leaf_code(JitCompiler& jit, const ChunkRef& chunk, uint64_t kinds_key);
// The kind hints the samples give: Floats, Bools and objects (kWordSlot).
JitSlotKinds samples_kinds(const JitSlotSamples& samples);
// `in_place_slots` is given in integer-dictionary mode; `loop_end` is the
// index of the loop's JumpBack. `calls_on_miss`: the inline reads and
// writes of globals call their helpers where they miss, instead of leaving.
Result<JitEntry, std::string> compile_loop_region(JitCompiler& jit, const BytecodeChunk& chunk, uint64_t loop_start,
                                                  const std::optional<std::set<uint64_t>>& in_place_slots,
                                                  bool int_dict_mode, uint64_t loop_end,
                                                  const JitSlotKinds& kind_hints = {},
                                                  const JitSlotSamples& samples = {}, bool calls_on_miss = false);

}  // namespace zorv
