#pragma once
// Translation of bytecode into guarded machine code. Compiled code holds
// Ints, Bools and Floats (a Float as its IEEE bits) in words, and knows
// each operand-stack entry's kind while translating; whatever else an instruction meets is a side exit:
// the code writes its variables back to the frame's slots, hands its
// operand stack to the VM, records the instruction's index and returns,
// so the VM runs that instruction itself. Local slots live in registers
// (one per slot) between the entry and an exit.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bytecode/chunk.hpp"
#include "jit/codegen.hpp"
#include "jit/context.hpp"
#include "jit/global_samples.hpp"
#include "jit/inline_builtins.hpp"
#include "jit/known_arrays.hpp"
#include "jit/known_places.hpp"
#include "jit/leaf_calls.hpp"
#include "jit/predicted_kinds.hpp"
#include "jit/exit_plan.hpp"
#include "jit/site_kinds.hpp"
#include "jit/text_runs.hpp"
#include <deque>
#include "support/result.hpp"

namespace zorv {

struct RecordObject;

// What is being compiled: a top-level chunk, a function body on its own
// frame, a loop region of a running chunk, a pure self-recursive
// function taking its argument as a word, or a leaf callee taking its
// arguments as words (see leaf_calls.hpp).
enum class UnitMode : uint8_t { Script, Function, Loop, Direct, Leaf };

// Units that run on no frame of their own: every failed check unwinds
// to the caller, which runs the call as bytecode.
inline bool frameless(UnitMode mode) { return mode == UnitMode::Direct || mode == UnitMode::Leaf; }
// Units that run on a frame of their own: their slots' Values lie there.
inline bool framed(UnitMode mode) { return mode == UnitMode::Loop || mode == UnitMode::Function; }

// Slot: the Value of a frame slot, borrowed until the call that takes it
// (`constant` holds the slot; kWordSlot at an exit, where it is copied).
// Place: the address of a global's Value, borrowed from its load to the
// index instruction that takes it (kWordPlace at an exit, where it is copied).
enum class EntryKind : uint8_t { Int, Bool, Null, Callee, Float, Slot, Place };

// The kinds a word holds: what calls hand over, returns give back and
// stores write in place.
inline bool scalar_kind(EntryKind kind) {
    return kind == EntryKind::Int || kind == EntryKind::Bool || kind == EntryKind::Float;
}

// The shape a method leaf call's receiver must show (see method leaves below).
struct MethodReceiver {
    uint16_t type_id = 0;
    const std::vector<StrRef>* keys = nullptr;
};

struct StackEntry {
    asmjit::x86::Gp reg;  // unused while `var` is set
    EntryKind kind = EntryKind::Int;
    int var = -1;  // reads that variable's register until the variable changes
    std::optional<int64_t> constant;
    bool lazy = false;         // a constant not yet in a register
    std::optional<asmjit::x86::CondCode> flags;  // a comparison the next jump branches on
    bool self_callee = false;  // the direct entry's own name, loaded for a self-call
    // A Float result still in a vector register (`reg` unused): moved to a
    // word only where one is needed.
    bool in_vec = false;
    asmjit::x86::Xmm vec;
    // The name of a math builtin its call computes inline (checked to be
    // the builtin when loaded); no value of its own.
    const std::string* builtin = nullptr;
    // The same for a leaf callee's compiled code, and the name it was
    // loaded by (for the call through the VM when the leaf fails).
    const JitLeafCode* leaf = nullptr;
    const Instruction* leaf_load = nullptr;
    // A method leaf (`r.m(...)`, its load at `leaf_load`): the slot of the
    // receiver and the shape its struct must show (see method_leaves).
    int method_slot = -1;
    MethodReceiver receiver;
    // The same for a method leaf whose receiver is its first argument,
    // borrowed: an element (`a[i].m()`; see element_method_leaf_load) or a
    // field (`r.f.m(x)`; see translate_field_methods.cpp).
    bool element_receiver = false;
    // A borrowed element's array slot (a Place entry of `a[i]`), or -1.
    int element_of = -1;
    // The name of a builtin its call makes through the VM's native paths
    // (native_calls.hpp), checked when loaded.
    const std::string* native = nullptr;
    // A direct entry's Value on the VM stack (see direct values below).
    bool stacked = false;
    // A struct an operator leaf returned, held in the JIT state's
    // temporaries at this index (a Place entry: `reg` holds its address),
    // and a Value of its type seen while compiling (operator_leaves below).
    int temp = -1;
    const RecordObject* temp_sample = nullptr;
};

struct SlotRegister {
    size_t slot = 0;
    asmjit::x86::Gp reg;
    bool from_entry = false;  // read before any store on some path: loaded (guarded Int) at entry
    bool stored = false;      // some instruction stores it
    int dirty_bit = -1;       // set when stored, for variables not loaded at entry
    EntryKind kind = EntryKind::Int;  // Int, Bool or Float, for the whole unit
    asmjit::x86::Xmm vec;             // a Float's home in place of `reg`
};

// A struct element `a[k]` of an array in a frame slot that a field run
// found: the array and the record in registers, the record 0 where some
// path lost it. Kept until an instruction that may move either.
struct KnownRecord {
    uint32_t slot = 0;
    int key_var = -1;                     // the key's variable, or
    std::optional<int64_t> key_constant;  // its constant
    asmjit::x86::Gp array;
    asmjit::x86::Gp record;
    // The record's entries, loaded wherever `record` is.
    asmjit::x86::Gp fields;
    // Fields the record showed at the places the code took as constants,
    // with the tag there (-1: not known): so whenever `record` is set, as
    // the path that finds it again checks them all.
    struct Proven {
        uint32_t position = 0;
        const void* key = nullptr;
        int tag = -1;
    };
    std::vector<Proven> proven;
    // A write of the run has forgotten the array's recorded depth.
    bool depth_forgotten = false;
    // The array and the record were each held once (so again whenever
    // `record` is set, until a slot may take a second reference).
    bool unshared = false;
    // The record's entries were found to span this many bytes at least.
    int32_t size_proven = 0;
};

// A struct in a frame slot whose record the field reads of the run found:
// the slot's checks and the record's loads are made once (see
// forget_moved_records for what forgets it).
struct KnownSlotRecord {
    uint32_t slot = 0;
    asmjit::x86::Gp record;
    asmjit::x86::Gp fields;
};

struct BlockState {
    asmjit::Label label;
    bool reached = false;
    int predecessors = 0;
    // A block with one predecessor, reached forward, takes over that
    // predecessor's entries as they are: no parameters, no moves.
    bool inherited = false;
    std::vector<StackEntry> entries;
    std::vector<asmjit::x86::Gp> params;
    std::vector<EntryKind> kinds;
};

struct ExitStub {
    asmjit::Label label;
    size_t pc = 0;
    std::vector<StackEntry> stack;
    int64_t status = kJitResume;
    bool write_back = true;
    // After a call whose result is no word (already on the VM stack: the
    // entries go below it, the VM goes on after the call) or that raised.
    bool call_outcome = false;
    // Variables assigned on every path to the exit: written back with no
    // test of their dirty bit.
    uint64_t defined = 0;
    // An Int word (a variable's or a temporary's) an addition or
    // subtraction changed in place before its overflow branched here:
    // `undo_by` is taken back off it first (added back, after a subtraction).
    asmjit::x86::Gp undo_var;
    asmjit::Operand undo_by;
    bool undo_adds = false;
    // What a read that missed learns on the way out (exit_plan.hpp).
    JitExitPlan::Learn learn;
};

struct TranslationState {
    BodyBuilder& cc;
    const BytecodeChunk& chunk;
    UnitMode mode;
    size_t start = 0;
    size_t end = 0;
    asmjit::x86::Gp ctx;
    std::vector<StackEntry> stack;
    std::map<size_t, BlockState> blocks;
    std::vector<SlotRegister> vars;
    std::map<size_t, int> var_of_slot;
    asmjit::x86::Gp dirty;
    asmjit::x86::Gp trips;  // loop regions: backward jumps taken
    // Words an array guard uses and drops at once, one of each per unit:
    // every register made costs the allocator for the whole unit.
    asmjit::x86::Gp scratch_slots, scratch_items, scratch_count;
    // Helper calls emitted so far, and the array words in-place accesses
    // keep between them (known_arrays.hpp).
    uint64_t helper_calls = 0;
    KnownArrays known_arrays;
    // Variables assigned on every path to an instruction (bit per variable).
    std::vector<uint64_t> defined_before;
    size_t current_pc = 0;  // the instruction being translated
    std::vector<ExitStub> exits;
    // The code the planned exits share (see exits.cpp): its label, and the
    // plan each exit names before jumping there.
    asmjit::Label exit_tail;
    asmjit::x86::Gp exit_plan;
    // The parked words those exits share, once the stubs are emitted.
    int32_t exit_shared_words = -1;
    bool terminated = false;
    // Whether the code jumps back into the region: code that never does
    // leaves before going round any loop. And the loop headers it jumps
    // back to.
    bool goes_round = false;
    std::set<size_t> round_headers;
    // Direct mode: the argument, the shared failure exit, the own name.
    std::string function_name;
    asmjit::Label direct_fail;
    asmjit::x86::Gp budget;  // Direct mode: calls left before the depth limit
    // Direct mode: the argument is a Value's address (not an Int), the
    // results wait on the VM stack (not words), and how many lie there.
    bool direct_place_arg = false;
    bool direct_values = false;
    asmjit::x86::Gp direct_arg;
    size_t stacked = 0;
    asmjit::FuncNode* function = nullptr;
    bool trace = false;
    // A loop or function unit whose inline reads of globals (and a loop
    // unit's writes) call their helpers where they miss instead of leaving.
    bool calls_on_miss = false;
    // Slots held as Floats or Bools (the rest as Ints), and those a store
    // found to want such a kind: the unit is translated again with them.
    JitSlotKinds slot_kinds;
    JitSlotKinds wants;
    // Whether such a store switches the slot's kind and goes on (the code
    // is then translated again), or exits.
    bool switch_kinds = false;
    // Per inlined builtin name: a word set once the name was found to be
    // the builtin, cleared by anything that may rebind names.
    std::map<std::string, asmjit::x86::Mem> builtin_checks;
    // Per `s == null` of a struct slot (by the test's pc): a word set once
    // the helper found the site's memo good, cleared with the names' checks
    // (only code that runs can give a type an operator method).
    std::map<size_t, asmjit::x86::Mem> null_test_checks;
    // The places of global names the VM's cache found (per name operand,
    // read and write), each word with the generation it was found in;
    // a helper call may start a new generation.
    struct GlobalPlace {
        asmjit::x86::Mem place;
        asmjit::x86::Mem generation;
    };
    std::map<std::pair<uint32_t, bool>, GlobalPlace> global_places;
    // A straight-line function's places kept from entry to entry, by the
    // same keys (none elsewhere).
    std::vector<std::unique_ptr<std::array<int64_t, 2>>>* place_memos = nullptr;
    std::map<std::pair<uint32_t, bool>, std::array<int64_t, 2>*> place_memo_of;
    // The words the kept places and their generations lie in, headed by
    // the generation and tokens they stand for (see known_places.hpp), and
    // what the place helpers read of them.
    asmjit::x86::Mem place_block;
    JitPlaceList* place_list = nullptr;
    // The kept places known to hold on every path here (see
    // known_places.hpp), and where the lists their helper reads are kept.
    KnownPlaces known_places;
    std::deque<JitPlaceList>* place_lists = nullptr;
    // The compiler's kinds by site (call results, element reads, name
    // loads), and the sites whose Int is only a guess so far; none in the
    // unit tests' bare translations.
    std::map<std::pair<const void*, size_t>, int64_t>* site_kinds = nullptr;
    std::set<std::pair<const void*, size_t>>* guessed_sites = nullptr;
    std::map<std::pair<const void*, size_t>, JitFieldSite>* field_sites = nullptr;
    // Where the side exits' plans are kept (none: each exit calls the
    // helpers one by one).
    std::deque<JitExitPlan>* exit_plans = nullptr;
    // Values some slots hold while compiling (see JitSlotSamples).
    const JitSlotSamples* samples = nullptr;
    // What slot_sample answered per slot: the translation asks again and
    // again, and a copy's answer takes a walk over the whole chunk.
    mutable std::vector<std::pair<bool, const Value*>> sample_answers;
    mutable std::optional<JitSlotCopies> slot_copies;
    // Slots every store of the chunk gives an array (1) or not (-1).
    mutable std::vector<int8_t> array_slots;
    // The region's slots compared with null that keep a frame word
    // (frame_words.hpp), found at the first question.
    mutable std::optional<std::set<size_t>> nullable_slots;
    // jit_before_loop's bound, found at its first question.
    mutable std::optional<size_t> before_loop_bound;
    // Instructions where no text run starts (1), as the plan found them.
    std::vector<uint8_t> no_text_run;
    // Leaf calls: the callees compiled so far, the guess of a name's
    // callee, and the (callee, argument kinds) this translation met with
    // no code yet, compiled before the next round. A leaf unit's result
    // kind (-1 until its first return).
    JitLeafTable* leaves = nullptr;
    JitModule* module = nullptr;  // whose code memory holds the calls' stubs
    const JitCalleeLookup* callee_lookup = nullptr;
    const JitCompiledCallee* callee_compiled = nullptr;
    const JitGlobalSample* global_sample = nullptr;
    std::vector<std::pair<ChunkRef, uint64_t>> leaf_wants;
    std::map<std::string, asmjit::x86::Mem> leaf_checks;
    // Leaf units: the block of argument words. The shapes method leaf
    // calls guard their receivers with, kept in place for the code.
    asmjit::x86::Gp leaf_block;
    const JitLeafCode* leaf_unit = nullptr;  // the leaf being compiled
    // A leaf's global places by name operand, asked for before its first
    // branch: every later load of the name takes the same place.
    std::map<uint32_t, asmjit::x86::Gp> leaf_places;
    // The same for the struct element records `g[k]` its field reads take,
    // by the global's name operand and the slot k is read from.
    std::map<std::pair<uint32_t, int>, asmjit::x86::Gp> leaf_records;
    std::deque<std::vector<StrRef>>* receiver_shapes = nullptr;
    // Builtin calls: each name's function value, kept in place for the code.
    std::map<std::string, Value>* natives = nullptr;
    int64_t leaf_result = -1;
    std::vector<asmjit::x86::Gp> leaf_args;
    // A leaf body translated into its caller's code (translate_inline_leaves.cpp):
    // where its returns put the result, and the label after the call.
    const StackEntry* inline_out = nullptr;
    asmjit::Label inline_done;
    // The struct elements the field runs found since the last instruction
    // that may move them (see KnownRecord).
    std::vector<KnownRecord> known_records;
    std::vector<KnownSlotRecord> known_slot_records;
    // Instructions after the current one that its code covered as well
    // (a fused run such as `a[i].f`): the walk skips them.
    size_t fused = 0;
    // While a run computes a value with no effects (the word `a = push(a, v)`
    // pushes): every exit leaves before the run, with the stack it met.
    std::optional<std::pair<size_t, std::vector<StackEntry>>> exit_before;
    // The last node of the code for seldom-taken paths, which the region's
    // start jumps over (cold_paths.cpp); null until the region starts.
    asmjit::BaseNode* cold_end = nullptr;
    // A method leaf's copy of its receiver (jit_leaf_copy_slot): its slot,
    // the receiver's Value, and the word of each field it uses, by name.
    struct CopiedField {
        const StrRef* name = nullptr;
        EntryKind kind = EntryKind::Int;
        asmjit::x86::Gp word;
    };
    int64_t copy_slot = -1;
    asmjit::x86::Gp copy_receiver;
    std::vector<CopiedField> copied_fields;
    // The word the StoreCapture at `first` wrote: a LoadCapture of the same
    // capture right after its Pop reads it back with no helper.
    std::optional<std::pair<size_t, StackEntry>> stored_capture;
    // The text runs compiled so far, in place for the code, and whether
    // the words of one are being computed (see text_runs.hpp).
    std::deque<JitTextRun>* text_runs = nullptr;
    bool in_text_run = false;
    // Where struct literals' constant fields are kept, and whether the
    // fields of one are being computed (translate_struct_literals.cpp).
    std::deque<Value>* literal_constants = nullptr;
    bool in_struct_run = false;
    // The builtin's Call whose result a struct run takes as a Value, held
    // in one of the JIT state's temporaries (-1: none).
    int64_t value_call_at = -1;

