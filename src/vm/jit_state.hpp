#pragma once
// What the JIT tiers of one VM remember: the compiler, made on first need,
// and the counts, compiled units and name tables of the run. Everything is
// keyed by chunk, never by name: every function expression shares the one
// label "<lambda>", and two of them must not share compiled code. Each
// record holds its chunk, so the address stays a valid key and the texts
// the code embeds stay alive.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bytecode/chunk.hpp"
#include "jit/compiler.hpp"
#include "jit/context.hpp"
#include "jit/entries.hpp"
#include "vm/jit_closure_leaves.hpp"

namespace zorv {

struct ChunkRuntime;  // vm.hpp

struct JitFunctionUnit {
    ChunkRef chunk;
    // The chunk's companion, whose call verdict leaves Compiled when the
    // unit is dropped.
    ChunkRuntime* runtime = nullptr;
    JitCompiledFunction compiled;
    JitNameTable names;
    // Entries, and those that resumed in the VM before reaching a loop;
    // when such exits are the rule the unit is no longer entered, so a
    // function whose straight-line start always leaves (a call with a
    // non-word argument, say) costs no more than the VM.
    uint64_t entries = 0;
    uint64_t early_exits = 0;
    size_t loop_start = 0;  // index of the first loop header, or the size
    // The last loop's JumpBack, and whether the loops hold an instruction
    // left to the VM on some trips: exits inside them are counted against
    // all the unit's runs, and when they are the rule the unit is dropped
    // too.
    size_t last_jump = 0;
    bool loops_leave = false;
    uint64_t runs = 0;
    uint64_t loop_exits = 0;
    // Whether its inline reads of globals call their helpers where they
    // miss: compiled so once a miss that the helper would have gone on from
    // left it.
    bool calls_on_miss = false;
    // Direct entries run, and those a failed check gave to the VM: when
    // failures are the rule the direct entry is no longer taken.
    uint64_t direct_runs = 0;
    uint64_t direct_failures = 0;
    // Whether compiled callers enter it with no frame of its own (see
    // frameless_callees.hpp): -1 until the first such call asks.
    int8_t frameless = -1;
};

enum class JitLoopState : uint8_t { Counting, Failed, Compiled };

struct JitLoopRecord {
    ChunkRef chunk;
    uint64_t hits = 0;
    JitLoopState state = JitLoopState::Counting;
    // While counting: the furthest JumpBack to the header, the arrival
    // number of the last hit, and the entries seen, each one a hit after
    // an enclosing loop went round; a loop entered anew every few rounds
    // is never worth compiling.
    size_t last_jump = 0;
    uint64_t last_arrival = 0;
    uint64_t counted_entries = 0;
    // The compiled region, entered again at every later arrival; entries
    // that resumed in the VM before the loop ended are counted, and a
    // region that mostly leaves that way goes back to the VM for good, as
    // does one that goes round only a few times per entry.
    JitEntry code = nullptr;
    uint64_t entries = 0;
    uint64_t resumed = 0;
    uint64_t trips = 0;
    // Calls its entries made of functions left to run as bytecode: a
    // region making one every other trip goes back to the VM.
    uint64_t bytecode_calls = 0;
    // Compilations made again after a site met another kind.
    uint32_t recompiles = 0;
    // Its inline reads and writes of globals call their helpers where they
    // miss: one missed where the helper would have gone on.
    bool calls_on_miss = false;
    // A loop of a call that ends within a few trips is left to the VM
    // once, for the back jumps it has left; the next call's may compile it.
    bool put_off = false;
    uint64_t put_off_jumps = 0;
};

// A call of a compiled callee running with no frame of its own: what its
// frame would hold, and, once built, how many frames lay below it.
struct JitFramelessCall {
    size_t base = 0;
    size_t count = 0;
    ChunkRuntime* runtime = nullptr;
    ChunkRuntime* caller = nullptr;
    size_t return_ip = 0;
    size_t stack_base = 0;
    size_t handlers = 0;
    size_t frames_below = 0;
    bool built = false;
    JitFramelessCall* outer = nullptr;  // the call it runs in, if frameless
};

struct JitState {
    std::optional<JitCompiler> compiler;
    // Every function unit compiled in the run; a call finds its own
    // through the callee's companion.
    std::unordered_map<const BytecodeChunk*, JitFunctionUnit> functions;
    // By (chunk, loop start).
    std::map<std::pair<const BytecodeChunk*, uint64_t>, JitLoopRecord> loops;
    // The records of the JumpBacks reached last, direct-mapped by chunk and
    // position: a loop's every arrival must not search the map.
    struct LoopSlot {
        const BytecodeChunk* chunk = nullptr;
        size_t at = 0;
        JitLoopRecord* record = nullptr;
    };
    std::array<LoopSlot, 16> recent_loops{};
    // Hits of counting loops so far: orders the arrivals of nested loops.
    uint64_t loop_arrivals = 0;
    // Name tables of script and loop units, by chunk (functions keep theirs).
    std::unordered_map<const BytecodeChunk*, std::pair<ChunkRef, JitNameTable>> script_names;
    std::unordered_map<const BytecodeChunk*, std::pair<ChunkRef, JitNameTable>> loop_names;
    // Handed to every context as its `objects` list.
    std::vector<Value> objects;
    // The execution's starting chunk holds an instruction the loop tier
    // leaves to the VM.
    bool loops_blocked = false;
    // Function units compiled again after a site met another kind, by chunk.
    std::unordered_map<const BytecodeChunk*, uint32_t> function_recompiles;
    // Function units to compile with the helpers' calls at missed reads.
    std::unordered_set<const BytecodeChunk*> functions_calling_on_miss;
    // A unit's kWordValue return, until its caller takes it (kept here, not
    // in the context, which every compiled entry builds and drops).
    Value returned;
    // Structs operator leaves returned, and builtin results struct
    // literals take, until what takes each (see kJitTemps).
    std::array<Value, kJitTemps> temps;
    // Leaf calls of functions held as values, by chunk (see jit_closure_leaves.hpp).
    std::unordered_map<const BytecodeChunk*, JitClosureLeaf> closure_leaves;
};

}  // namespace zorv