    TranslationState(BodyBuilder& compiler, const BytecodeChunk& code, UnitMode unit_mode)
        : cc(compiler), chunk(code), mode(unit_mode) {}
};

// Byte offset of a context field, for the code that reads it directly.
int32_t context_offset_exit_code();
int32_t context_offset_exit_pc();
int32_t context_offset_return_int();
int32_t context_offset_return_kind();
int32_t context_offset_has_return();
int32_t context_offset_depth_budget();
int32_t context_offset_local_slots();
int32_t context_offset_loop_trips();
int32_t context_offset_local_slot_count();
int32_t context_offset_parked();
asmjit::x86::Mem context_word(const TranslationState& s, int32_t offset);

// ---- the walk (translation.cpp) ----------------------------------------------
// Leaders of the region's blocks and the variables, their entry loads and
// dirty bits; `excluded` slots never get a register.
void plan_region(TranslationState& s, const std::set<size_t>& excluded);
void emit_prologue(TranslationState& s, asmjit::x86::Gp direct_arg);
Status<std::string> translate_region(TranslationState& s);
Status<std::string> translate_instruction(TranslationState& s, size_t pc);
// Whether the instruction loads a name (LoadVar or LoadGlobal of a name
// the chunk has), and whether that name is `len`.
bool jit_loads_name(const BytecodeChunk& chunk, const Instruction& ins);
bool jit_loads_len(const BytecodeChunk& chunk, const Instruction& ins);
// Whether instructions (pc, pc + count] lie in the region with no block
// starting among them, so one piece of code may stand for them all.
bool fusable_run(const TranslationState& s, size_t pc, size_t count);
// Whether a backward jump of the unit goes round `pc`.
bool jit_in_loop(const TranslationState& s, size_t pc);
// Whether the stack holds `count` entries and the top `count` are words
// (a call's arguments, a literal's items).
bool top_scalars(const TranslationState& s, size_t count);
// Whether `key` loads an Int: a variable held as an Int, or an Int constant.
bool int_key_load(const TranslationState& s, const Instruction& key);
// Whether a store may assign the slot: a mutable binding, or one of no
// recorded kind.
bool mutable_slot_binding(const BytecodeChunk& chunk, uint32_t slot);
// Whether an instruction gets code of its own (others always exit).
bool translates(const BytecodeChunk& chunk, const Instruction& ins);
// The same for the instruction at `pc`, counting those a fused run covers
// (the field instructions of `a[i].f` and `a[i].f = v`).
bool translates_at(const BytecodeChunk& chunk, size_t pc);

// The kind-feedback word of the site at `pc` (null without a site table),
// and the kind its code is compiled for: an Int, Bool or Float.
int64_t* site_cell(TranslationState& s, size_t pc);
EntryKind site_kind(TranslationState& s, size_t pc);
// The same for a site met for the first time, whose kind is guessed from
// a sample value when there is one (null: no guess).
EntryKind site_kind(TranslationState& s, size_t pc, const Value* sample);
// The kind (kSiteMixed: none) a site takes while no value has decided it.
void guess_site_kind(TranslationState& s, size_t pc, int64_t kind);
// The sample value of a slot, or null.
const Value* slot_sample(const TranslationState& s, size_t slot);
// Whether each store of the chunk into the slot (none a parameter's, one
// at least) is of an array literal or of a push's result: the slot is
// read as an array in line, any other Value by the helper.
bool jit_slot_holds_arrays(const TranslationState& s, size_t slot);
// The remembered field position of the site at `pc` (null without a table).
JitFieldSite* field_site(TranslationState& s, size_t pc);

// ---- by concern (translate_*.cpp, exits.cpp) --------------------------------
asmjit::x86::Gp entry_value(TranslationState& s, const StackEntry& entry);
// A double's bits into a word register. Never `movq gp, xmm`: when the
// allocator has spilled the vector register it rewrites that move into a
// form the encoder takes for an MMX load, and the word keeps its old value.
void move_to_word(TranslationState& s, asmjit::x86::Gp out, asmjit::x86::Xmm in);
StackEntry new_entry(TranslationState& s, EntryKind kind);
// A frame slot's Value, read where it lies when something takes it.
StackEntry lazy_slot_entry(uint32_t slot);
// A label to branch to that exits before instruction `pc` with the stack
// as it is now.
asmjit::Label side_exit(TranslationState& s, size_t pc, int64_t status = kJitResume);
// An exit that learns on the way out what an inline read that missed
// finds there now: a new one before `pc`, or the one at `exit`.
asmjit::Label learning_exit(TranslationState& s, size_t pc, const JitExitPlan::Learn& learn);
void learn_at_exit(TranslationState& s, asmjit::Label exit, const JitExitPlan::Learn& learn);
// Exits before `pc` unconditionally; the rest of the block is dead.
void exit_here(TranslationState& s, size_t pc);
// Branches to the exit when the context's exit code is set.
void check_exit_code(TranslationState& s, asmjit::Label exit);
void emit_exit_stubs(TranslationState& s);
void emit_direct_fail(TranslationState& s);
// A call of a helper by address, with word arguments and an optional result.
void call_helper(TranslationState& s, const void* address, std::initializer_list<asmjit::Operand> args,
                 const asmjit::x86::Gp* result);
// The same on a seldom-taken path: through the helper's stub that keeps
// every register (cold_calls.hpp) where it has one.
void call_cold_helper(TranslationState& s, const void* address, std::initializer_list<asmjit::Operand> args,
                      const asmjit::x86::Gp* result);
void return_status(TranslationState& s, int64_t status);
// The arguments of a call out of compiled code, the stack's `argc` entries
// from `first`, stored as words in a stack block and popped: the block's
// address and the Bool positions' bits, the Float ones' 32 higher.
struct SpilledArguments {
    asmjit::x86::Gp address;
    int64_t kinds = 0;
};
SpilledArguments spill_call_arguments(TranslationState& s, size_t first, size_t argc);
// The entry the call at `pc` returns into and the kind its helper is asked
// for: the site's, or none when the next instruction pops the result with
// no jump landing between (the code needs none of it).
struct CallResult {
    StackEntry out;
    int64_t expected = 0;
};
CallResult call_result(TranslationState& s, size_t pc);
// `f(args)` of a name and word arguments (`pc` at the load of f, the Call
// next): one helper enters a global bytecode function with no handle.
bool emit_global_call(TranslationState& s, size_t pc, const Instruction& load);
// The same call with its result placed as a Value where the next
// instructions take it: a frame slot, a frame slot's array element, the
// unit's return (translate_call_values.cpp).
bool emit_global_call_value(TranslationState& s, size_t pc, const Instruction& load);
// In a leaf, the load of a global whose element the code reads next
// (translate_leaf_globals.cpp).
bool emit_leaf_global_place(TranslationState& s, size_t pc, const Instruction& ins);
// Whether the instruction at `pc` runs on every path of a leaf's body
// (which never jumps back): no jump comes before it.
bool jit_leaf_before_branches(const BytecodeChunk& chunk, size_t pc);
// After the helper of a load fused with its Call: a failed call takes `outcome`,
// a callee the helper could not reach goes back to the load at `reload`,
// and the result is pushed with the Call covered.
void finish_fused_call(TranslationState& s, const CallResult& result, asmjit::Label outcome, asmjit::Label reload);
// `f(args)` of a frame slot's callee and word arguments (`pc` at the
// LoadLocal, the Call next): the same, with the slot read by the helper.
bool emit_slot_call(TranslationState& s, size_t pc);
// The exit a failed call's outcome takes, handing over what lies below it.
asmjit::Label call_outcome_exit(TranslationState& s, size_t pc);
// The direct entry's recursive body: context, argument and depth budget
// in, the Int result out. It preserves no register, so a self-call saves
// only what is live across it and the body pushes nothing; the outer entry
// saves the caller's registers once.
asmjit::FuncSignatureBuilder direct_body_signature();
void preserve_no_registers(asmjit::FuncDetail& detail);

// Control flow: the move into a block (or out of the region).
// `condition` replaces the top entry in the target when the jump knows it.
void jump_to(TranslationState& s, size_t pc, size_t target, bool fallthrough,
             const std::optional<StackEntry>& condition = std::nullopt);
bool block_accepts(const TranslationState& s, size_t target);
// Where a branch can go with no moves (inheriting the current stack), if
// anywhere.
std::optional<asmjit::Label> direct_target(TranslationState& s, size_t pc, size_t target);
bool in_region(const TranslationState& s, size_t target);

Status<std::string> translate_arith(TranslationState& s, size_t pc, const Instruction& ins);
Status<std::string> translate_jump(TranslationState& s, size_t pc, const Instruction& ins);
Status<std::string> translate_variable(TranslationState& s, size_t pc, const Instruction& ins);
// LoadCapture and StoreCapture, through the running function's capture cells.
Status<std::string> translate_capture(TranslationState& s, size_t pc, const Instruction& ins);
Status<std::string> translate_call(TranslationState& s, size_t pc, const Instruction& ins);
Status<std::string> translate_return(TranslationState& s, size_t pc, const Instruction& ins);
Status<std::string> translate_index(TranslationState& s, size_t pc, const Instruction& ins);
// A for loop's step over an array in a slot, as the compiler lowers it:
// LoadLocal iterable, LoadLocal position, ForNext end (`pc` at the ForNext).
bool for_next_step(const BytecodeChunk& chunk, size_t pc);
// Whether the LoadLocal at `pc` starts such a step the code can run, and
// its code (the item pushed, or the jump to the loop's end).
bool for_next_fusable(const TranslationState& s, size_t pc);
void translate_for_next(TranslationState& s, size_t pc);
// The same step when the slot holds a generator, one resumption by a helper
// (translate_generator_steps.cpp): the item into `out` (then `done`), the
// loop's end, or `exit` (before the step) for any other value.
void emit_generator_step(TranslationState& s, size_t pc, const StackEntry& out, asmjit::Label done,
                         asmjit::Label exit);
// `s.f` of a struct in a slot: LoadLocal s, FieldGet f (`pc` at the load).
bool slot_field_fusable(const TranslationState& s, size_t pc);
// Structs kept in their slots (translate_records.cpp): `t = s.f` (LoadLocal
// s, FieldGet f, StoreLocal or DefineLocal t, Pop) and `s == null` (LoadLocal
// s, LoadConst null, Equal or NotEqual), `pc` at the load; the slots such
// runs keep in the frame, added to `containers`; and each run's code.
bool jit_slot_field_to_slot_at(const BytecodeChunk& chunk, size_t pc);
bool jit_slot_null_test_at(const BytecodeChunk& chunk, size_t pc);
// `s.f = v`: LoadLocal s, FieldSet f, StoreLocal s, Pop.
bool jit_slot_field_write_at(const BytecodeChunk& chunk, size_t pc);
bool slot_field_write(TranslationState& s, size_t pc);
void mark_record_slots(const TranslationState& s, std::set<size_t>& containers);
bool slot_field_to_slot(TranslationState& s, size_t pc);
// Whether the code may read struct field tables itself; the entry of the
// field a site remembers in a record (the shape guard branches to `slow`);
// where an object keeps its reference count.
bool jit_inline_records(const TranslationState& s);
asmjit::x86::Gp jit_remembered_field(TranslationState& s, asmjit::x86::Gp record, JitFieldSite* site,
                                     asmjit::Label slow);
// The struct in frame slot `slot` and its entries: those an earlier read
// of the run found, else loaded now (anything but a struct jumps to
// `exit`) and kept for the run's later reads.
KnownSlotRecord jit_slot_record(TranslationState& s, uint32_t slot, asmjit::Label exit);
// The same for a record whose entries are already loaded into `fields`.
asmjit::x86::Gp jit_remembered_field_in(TranslationState& s, asmjit::x86::Gp record, asmjit::x86::Gp fields,
                                        JitFieldSite* site, asmjit::Label slow);
// Whether the record's first field is the site's remembered key and its
// type number the site's, or a jump to `slow`.
void jit_remembered_type(TranslationState& s, asmjit::x86::Gp record, JitFieldSite* site, asmjit::Label slow);
// A word stored over a Value that owns nothing, in place (a jump to
// `done`); any other Value there jumps to `slow`.
void jit_store_word_over_scalar(TranslationState& s, asmjit::x86::Gp place, EntryKind kind, asmjit::x86::Gp word,
                                asmjit::Label slow, asmjit::Label done);
int32_t jit_object_refs_offset();
// Where an array keeps its recorded depth, which a change of its items forgets.
int32_t jit_list_nesting_offset();
// The tag of a Value holding a word of `kind`.
ValueTag jit_word_tag(EntryKind kind);
// Whether the code may read arrays itself; the address of element `key`
// of the array the Value at `place` holds (one no other Value holds, when
// `unshared`): anything else, a key out of bounds included, jumps to `slow`.
bool jit_inline_arrays(const TranslationState& s);
// `a = push(a, v)` of a word where the array in the slot is held once and
// has room: the item written at its end (a jump to `done`); anything else
// jumps to `slow`. False where the code cannot do it at all.
bool jit_push_in_place(TranslationState& s, uint32_t slot, EntryKind kind, asmjit::x86::Gp word, asmjit::Label slow,
                       asmjit::Label done);
// The same for the Value in frame slot `from` when it is a scalar one.
bool jit_push_slot_in_place(TranslationState& s, uint32_t slot, uint32_t from, asmjit::Label slow, asmjit::Label done);
asmjit::x86::Gp jit_array_element(TranslationState& s, asmjit::x86::Gp place, asmjit::x86::Gp key, bool unshared,
                                  asmjit::Label slow);
// Whether the code knows where an array keeps its items; `len` of the
// array the Value at `place` holds, into `out` (any other Value: `slow`).
bool jit_array_layout_usable();
void jit_array_length_at(TranslationState& s, asmjit::x86::Gp place, asmjit::x86::Gp out, asmjit::Label slow);
// `len(a)` of the array in the slot, counted where it lies into `out` (a
// jump to `done`); anything else jumps to `slow`. False where the code
// cannot do it at all.
bool jit_array_len_in_place(TranslationState& s, uint32_t slot, asmjit::x86::Gp out, asmjit::Label slow,
                            asmjit::Label done);
// A word read from (or stored into) the global a name operand means, in a loop,
// in place while the VM's cache of it holds (a jump to `done`); any
// other case falls through to the operand helper's call after it (true:
// the code has such a fast path, the call is its slow one). Given a valid
// `miss`, any other case branches there and a read falls through when done.
bool emit_global_word_read(TranslationState& s, size_t pc, const Instruction& ins, const std::string* name, EntryKind kind,
                           asmjit::x86::Gp out, asmjit::Label done, asmjit::Label miss = {});
bool emit_global_word_write(TranslationState& s, size_t pc, const Instruction& ins, const std::string* name, EntryKind kind,
                            asmjit::x86::Gp word, asmjit::Label done);
// The place of the global a name operand means while the VM's cache of it
// holds (its binding, to be written, when `writes`), else a jump to `miss`;
// and the word of `kind` read where a Value lies (another kind: `slow`).
asmjit::x86::Gp jit_global_place(TranslationState& s, const Instruction& ins, const std::string* name, bool writes,
                                 asmjit::Label miss);
void jit_read_word_at(TranslationState& s, asmjit::x86::Gp place, EntryKind kind, asmjit::x86::Gp out,
                      asmjit::Label slow);
// The same for a word element of a global array, `g[i]` and `g[i] = v`
// (the array written in place only while no other Value holds it).
bool emit_global_element_read(TranslationState& s, size_t pc, const Instruction& ins, const std::string* name,
                              EntryKind kind, asmjit::x86::Gp key, asmjit::x86::Gp out, asmjit::Label done,
                              asmjit::Label miss = {});
bool emit_global_element_write(TranslationState& s, size_t pc, const Instruction& ins, const std::string* name,
                               EntryKind kind, asmjit::x86::Gp key, asmjit::x86::Gp word, asmjit::Label done,
                               asmjit::Label miss = {});

// `g[k]` and `g[k] = v` with a key computed by word arithmetic
// (translate_global_places.cpp): whether the index instruction at `pc`
// takes such a load, the load of the place, and the index instruction.
bool jit_global_place_index_at(const BytecodeChunk& chunk, size_t pc);
// Whether the name load at `pc` is the container of such an index.
bool jit_global_place_load_at(const BytecodeChunk& chunk, size_t pc);
// The words that keep the places of the unit's global names (none in
// frameless units), the entry's reset of them, and the new generation a
// call of helper `address` starts.
void plan_global_places(TranslationState& s);
void reset_global_places(TranslationState& s);
void after_helper_call(TranslationState& s, const void* address);
bool emit_global_place_load(TranslationState& s, size_t pc, const Instruction& ins);
// The known places (translate_known_places.cpp): taken before a slow
// path's helper call, and found again after it (and its exit check), so
// the code that joins it knows them still; a failure leaves before
// `next_pc` with the stack as it is then. A jump into a block brings what
// it knows (an edge into a block bound already finds what the block took
// as known, one into a loop's head what the loop takes), and a block's
// code starts from what every jump brought; a block fits a jump with no
// code of its own on the edge when it needs none found.
KnownSet jit_places_before_call(const TranslationState& s);
void jit_places_after_call(TranslationState& s, const KnownSet& kept, size_t next_pc);
// After the slow path of a read of a name or its element, whose helper
// only reads: where the fast path took no place or array it had not known
// `before`, the slow path left for the key or the value alone, so what was
// known still holds (true); else no place found on the way stands for its
// key (false), and the caller finds again what it needs.
bool jit_places_kept_by_read(TranslationState& s, const KnownSet& before, const KnownSet& kept, bool fast);
// The element `index` of the array at `place` (a place register
// jit_global_place gave), through the kept items and count words where
// they hold, else checked and measured (and kept from here on); a jump to
// `slow` for no such element (or, when `unshared`, an array another Value holds).
asmjit::x86::Gp jit_known_element(TranslationState& s, asmjit::x86::Gp place, asmjit::x86::Gp index, bool unshared,
                                  asmjit::Label slow);
// The same for `g[index]` of name operand `ins` with no place at all,
// where the array's words hold (else nothing, and no code).
std::optional<asmjit::x86::Gp> jit_kept_element(TranslationState& s, const Instruction& ins, const std::string* name,
                                                asmjit::x86::Gp index, bool unshared, asmjit::Label slow);
// The array layout's offset of the items, for the kept words.
int32_t jit_array_items_offset();
// Where a record keeps its field entries (32 bytes each) and its nesting,
// and where an entry keeps its value; none where the probe record shows
// another layout.
struct JitRecordOffsets {
    int32_t entries = 0;
    int32_t nesting = 0;
    int32_t value = 0;
};
std::optional<JitRecordOffsets> jit_record_offsets();
void jit_places_into_block(TranslationState& s, size_t target);
bool jit_places_fit_block(TranslationState& s, size_t target);
void jit_places_at_block(TranslationState& s, size_t pc);
Status<std::string> translate_place_index(TranslationState& s, size_t pc, const Instruction& ins);

bool slot_null_test(TranslationState& s, size_t pc);
// `g[i]`: LoadVar (or LoadGlobal) g, a LoadLocal, LoadConst or name load i, IndexGet.
bool jit_name_element_at(const BytecodeChunk& chunk, size_t pc);
// `g[i] = v`: LoadVar g, the key's load, IndexSet, StoreVar g, Pop.
bool jit_name_element_write_at(const BytecodeChunk& chunk, size_t pc);
void translate_slot_field(TranslationState& s, size_t pc);
// The Int key of an element run of a name, loaded at `pc` (a failed load
// leaves at `exit`, made before instruction pc - 1, or at an exit of its
// own equal to it); nothing when the key is compiled as no Int.
std::optional<StackEntry> run_key(TranslationState& s, size_t pc, asmjit::Label exit);
// Fields of a struct element of a global array (translate_name_element_fields.cpp):
// `g[i].f` (the name element run, FieldGet f) and `g[i].f = v` (that run,
// FieldSet f, then the write-back run of the same name and key), `pc` at
// the load of g; and their code, one helper call each.
bool jit_name_element_field_at(const BytecodeChunk& chunk, size_t pc);
bool jit_name_element_field_write_at(const BytecodeChunk& chunk, size_t pc);
bool name_element_field(TranslationState& s, size_t pc);
// The same field read or written where it lies, the global's place kept
// (translate_name_element_words.cpp): the element a struct, the site's
// remembered entry still its field's and a word there (a write: the array
// and the struct held nowhere else); a jump to `done`, else on to the
// helper's call after it.
void emit_name_element_word_read(TranslationState& s, size_t pc, asmjit::x86::Gp key, JitFieldSite* position,
                                 EntryKind kind, asmjit::x86::Gp out, asmjit::Label done);
void emit_name_element_word_write(TranslationState& s, size_t pc, asmjit::x86::Gp key, JitFieldSite* position,
                                  EntryKind kind, asmjit::x86::Gp word, asmjit::Label done);
// `let c = g[i].f` into a slot the unit calls, and its code; the slots
// such runs store into stay in the frame.
bool jit_element_field_to_called_slot_at(const BytecodeChunk& chunk, size_t pc);
void plan_element_field_slots(const TranslationState& s, std::set<size_t>& containers);
bool element_field_to_slot(TranslationState& s, size_t pc);
// Whether the run at `pc` is one of those field runs: loop regions and
// function units compile them, but a function holding one is not taken
// for one its compiled callers run throughout.
bool jit_loop_region_only(const BytecodeChunk& chunk, size_t pc);
// Whether a slot stays in the frame for the unit (never in a register).
bool jit_in_frame_slot(const TranslationState& s, uint32_t slot);
// Which parameter a slot binds in a frameless unit, or -1.
int jit_param_index(const TranslationState& s, size_t slot);

// ---- values borrowed from frame slots (value_entries.cpp) -------------------
// Whether the opcode is an operator that takes two words and gives one.
bool jit_word_operator(Opcode op);
// The Call within `most` instructions of the same block that takes the
// value pushed at `pc` as an argument, past only loads, field reads and
// arithmetic above it (and, where `past_calls`, other calls): none else.
std::optional<size_t> jit_call_taking(const TranslationState& s, size_t pc, size_t most, bool past_calls);
// The same over the bytecode alone, up to `end`, with the unit's blocks
// where there are any; `above` gets the entries over the value at that
// Call (the callee and the arguments after it).
std::optional<size_t> jit_call_taking_in(const BytecodeChunk& chunk, size_t pc, size_t end, size_t most,
                                         bool past_calls, const std::map<size_t, BlockState>* blocks = nullptr,
                                         size_t* above = nullptr);
// Whether `pc` lies before a loop of a function unit, which leaving there
// for good would keep from going round: a call made there is worth making
// from compiled code. Not in a function that calls itself by name, which
// would leave at that call each time round anyway (a recursive call costs
// compiled code more than the VM's own call does).
bool jit_before_loop(const TranslationState& s, size_t pc);
// Whether a function unit makes the Call at `call` from compiled code
// inside its loops: one of another function by name that has a loop of its
// own, whose work hides what compiled code pays for the call, while
// leaving there would hand the rest of the run to the VM.
bool jit_calls_looping_callee(const TranslationState& s, size_t call);
// At the LoadLocal of a slot kept in the frame whose value only a later
// Call takes as an argument: pushes the borrowed entry.
bool slot_entry_load(TranslationState& s, size_t pc);
// At the IndexGetInPlace of a slot's text whose character only a later
// Call takes, as for a slot above: the character's Value borrowed (an
// ASCII character's own; any other leaves before the read).
bool character_entry_load(TranslationState& s, size_t pc);
// A text or null constant as a Place entry: the address of its Value,
// kept in the compiler for as long as the code.
StackEntry jit_kept_constant_entry(TranslationState& s, const Constant& constant);
// A text constant a call takes as an argument (`f(c, "C")`): whether the
// chunk shows one at `pc`, and at a LoadConst, its kept entry pushed.
bool jit_text_argument_at(const BytecodeChunk& chunk, size_t pc);
bool text_argument_load(TranslationState& s, size_t pc);
// At the LoadLocal of a slot kept in the frame that keys the element read
// or write right after it (`counts[key]`, `counts[key] = n`): the key's
// Value borrowed, for the helper that reads or writes by it.
bool slot_key_load(TranslationState& s, size_t pc);
// The entry's address in the frame (a bounds check exits at `exit`).
asmjit::x86::Gp slot_entry_address(TranslationState& s, const StackEntry& entry, asmjit::Label exit);
// `LoadLocal r; FieldGet m; Call`: the callee the VM's FieldGet finds, held
// for the call; any failure leaves before the load (translate_methods.cpp).
bool method_callee_load(TranslationState& s, size_t pc);
// Whether a loop unit's call of the method the receiver's sample shows
// would call one that never gets compiled code: each trip's call would run
// through the VM's nested run, which costs more than the VM's own call, so
// the load leaves to the VM. A function unit makes any call, as leaving
// there would hand its loops to the VM as well.
bool jit_method_stays_bytecode(const TranslationState& s, const Value* receiver, const std::string& method);
// The callee a method-load helper returns, pushed for its Call with the
// FieldGet fused into the load; a failure leaves at `exit`.
void push_loaded_method(TranslationState& s, const void* helper, std::initializer_list<asmjit::Operand> args,
                        asmjit::Label exit);
// Whether the Call at `pc` calls the method `LoadLocal r; FieldGet m` read.
bool method_call_at(const BytecodeChunk& chunk, size_t pc);
// `Call; StoreLocal p; Pop` with `p` kept in the frame of a loop unit: the
// helper stores the result there; false leaves the call to the usual path.
bool call_into_slot(TranslationState& s, size_t pc, const StackEntry& callee, SpilledArguments args);
// Struct elements of an array in a frame slot and method calls
// (translate_element_calls.cpp), at an IndexGetInPlace with an Int key on
// top: `a[i].m` read and held for its Call; `a[i]` borrowed (a Place entry,
// its Value's address) for the method call that takes it as an argument;
// and at a method's Call, its result written into `a[k]` (the index load,
// IndexSetInPlace, Pop after it).
bool element_method_load(TranslationState& s, size_t pc);
bool element_entry_load(TranslationState& s, size_t pc);
bool call_into_element(TranslationState& s, size_t pc, const StackEntry& callee, SpilledArguments args);
// Elements that are no words moved between slots and elements
// (translate_elements.cpp): the slots such moves store into stay in the
// frame; at an IndexGetInPlace or at the LoadLocal of a slot so held,
// whether a move's run was translated.
void plan_element_slots(const TranslationState& s, std::set<size_t>& containers);
bool translate_element_move(TranslationState& s, size_t pc, const Instruction& ins);
bool translate_slot_into_element(TranslationState& s, size_t pc);
// Whether the value made at `pc` is stored into a slot at once:
// DefineLocal, or StoreLocal of a mutable binding, then Pop.
bool jit_stores_into_slot(const BytecodeChunk& chunk, size_t pc);
// The store into a slot and its Pop at `at`: the slot, or none.
std::optional<uint32_t> jit_slot_store_at(const BytecodeChunk& chunk, size_t at);
// Whether instructions from `pc` are the start of `for x in a` of a slot:
// LoadLocal a, the load of the iterable builtin, Call(1), the store of the
// loop's slot, Pop (translate_variables.cpp).
bool jit_for_iterable_at(const BytecodeChunk& chunk, size_t pc);
// `for x in [a, b]`: the array literal at `pc` that a `for` loop walks,
// built straight into the loop's slot (translate_elements.cpp).
bool jit_iterated_array_at(const BytecodeChunk& chunk, size_t pc);
// `let [a, b] = v` (translate_destructuring.cpp): after `source` (the
// Call of a global function, the load of a slot or an array literal) each
// name takes its part of the value (Dup, the part's position, the
// pattern's item, DefineLocal, Pop), then Pop: the number of names, or 0.
// And whether the CallNative at `pc` is the item of such a part.
inline constexpr size_t kItemBindLength = 5;
size_t jit_destructured_items(const BytecodeChunk& chunk, size_t source);
bool jit_destructured_item_at(const BytecodeChunk& chunk, size_t pc);
// Whether every part binds a register (a kind switch it needs is wanted).
bool jit_parts_bind_registers(TranslationState& s, size_t source);
// The helper's plan of the parts: their number, then each part's site and
// kind, kept for the process (null when it cannot be); `kinds` gets the
// kinds the parts are bound as.
const int64_t* jit_parts_plan(TranslationState& s, size_t source, std::vector<EntryKind>& kinds, const void* helper);
// The parts' words from `out`, bound as each name's DefineLocal binds one.
void jit_bind_parts(TranslationState& s, size_t source, const std::vector<EntryKind>& kinds,
                    const asmjit::x86::Mem& out);
// A slot a destructuring takes apart stays in its frame slot.
void plan_destructured_slots(const TranslationState& s, std::set<size_t>& containers);
// The destructuring of a frame slot's array at the slot's load `pc`.
bool translate_slot_destructuring(TranslationState& s, size_t pc);
// The destructuring of the array literal at `pc` (`let [a, b] = [b, a]`).
bool translate_literal_destructuring(TranslationState& s, size_t pc);
// At the LoadLocal of `a = push(a, f(args))` (jit_push_call_end): the call
// and the push of its result, whatever its kind (translate_pushed_calls.cpp).
bool push_call_into_slot(TranslationState& s, size_t pc);
// `MakeArray n; DefineLocal r; Pop` of a slot the chunk holds an array in.
bool jit_new_array_at(const BytecodeChunk& chunk, size_t pc);
void translate_new_array(TranslationState& s, size_t pc, const Instruction& ins);
// `MakeStruct; DefineLocal r (or StoreLocal r); Pop` of word fields
// (translate_struct_literals.cpp): such slots stay in the frame.
bool jit_new_struct_at(const BytecodeChunk& chunk, size_t pc);
void plan_struct_literal_slots(const TranslationState& s, std::set<size_t>& containers);
void translate_new_struct(TranslationState& s, size_t pc, const Instruction& ins);
// A struct literal some of whose fields are Values (a frame slot's, a
// text constant) and that is stored into a slot, returned or pushed onto
// the array of a slot (`a = push(a, P { ... })`): whether the text
// constant at `pc` is such a field, and the code of the run starting at
// `pc` (false where none starts there).
bool jit_in_struct_run(const BytecodeChunk& chunk, size_t pc);
// Whether the LoadLocal at `pc` starts such a run pushing onto its slot's array.
bool jit_struct_pushed_at(const BytecodeChunk& chunk, size_t pc);
bool translate_struct_run(TranslationState& s, size_t pc);
// The text the instructions [first, end) join, pushed as a Place entry
// held in the next free temporary, for such a literal (translate_texts.cpp);
// false (and perhaps code that left) where they join none the unit can make.
bool translate_held_text(TranslationState& s, size_t first, size_t end);
// The JIT state's temporaries the entries on the stack hold: the next free
// one's index (translate_operator_leaves.cpp).
size_t jit_temps_held(const TranslationState& s);
// `MakeDict 0; DefineLocal r (or StoreLocal r); Pop` of a slot the chunk
// indexes in place (translate_dict_literals.cpp).
bool jit_new_dict_at(const BytecodeChunk& chunk, size_t pc);
void translate_new_dict(TranslationState& s, size_t pc);

// The Bool of a comparison at `pc`: no register when a conditional jump
// follows at once (it branches on the flags), else one zeroed before the
// compare, whose condition `push_comparison` then sets.
StackEntry comparison_result(TranslationState& s, size_t pc);
void push_comparison(TranslationState& s, StackEntry out, asmjit::x86::CondCode when);

// ---- direct values (translate_direct_values.cpp) ----------------------------
// A direct entry over Values: its argument a Value's address (an array
// the caller holds), read as a borrowed Place (`len(p)`, `p[k]` and the
// self-call that takes it), and results that are no words held on the VM
// stack (`stacked` entries) until an array literal or the return takes
// them. Each returns false where the instruction is not of that form.
bool direct_value_load(TranslationState& s, size_t pc, const Instruction& ins);
bool direct_value_len(TranslationState& s, size_t pc, const std::string& name);
bool direct_value_element(TranslationState& s, size_t pc, const Instruction& ins);
bool direct_value_array(TranslationState& s, size_t pc, const Instruction& ins);
bool direct_value_return(TranslationState& s, size_t pc, const Instruction& ins);
// Whether the stacked entries are still the Values the VM stack holds, in
// order, as the instruction at `pc` begins: no jump nor block start while
// any is held (an instruction that moved one fails the translation).
bool direct_values_in_order(const TranslationState& s, size_t pc);

// ---- Floats (translate_float.cpp) -------------------------------------------
bool is_number(EntryKind kind);
// Arithmetic and comparisons of two numbers, one of them a Float at least
// (the handlers' rule: an Int operand is converted), and Negate of a Float.
void float_binary(TranslationState& s, size_t pc, Opcode op);
void float_negate(TranslationState& s);
// The math builtins computed inline, and the check of their names.
bool emit_builtin_load(TranslationState& s, size_t pc, const std::string& name, bool global_only);
// Branches to `exit` unless the name still means its builtin (asked once
// until something may rebind names); false when the name has no check word.
bool emit_builtin_check(TranslationState& s, const std::string& name, bool global_only, asmjit::Label exit);
// An IndexGet of a global's place whose element no word carries, taken by
// `for x in g[i]`, `t = g[i]`, `h[k] = g[i]` or `len(g[i])`
// (translate_place_elements.cpp): whether the bytecode at `pc` is one, and
// its code (false: none).
bool jit_place_element_use_at(const BytecodeChunk& chunk, size_t pc);
bool place_element_use(TranslationState& s, size_t pc);
// The IndexSet whose write-back takes the global the load at `pc` names
// as its container (`h[k] = v`; translate_global_places.cpp), and at the
// LoadLocal of a frame slot, that write of its Value.
std::optional<size_t> jit_global_element_write_at(const BytecodeChunk& chunk, size_t pc);
bool slot_into_global_element(TranslationState& s, size_t pc);
// An IndexGet of a global's place whose struct element a method call takes
// (translate_global_element_calls.cpp): `g[k].m` read and held for its Call,
// or `g[k]` borrowed as the receiver of such a call; and their code.
bool jit_global_element_method_at(const BytecodeChunk& chunk, size_t pc);
bool jit_global_element_receiver_at(const BytecodeChunk& chunk, size_t pc);
bool jit_global_element_call_use_at(const BytecodeChunk& chunk, size_t pc);
// `r.f[k]` of a struct in a frame slot (translate_field_places.cpp): whether
// the IndexGet at `pc` reads an element of the field's array, and the code
// of the LoadLocal and FieldGet that leave the field's place for it.
bool jit_slot_field_place_index_at(const BytecodeChunk& chunk, size_t pc);
bool slot_field_place(TranslationState& s, size_t pc);
// The place of the Value the struct in the frame slot the LoadLocal at `pc`
// loads holds in the field its FieldGet names; anything else jumps to `exit`.
asmjit::x86::Gp jit_slot_field_address(TranslationState& s, size_t pc, asmjit::Label exit);
// `r.f.m(x)` of a struct a frame slot's struct holds in a field
// (translate_field_methods.cpp): whether the LoadLocal at `pc` starts the
// callee's run `LoadLocal r; FieldGet f; FieldGet m; Call`; the code of
// that run, and of a field `r.f` that is no word and a method call takes
// as an argument.
bool jit_slot_field_method_at(const BytecodeChunk& chunk, size_t pc);
bool field_method_load(TranslationState& s, size_t pc);
bool field_argument_load(TranslationState& s, size_t pc);
// `x == "text"` and `x != "text"` of a slot or a name (translate_text_tests.cpp):
// whether the load at `pc` starts one, and the code of the three.
bool jit_text_test_at(const BytecodeChunk& chunk, size_t pc);
// Whether the instruction loads a text constant.
bool jit_text_constant(const BytecodeChunk& chunk, const Instruction& ins);
bool text_test(TranslationState& s, size_t pc);
// `s[i] == "a"`, `s[i] != c`, `s[i] < "m"` of a slot's text: whether the
// IndexGetInPlace at `pc` starts one, and the code of the three.
bool jit_character_test_at(const BytecodeChunk& chunk, size_t pc);
bool character_test(TranslationState& s, size_t pc);
// `c == s[i]` and `c != s[i]` of a frame slot `c` and a key of Int words:
// the load of `c`, which leaves it where it lies for the test.
bool reversed_character_operand(TranslationState& s, size_t pc);
bool global_element_call_use(TranslationState& s, size_t pc);
// An IndexGet of a global's place whose struct element's field is read
// (FieldGet next) or written by the write-back run after it
// (translate_global_element_fields.cpp); and their code.
bool jit_global_element_field_read_at(const BytecodeChunk& chunk, size_t pc);
bool jit_global_element_field_write_at(const BytecodeChunk& chunk, size_t pc);
bool jit_global_element_field_at(const BytecodeChunk& chunk, size_t pc);
bool global_element_field(TranslationState& s, size_t pc);
// The same read in a leaf, inline alone (translate_leaf_element_fields.cpp):
// whether the IndexGet at `pc` has it, and its code.
bool jit_leaf_element_field_fits(TranslationState& s, size_t pc);
bool emit_leaf_element_field(TranslationState& s, size_t pc);
// The entry of the field a site remembers in the record at `record` (its
// key object still there, else `slow`), and the tag a word kind's Value shows.
asmjit::x86::Gp jit_site_field(TranslationState& s, asmjit::x86::Gp record, JitFieldSite* site, asmjit::Label slow);
// A record's entries, loaded into a new register.
asmjit::x86::Gp jit_record_fields(TranslationState& s, asmjit::x86::Gp record);
// The same as jit_site_field, with the record's entries already in `fields`.
asmjit::x86::Gp jit_site_field_in(TranslationState& s, asmjit::x86::Gp record, asmjit::x86::Gp fields,
                                  JitFieldSite* site, asmjit::Label slow);
int jit_tag_of(EntryKind kind);
void emit_builtin_call(TranslationState& s, size_t pc);
void forget_builtin_checks(TranslationState& s);
// After the run of instructions from `pc`: the struct elements still
// known, none of them where the run may have moved an array or a record,
// stored a key or the array's slot.
void forget_moved_records(TranslationState& s, size_t pc, size_t count);
// The element of slot `slot` at `key` if known; else a new entry for it
// (null for a key that is no variable or constant), which the caller fills.
// Seldom-taken paths out of the straight line (cold_paths.cpp): the place
// for them, opened at the region's start, and the emission moved there
// and back (jit_leave_cold takes what jit_enter_cold gave).
void jit_open_cold_paths(TranslationState& s);
asmjit::BaseNode* jit_enter_cold(TranslationState& s);
void jit_leave_cold(TranslationState& s, asmjit::BaseNode* resume);
KnownRecord* jit_known_record(TranslationState& s, uint32_t slot, const StackEntry& key);
KnownRecord* jit_remember_record(TranslationState& s, uint32_t slot, const StackEntry& key);
// The record of the struct in frame slot `slot` as the run found it, if it did.
const KnownSlotRecord* jit_known_slot_record(const TranslationState& s, uint32_t slot);
void jit_remember_slot_record(TranslationState& s, uint32_t slot, asmjit::x86::Gp record, asmjit::x86::Gp fields);
// The FieldGet and FieldSet instructions of the runs on `a[k]` from the
// one at `pc` on, as long as the record found there stays known.
std::vector<size_t> jit_record_run_fields(const TranslationState& s, size_t pc);

// ---- builtin calls (translate_natives.cpp) ----------------------------------
// At the load of a builtin's name whose Call comes next with word
// arguments: checks the name and pushes the marker the call runs.
bool emit_native_load(TranslationState& s, size_t pc, const std::string& name, bool global_only);
void emit_native_call(TranslationState& s, size_t pc);

// ---- leaf calls (translate_leaf.cpp) ----------------------------------------
// Check words for the names the region calls that guess to leaf callees.
void plan_leaf_checks(TranslationState& s);
// At the load of a name whose Call comes next: when the name guesses to a
// leaf compiled for the arguments' kinds, checks the name still means it
// and pushes the marker the call runs; otherwise asks for that leaf.
bool emit_leaf_load(TranslationState& s, size_t pc, const Instruction& ins);
void emit_leaf_call(TranslationState& s, size_t pc);
// Leaf units: at a LoadLocal, the steps on the receiver's copy (the copy,
// a field's read and write, its return as a struct like the receiver);
// false for any other (translate_leaf_copies.cpp).
bool leaf_copy_step(TranslationState& s, size_t pc);
// Leaf units: the record of the struct argument `param` (its Value's
// address into `place`), or the leaf's failure when it is no struct
// (translate_method_leaves.cpp).
asmjit::x86::Gp leaf_struct_record(TranslationState& s, int param, asmjit::x86::Gp& place);
// A leaf unit's return of a word (null: none), or its failure.
void leaf_return(TranslationState& s, const StackEntry* value);
// Leaf bodies inlined into the caller (translate_inline_leaves.cpp): at the
// Call of a leaf's marker (popped), the body in place of the call, or false
// (nothing emitted) for the leaf call.
bool emit_inline_leaf_call(TranslationState& s, size_t pc, const StackEntry& marker);
// Whether the call whose arguments top the stack inlines the leaf's body.
bool jit_inlines_leaf_here(const TranslationState& s, const JitLeafCode& leaf);
// An inlined leaf's return of a word into the caller's result entry.
void inline_leaf_return(TranslationState& s, const StackEntry& value);
// A method leaf's `MakeStruct; Return` of word fields: the struct built
// from the callee's literal site, held as a kWordValue (any failure fails
// the leaf, nothing made).
void leaf_struct_return(TranslationState& s, size_t pc, size_t count);
// Branches to `exit` unless the name `load` reads still means the leaf's
// function (asked once until something may rebind names).
void emit_leaf_check(TranslationState& s, const Instruction& load, const JitLeafCode& leaf, asmjit::Label exit);
// The callee whose result `a = push(a, f(args))` pushes, loaded at `pc`,
// when its body can be a leaf returning a struct literal (null: none;
// translate_pushed_calls.cpp).
ChunkRef jit_pushed_leaf_callee(const TranslationState& s, size_t pc);
// The key of a leaf compiled for these argument kinds.
uint64_t leaf_kinds_key(const std::vector<EntryKind>& kinds);

// ---- method leaves (translate_method_leaves.cpp) ----------------------------
// `r.m(args)` (LoadLocal r; FieldGet m; Call) whose receiver's sample is a
// struct with no field m, of a type whose method "T.m" can be a leaf:
// the struct the call meets must be of that type and show the sample's
// keys in order (so it has no field m either).
// The leaf callee the method call loaded at `pc` guesses to (null: none).
ChunkRef method_leaf_callee(const TranslationState& s, size_t pc);
// The sample's struct when it may be a method leaf's receiver: a type
// number, few keys and no field named `method` (FieldGet reads a field
// first); and the method "T.m" of its type, when its body can be a leaf
// taking `argc` arguments.
const RecordObject* jit_leaf_receiver(const Value& sample, const std::string& method);
ChunkRef jit_type_method_leaf(const TranslationState& s, const RecordObject& receiver, const std::string& method,
                              size_t argc);
// At the LoadLocal r of such a call with word or borrowed arguments: the
// marker the call runs (and a request for the leaf when it has no code yet).
bool emit_method_leaf_load(TranslationState& s, size_t pc);
// Branches to `slow` unless the method the read's site last found is still
// the leaf's function (asked once until something may rebind names).
void emit_method_leaf_check(TranslationState& s, const JitLeafCode& leaf, JitFieldSite* site, asmjit::Label slow);
// The marker a method leaf's load pushes for its call: the leaf, the load
// it stands for, and the type and keys (kept in the unit's shapes) its
// receiver must show.
StackEntry jit_receiver_marker(TranslationState& s, const JitLeafCode& leaf, const Instruction& load,
                               const RecordObject& receiver);
// `a[i].m()` (K, IndexGetInPlace a, K, IndexGetInPlace a, FieldGet m, Call(1))
// of a type whose method "T.m" can be a leaf, guessed from the array's first
// element (translate_element_calls.cpp), `pc` at the second IndexGetInPlace:
// the callee, and the marker its call runs; then that call (also of a
// field's leaf, its receiver the first of its arguments), its struct
// result written into `a[k]` when the index load, IndexSetInPlace and Pop
// follow.
ChunkRef element_method_leaf_callee(const TranslationState& s, size_t pc);
bool emit_element_method_leaf_load(TranslationState& s, size_t pc);
void emit_element_leaf_call(TranslationState& s, size_t pc);
// The kinds a leaf's reads of its struct arguments' fields (of its
// receiver's, a record sampled) will meet, seeded before it is compiled.
void jit_seed_argument_fields(TranslationState& s, const BytecodeChunk& callee, size_t first_arg);
void jit_seed_receiver_fields(TranslationState& s, const BytecodeChunk& callee, const RecordObject& receiver);
// `r.f.m(x)` whose method "T.m" can be a leaf (translate_field_methods.cpp):
// the callee for the run at `pc`; its call is an element leaf call's.
ChunkRef field_method_leaf_callee(const TranslationState& s, size_t pc);
// Branches to `slow` unless the receiver's slot holds a struct of the
// marker's shape.
void emit_method_receiver_guard(TranslationState& s, const StackEntry& marker, asmjit::Label slow);
// Leaf units: `LoadLocal p; FieldGet f` of a struct parameter, read where
// its Value lies; any other struct, field or kind fails the leaf.
bool leaf_parameter_field(TranslationState& s, size_t pc);
// Branches to `slow` unless the record's type number is `type_id` and its
// entries hold exactly `keys`, in order (translate_index.cpp).
void jit_guard_record_keys(TranslationState& s, asmjit::x86::Gp record, uint16_t type_id,
                           const std::vector<StrRef>& keys, asmjit::Label slow);
// The struct object in frame slot `slot` (its tag checked), or a jump to
// `slow`; the slot must lie in the frame (translate_records.cpp).
asmjit::x86::Gp jit_struct_in_slot(TranslationState& s, uint32_t slot, asmjit::Label slow);

// ---- operator leaves (translate_operator_leaves.cpp) ---------------------------
// `a + b`, `a == b` and the other binary operators on a struct whose type's
// operator method can be a leaf: the struct operands read where they lie
// (a frame slot's LoadLocal borrowed until the operator takes it), the
// method checked to be the leaf's, and a struct result held as a temporary
// until the next operator takes it, or stored into the frame slot the
// instruction after stores it in. Any check
// that fails leaves before the operator, its operands as they were.
bool operator_operand_load(TranslationState& s, size_t pc);
// The words of the operators whose method check is asked once per entry
// (those with an operand loaded from a struct slot just before).
void plan_operator_checks(TranslationState& s);
bool operator_leaf_call(TranslationState& s, size_t pc, const Instruction& ins);

// ---- text runs (translate_texts.cpp) -----------------------------------------
// The slots the region's text runs read as texts or store into: they stay
// in the frame. At a run's first instruction, its code (false: none starts here).
void plan_text_slots(TranslationState& s, std::set<size_t>& containers);
bool translate_text_run(TranslationState& s, size_t pc);

// x % c for a constant c = 2^k - 1 (8 <= k <= 62) by folding; false for
// any other c (the caller divides).
bool emit_mersenne_remainder(asmjit::x86::Compiler& cc, asmjit::x86::Gp out, asmjit::x86::Gp x, int64_t c);
// Whether the load at `pc` is the callee of a Call before the block ends.
bool loads_callee(const BytecodeChunk& chunk, size_t pc, size_t end);

}  // namespace zorv
