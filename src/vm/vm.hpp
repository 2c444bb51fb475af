#pragma once
// The bytecode virtual machine: a stack machine over shared, immutable
// chunks. One `Vm` per runner thread, route handler or callback host; it is
// used by one thread at a time. Locals of every active call live in one
// flat array (`local_slots`), each frame owning a window of it, so a call
// costs no allocation once the arrays have grown.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <forward_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bytecode/chunk.hpp"
#include "bytecode/compiled_function.hpp"
#include "builtins/capabilities.hpp"
#include "interpreter/mod.hpp"
#include "interpreter/native_functions/collections/in_place_items.hpp"
#include "interpreter/native_functions/math.hpp"
#include "interpreter/native_functions/native_route.hpp"
#include "interpreter/value.hpp"
#include "support/result.hpp"
#include "vm/field_cache.hpp"
#include "vm/local_slots.hpp"
#include "vm/named_list.hpp"

namespace zorv {

struct SuspendedTaskContext;  // suspension.hpp
struct ResumableOutcome;      // suspension.hpp
struct SchedulerRoundReport;  // scheduler.hpp
struct JitState;              // jit_state.hpp
struct JitContext;            // jit/context.hpp
struct JitFunctionUnit;       // jit_state.hpp
struct JitClosureLeaf;        // jit_closure_leaves.hpp
struct JitFramelessCall;      // jit_state.hpp
struct VmGeneratorState;      // generators.hpp

// A builtin's answer for its common argument kinds, or false when the call
// must take the native entry (the math kernels have this shape). `out` may
// be the first argument's own slot: a kernel writes it last, once, and only
// when it answers.
using NativeKernel = bool (*)(const Value* args, size_t argc, Value& out);

// A global call site that met a builtin with a kernel: the builtin (held,
// so its address is not taken by another) and the kernel, tried at once
// while the name still holds that builtin.
struct KernelSite {
    Value callee;
    NativeKernel kernel = nullptr;
    // The kernel's answer for its commonest arguments, taken without
    // calling it: to_float of an Int, a maths function of Floats (of one
    // not below `lowest`, as sqrt refuses the rest), or a bitwise one of
    // two Ints (`bits`: and, or, xor, shl, shr).
    enum class Step : uint8_t { None, IntToFloat, OneFloat, TwoFloats, TwoInts } step = Step::None;
    uint8_t bits = 0;
    double lowest = 0.0;
    double (*one)(double) = nullptr;
    double (*two)(double, double) = nullptr;
};

struct Vm;

// A run of arithmetic on numbers (numeric_runs.hpp): its steps, the
// instructions it stands for and where its result goes, and the places of
// its globals, proved once per globals epoch.
struct NumericRun {
    static constexpr size_t kMostSteps = 8;
    enum class Convert : uint8_t { None, ToFloat, ToInt };
    // Each step reads one operand, converts it, and loads it (setting the
    // result so far aside) or applies an arithmetic code to the result so
    // far and it; or, with no operand, applies one to the value set aside
    // and the result (`code`, numeric_runs.cpp).
    struct Step {
        // A slot's offset among the frame's slots (`in_slot`), or the
        // address of a constant's or a global's value.
        uintptr_t place = 0;
        uint8_t code = 0;
        uint8_t in_slot = 0;
        Convert convert = Convert::None;
        // Where the operand and its converter were found by name.
        bool global = false;
        bool load_var = false;
        bool callee_var = false;
        // A `/` or `%` by a power-of-two Int constant, taken without a divide.
        bool by_power = false;
        uint32_t index = 0;   // the slot, constant or name
        uint32_t callee = 0;  // the converter's name
    };
    uint8_t count = 0;
    uint8_t calls = 0;        // builtin calls it stands for
    bool names = false;       // any global or builtin name
    bool load_vars = false;   // any of them by LoadVar
    uint8_t proof_kind = 0;
    uint8_t proofs = 0;       // how many times proved
    uint32_t length = 0;      // instructions taken
    uint32_t store = 0;       // the slot stored into, + 1; 0 pushes the result
    uint64_t proof = 0;       // the globals' epoch the places were proved at (0: not yet)
    std::array<Step, kMostSteps> steps{};
    Instruction replaced;     // what the loop held at the run's place
    // The run's fast step for its shape: how many instructions it took, or
    // 0 for numeric_run_again. A run that pushes its result writes it over
    // `top`, a Null the loop pushed for it.
    size_t (*step)(Vm& vm, const NumericRun& run, Value* top) = nullptr;
};

struct ChunkRuntime;

// A global call site that entered a function plainly: the function's
// chunk, its companion, and where the call returns to, so a later call
// of the same chunk skips the companion's lookup and the position's sum.
struct FunctionSite {
    const BytecodeChunk* chunk = nullptr;
    ChunkRuntime* runtime = nullptr;
    uint32_t return_ip = 0;
};

// The function tier's verdict on calls of one chunk: counted until it
// compiles them, or leaves them to the VM for good.
enum class JitCallTier : uint8_t { Counting, Vm, Compiled };

// A global name resolved once: its binding (null for a builtin function,
// whose value is then `value`), the epoch it was found under (0 for a
// lookup not to be kept) and which of the globals' epochs that is.
struct GlobalSlot {
    Binding* binding = nullptr;
    const Value* value = nullptr;
    uint64_t epoch = 0;
    uint8_t epoch_kind = 0;
};

// Which scopes of the globals a chunk's names resolve in. A function body
// sees the global scope alone, as it would wherever it was called from;
// the top level sees the block scopes it opened; a method runs on its
// caller's scopes and sees what the caller sees.
enum class ScopeView : uint8_t { Globals, Blocks, Caller };

// The run-time companion of a chunk, made once per VM: constants already
// turned into values and per-name caches the loop fills as it goes.
struct ChunkRuntime {
    ChunkRef chunk;  // keeps the instructions alive while frames point at them
    ScopeView scope_view = ScopeView::Globals;
    // The globals' epoch its global slots are keyed by (Environment's
    // kGlobalEpoch for a function body, kWholeEpoch for the rest).
    uint8_t slot_epoch = 0;
    // The loop's own copy of the instructions, position for position, with
    // the few cases that need checks moved to private kinds and an end
    // marker after the last one, so the loop tests nothing per step.
    std::vector<Instruction> code;
    // The end marker's position in `code`, kept so that installing the
    // chunk divides nothing.
    size_t end_at = 0;
    // The same without the runs, for a run whose values are not all Ints.
    std::vector<Instruction> base_code;
    // The function tier's state for calls of this chunk (under --jit only),
    // kept here so a call reads it without a search: the VM's call paths
    // hand the tier only the calls of chunks not left to the VM.
    JitCallTier jit_call_tier = JitCallTier::Counting;
    uint32_t jit_calls = 0;
    JitFunctionUnit* jit_unit = nullptr;  // with Compiled
    JitClosureLeaf* jit_leaf = nullptr;   // its leaf calls' record, once asked
    std::vector<Value> constants;
    // Empty where the constant converted; else the conversion's message.
    std::vector<std::string> constant_errors;
    // The builtin function value of each name of `chunk->names`, made on
    // first load (Null until then).
    std::vector<Value> native_values;
    // Parameters are also bound by name only when some instruction or
    // nested capture could look them up by name.
    bool params_by_name = true;
    // A body of one parameter that only returns it, a constant or its
    // field `p.f`, entered plainly and never compiled: a method site then
    // answers the call itself (field_getters.hpp); 0 for any other.
    uint8_t trivial_body = 0;
    // The argument count of a plain call, one that needs no more than
    // moving the arguments into their slots (no async, generator or method
    // chunk, parameters bound by slot only); kNoPlainArity for any other,
    // so the call path tests both with one compare.
    static constexpr size_t kNoPlainArity = ~size_t{0};
    size_t plain_arity = kNoPlainArity;
    // The same for a generator function's call, which builds the
    // generator's frame instead of entering one.
    size_t generator_arity = kNoPlainArity;
    // The argument count of a plain call the loop's own entries take whole
    // (parameters in slots 0.. in order, no name of its own, a VM that
    // neither traces nor measures), else kNoPlainArity: one compare
    // stands for all of those.
    size_t entry_arity = kNoPlainArity;
    // Slot of each parameter in `local_names` (first match), or npos.
    std::vector<size_t> param_slots;
    // What a call reads of the chunk, kept here beside the rest: its slot
    // count and the name its frame shows in stack texts.
    size_t local_count = 0;
    const char* call_name = "<anonymous>";
    // Where each name of `chunk->names` was last found among the globals,
    // valid while the globals' structure epoch equals the one recorded.
    std::vector<GlobalSlot> global_slots;
    // Whether each name of `chunk->names` is one of `chunk->upvalues`: the
    // only names a cell of this chunk's function values can bear.
    std::vector<uint8_t> names_captured;
    // The cells of `chunk->upvalues` (null where the function has none) in
    // the function value last seen running this chunk, which is held so
    // its address cannot be taken by another.
    Value capture_owner;
    std::vector<CaptureCell*> capture_cells;
    // The name entry of `lexical_self` in `chunk->names`, when present.
    StrRef self_name;
    // Field sites (operand b of FieldGet and FieldSet, d of the fused field
    // runs; 0 is none) and struct literal sites (operand c of MakeStruct,
    // one past the index).
    std::vector<FieldCache> field_caches;
    std::vector<StructSite> struct_sites;
    // Builtin kernel sites (operand d of KernelCall, one past the index).
    std::vector<KernelSite> kernel_sites;
    // Function call sites (operand d of HeldFunctionCall, one past the index).
    std::vector<FunctionSite> function_sites;
    // The bytes a chain of replace runs looks for, by byte (operand b of
    // the chain's SlotReplace runs): slot_builtins.hpp.
    std::vector<std::array<bool, 256>> replaced_bytes;
    // The globals' epoch at which an entry push run last found its
    // builtins' names unrebound (operand d of SlotPushEntry, one past the
    // index): slot_builtins.cpp.
    std::vector<uint64_t> run_proofs;
    // Arithmetic runs (operand a of NumericRun).
    std::vector<NumericRun> numeric_runs;
};

struct CallFrame {
    CallFrame() = default;
    // Every plain field given, so a call builds its frame without first
    // clearing it.
    CallFrame(size_t base, size_t count, ChunkRuntime* caller, ChunkRuntime* callee, size_t return_to,
              size_t stack_at) noexcept
        : locals_base(static_cast<uint32_t>(base)), local_count(static_cast<uint32_t>(count)), saved_chunk(caller),
          chunk(callee), return_ip(static_cast<uint32_t>(return_to)), stack_base(static_cast<uint32_t>(stack_at)) {}

    // Window of `Vm::local_slots` that holds this call's slots. Positions
    // are 32 bits wide (4G values would take 64 GiB), so a frame is 64
    // bytes and a call writes one cache line.
    uint32_t locals_base = 0;
    uint32_t local_count = 0;
    // The caller's chunk, put back by the return; null for a generator frame.
    ChunkRuntime* saved_chunk = nullptr;
    ChunkRuntime* chunk = nullptr;  // the callee's chunk
    NamedList named_values;
    // The called BytecodeFunction: its cells are the frame's capture cells.
    Value function;
    uint32_t return_ip = 0;
    uint32_t stack_base = 0;
    // For the frame of an operator method the loop called in place of a
    // nested run: the handler base and nested flag of the run it stands
    // in, which its return puts back.
    uint32_t outer_base_handlers = 0;
    bool runs_operator = false;
    bool outer_nested = false;
    // The frame of a callback walk's call (also `runs_operator`): its
    // return goes to the walk, which calls the next element or ends.
    bool walks = false;
    // A generator body's own frame, which shows no name in stack texts.
    bool unnamed = false;

    const CaptureMap* capture_cells() const noexcept {
        return function.is(ValueTag::BytecodeFunction) ? &function.payload<BytecodeFunction>().captures : nullptr;
    }
    const CaptureKindMap* capture_kinds() const noexcept {
        return function.is(ValueTag::BytecodeFunction) ? &function.payload<BytecodeFunction>().capture_kinds
                                                       : nullptr;
    }
    NamedValue* find_named(std::string_view name) noexcept;
};
static_assert(sizeof(CallFrame) == 64);

struct HandlerEntry {
    size_t catch_ip = 0;
    size_t stack_len = 0;
    size_t frame_count = 0;
    size_t scope_depth = 0;
};

struct UpvalueEntry {
    CaptureCellRef cell;
    bool flag = true;
};

// Kinds only the loop's code copy holds, numbered past the public ones.
namespace vm_kind {
inline constexpr uint8_t End = kOpcodeCount;            // past the last instruction
inline constexpr uint8_t LoadConstChecked = End + 1;    // a bad index or a constant that failed
inline constexpr uint8_t StoreLocalChecked = End + 2;   // a let/const slot or one out of range
inline constexpr uint8_t Unknown = End + 3;             // no kind the loop knows
// Runs of common instructions done as one step when their values are
// Ints (or Floats, for + - *); otherwise the first instruction of the run
// executes on its own.
inline constexpr uint8_t StoreLocalPop = End + 4;         // StoreLocal or DefineLocal a; Pop
inline constexpr uint8_t LocalsCompareJump = End + 5;     // LoadLocal a; LoadLocal b; cmp c; JumpIfFalse d; Pop
inline constexpr uint8_t LocalConstCompareJump = End + 6; // LoadLocal a; LoadConst b; cmp c; JumpIfFalse d; Pop
inline constexpr uint8_t LocalConstArithStore = End + 7;  // LoadLocal a; LoadConst b; arith c; StoreLocal d; Pop
inline constexpr uint8_t LocalsArith = End + 8;           // LoadLocal a; LoadLocal b; arith c
inline constexpr uint8_t LocalConstArith = End + 9;       // LoadLocal a; LoadConst b; arith c
inline constexpr uint8_t ForLocals = End + 10;            // LoadLocal a; LoadLocal b; ForNext d; StoreLocal c; Pop
inline constexpr uint8_t GlobalCall = End + 11;           // LoadGlobal a (LoadVar when c); Call b
inline constexpr uint8_t LocalField = End + 12;            // LoadLocal a; FieldGet c (site d)
inline constexpr uint8_t LocalIndexField = End + 13;       // LoadLocal a; IndexGetInPlace b; FieldGet c (site d)
// LoadLocal a; IndexGetInPlace b; FieldSet c (site d); LoadLocal a; IndexSetInPlace b; Pop
inline constexpr uint8_t LocalIndexFieldSet = End + 14;
inline constexpr uint8_t LocalFieldSet = End + 15;         // LoadLocal a; FieldSet c (site d); StoreLocal a; Pop
// IndexGet; FieldSet c (site d); load global a (LoadGlobal when b); load
// the index again; IndexSet; store global a; Pop
inline constexpr uint8_t GlobalElementFieldSet = End + 16;
// LoadGlobal or LoadVar a; LoadLocal or LoadConst b; IndexGet; FieldGet c (site d)
inline constexpr uint8_t GlobalIndexField = End + 17;
// LoadGlobal or LoadVar a; LoadLocal or LoadConst b; IndexGet
inline constexpr uint8_t GlobalIndexGet = End + 18;
// LoadGlobal or LoadVar a; LoadLocal or LoadConst b; IndexSet; store global a; Pop
inline constexpr uint8_t GlobalIndexSet = End + 19;
// LoadGlobal or LoadVar a; LoadLocal or LoadConst b; then the run of
// GlobalElementFieldSet (field c, site d) with the same loads
inline constexpr uint8_t GlobalIndexFieldSet = End + 20;
// A JumpBack the loop tier is asked about (under --jit, until it refuses
// the loop; the plain JumpBack then takes its place).
inline constexpr uint8_t JitJumpBack = End + 21;
inline constexpr uint8_t LocalsArithStore = End + 22;  // LoadLocal a; LoadLocal b; arith c; StoreLocal d; Pop
inline constexpr uint8_t JumpIfFalsePop = End + 23;    // JumpIfFalse a; Pop, where a holds a Pop too
inline constexpr uint8_t ArithStorePop = End + 24;     // arith c; StoreLocal or DefineLocal d; Pop
inline constexpr uint8_t StackLocalArith = End + 25;   // LoadLocal a; arith c (left operand on the stack)
inline constexpr uint8_t StackConstArith = End + 26;   // LoadConst a; arith c (left operand on the stack)
// A GlobalCall of range (b bounds) whose array only a for loop walks:
// range_loops.hpp; d is the loop position's slot + 1 when b is 2.
inline constexpr uint8_t ForRangeCall = End + 27;
// LoadLocal a whose value a call of global b (LoadVar when c) overwrites:
// moved_arguments.hpp.
inline constexpr uint8_t LoadLocalMove = End + 28;
// Runs on slots (local_runs.hpp): LoadLocal or LoadConst a (a constant
// when b); IndexGetInPlace c; with StoreLocal d - 1; Pop when d
inline constexpr uint8_t LocalIndexGet = End + 29;
inline constexpr uint8_t LocalIndexSetPop = End + 30;  // LoadLocal or LoadConst a; IndexSetInPlace c; Pop
inline constexpr uint8_t StackCompareJump = End + 31;  // cmp c; JumpIfFalse d; Pop
inline constexpr uint8_t LocalCopyPop = End + 32;      // LoadLocal a; StoreLocal or DefineLocal b; Pop
// cmp c; And; Jump to a test (JumpIfFalse; Pop, its target a Pop) on a
// true: on to a, or d when the compare fails
inline constexpr uint8_t CompareAndJump = End + 33;
// LoadLocal d - 1; then a LocalIndexSetPop's run (a, b, c)
inline constexpr uint8_t SlotToElement = End + 34;
// Builtins run on slots (slot_builtins.hpp): `a = push(a, x)`, `let [r, x]
// = pop(q); q = r` and `len(a)`, each marked at its first LoadLocal (the
// length run's next position is relative to it).
inline constexpr uint8_t SlotPush = End + 35;
inline constexpr uint8_t SlotTake = End + 36;
inline constexpr uint8_t SlotLen = End + 37;
// A GlobalCall of push (a, b, c as there) whose result StoreLocal d; Pop
// takes: the item on top is pushed into the slot's array.
inline constexpr uint8_t SlotPushTop = End + 38;
// LoadLocal a; LoadLocal or LoadConst b (a constant when d & 1); GlobalCall
// of name c (LoadVar when d & 2) with 2 arguments; Call (then IndexGet
// when d & 4): char_at of slots (text_runs.hpp)
inline constexpr uint8_t SlotCharAt = End + 39;
// LoadGlobal or LoadVar (b) a, a method call's second load of its
// receiver; then FieldGet (site) and Call
inline constexpr uint8_t GlobalMethod = End + 40;
// A LocalField whose next instruction (no call, FieldGet or store) no run
// takes along: the read alone
inline constexpr uint8_t LocalFieldRead = End + 41;
// A GlobalCall (a, b, c as there) whose builtin had a kernel: the site's
// KernelSite is d - 1 in the companion's `kernel_sites`.
inline constexpr uint8_t KernelCall = End + 42;
// LoadLocal a; LoadLocal or LoadConst b; IndexGetInPlace; cmp; JumpIfFalse
// d; Pop: local a against an element (local_runs.hpp for c's packing)
inline constexpr uint8_t LocalElementCompareJump = End + 43;
// LoadLocal or LoadConst a; IndexGetInPlace c; LoadLocal or LoadConst d;
// IndexSetInPlace c; Pop: one element of array slot c copied over another
// (b: bit 0 when a is a constant, bit 1 when d is)
inline constexpr uint8_t ElementToElement = End + 44;
// LoadLocal a; LoadConst b; Add or Sub (arith code c); IndexGetInPlace d:
// the element at a slot's Int plus or minus a constant Int, pushed
inline constexpr uint8_t LocalOffsetIndexGet = End + 45;
// LoadLocal a; LoadLocal b, and LoadLocal a; LoadConst b: both pushed
inline constexpr uint8_t PushLocalPair = End + 46;
inline constexpr uint8_t PushLocalConst = End + 47;
// A range loop's `position += 1` before its JumpBack to a ForLocals head
// counting that position: the step, the test and the item in one.
inline constexpr uint8_t ForRangeStep = End + 48;
// LoadGlobal or LoadVar (b) a; arith c (left operand on the stack)
inline constexpr uint8_t StackGlobalArith = End + 49;
// `a = push(a, D[char_at(s, i)])` with D a global dictionary: LoadLocal a;
// LoadGlobal or LoadVar (c) b; a SlotCharAt's run that indexes; a
// SlotPushTop's run storing into a (slot_builtins.hpp)
inline constexpr uint8_t SlotPushEntry = End + 50;
// A LocalsArith (LocalConstArith when d) whose result a StackArithStore
// of a constant takes, 3 after: `x = (a op b) op k`
inline constexpr uint8_t LocalsArithThen = End + 51;
// Those three stack runs with StoreLocal or DefineLocal d - 1; Pop after:
// the operand is LoadLocal, LoadConst, LoadGlobal or LoadVar a as b is
// 0, 1, 2 or 3
inline constexpr uint8_t StackArithStore = End + 52;
// The top (kTestTop), or the two values of an Or or And, popped: on to a
// when they pass, else b (condition_runs.hpp)
inline constexpr uint8_t ShortCircuitTest = End + 53;
// A compare (code a) whose result the ShortCircuitTest after it takes
inline constexpr uint8_t CompareTest = End + 54;
// A GlobalCall of the key array call whose loop walks a dictionary in
// place: dict_loops.hpp.
inline constexpr uint8_t ForDictCall = End + 55;
// A KernelCall whose site has a step (KernelSite::Step): tried first.
inline constexpr uint8_t KernelStepCall = End + 56;
// `d = replace(a, "x", "y")` of slot a, constants b and c, stored into
// slot d - 1: slot_builtins.hpp
inline constexpr uint8_t SlotReplace = End + 57;
// LoadConst a; LoadLocal b; Add; LoadConst c; Add of texts: the text
// between two constants made at once (text_between.cpp)
inline constexpr uint8_t TextBetween = End + 58;
// A LoadLocal of a slot past its chunk's count: left to the handler to
// refuse, so the loop's own LoadLocal needs no test.
inline constexpr uint8_t LoadLocalChecked = End + 59;
// The same for an IndexGetInPlace and a DefineLocal of such a slot.
inline constexpr uint8_t IndexGetInPlaceChecked = End + 60;
inline constexpr uint8_t DefineLocalChecked = End + 61;
// Any other GlobalCall of the loop's iterable call: an array on top is its
// own iterable, so the call is skipped (dict_loops.hpp).
inline constexpr uint8_t ForArrayCall = End + 62;
// Jump or JumpBack a onto a slot compare run (a loop's head): the compare
// runs at once, with no dispatch between; b when the jump goes back.
inline constexpr uint8_t JumpToCompare = End + 63;
// LocalsArithThen whose stored run's constant is an Int that cannot fail
// its step (no divisor 0 or -1), proved when marked.
inline constexpr uint8_t LocalsArithThenInt = End + 64;
// A Jump forward: nothing to test for cancelling.
inline constexpr uint8_t JumpAhead = End + 65;
// A GlobalIndexField whose field is tested at once against a slot or a
// constant (its load, then a StackCompareJump): `if g[i].f > x`.
inline constexpr uint8_t GlobalFieldCompareJump = End + 66;
// Two GlobalIndexFields of one element, then + - * / or %: `g[i].f + g[i].h`
// read from the element found once.
inline constexpr uint8_t GlobalFieldPairArith = End + 67;
// The same with a GlobalIndexFieldSet of that element after it:
// `g[i].f = g[i].f + g[i].h` written where the element lies.
inline constexpr uint8_t GlobalFieldUpdate = End + 68;
// A LocalConstCompareJump of `x == null` or `x != null`: decided by the
// slot's kind, a struct's by its type lacking the operator.
inline constexpr uint8_t LocalNullCompareJump = End + 69;
// A GlobalCall site that entered a function plainly: while the name
// holds a function of the same chunk, FunctionSite d - 1 enters it.
inline constexpr uint8_t HeldFunctionCall = End + 70;
// LoadLocal or LoadConst a; the same of b (constants by c); a GlobalCall of
// two arguments: the call's kernel step on the operands where they lie
// (kernel_runs.hpp).
inline constexpr uint8_t KernelArgsCall = End + 71;
// LoadLocal or LoadConst a (a constant when c); a KernelArgsCall; a
// GlobalCall of two arguments: `bit_and(x, bit_shl(1, i))`, both steps at
// once (kernel_runs.hpp).
inline constexpr uint8_t KernelNestedCall = End + 72;
// `let [a, b] = <top>` in slots, at its first Dup: unpack_runs.hpp.
inline constexpr uint8_t UnpackIntoSlots = End + 73;
// A GlobalIndexGet (a, b as there) whose element is the right operand of
// arith c after it, the left one on the stack; with d, the ArithStorePop
// there stores the result into slot d - 1.
inline constexpr uint8_t GlobalIndexArith = End + 74;
// LoadLocal a; Return: the slot's value moves into the caller's place.
inline constexpr uint8_t ReturnLocal = End + 75;
// LoadConst b; StoreLocal or DefineLocal a; Pop: the constant straight
// into its slot.
inline constexpr uint8_t ConstToSlot = End + 76;
// LoadLocal a (and b, c: d loads in all, 1 to 3); a GlobalCall or
// HeldFunctionCall of d arguments after them: a held site's function
// entered with its arguments copied from the slots (slot_arg_calls.cpp).
inline constexpr uint8_t SlotArgsCall = End + 77;
// The right side of `||` or `&&` tested whole: LoadConst of the join's
// Bool; LoadLocal a; LoadLocal or LoadConst b (condition_runs.hpp for c);
// the compare; the Or or And's ShortCircuitTest, d after, whose ways it
// takes on two Ints.
inline constexpr uint8_t SlotCompareJoin = End + 78;
// A LocalElementCompareJump whose true way is a LocalCopyPop and a
// JumpToCompare back onto the loop's head: on a true test the copy and the
// jump follow in the same step.
inline constexpr uint8_t ElementCompareCopy = End + 79;
// IndexGetInPlace a before a push run storing into slot d: the element
// pushed straight into the slot's array (slot_builtins.hpp).
inline constexpr uint8_t SlotPushElement = End + 80;
// Arithmetic of numbers whose operands are slots, constants, globals and
// to_float or to_int of those, done in one step: NumericRun a of the
// companion's `numeric_runs`; b when it stands for a builtin call, c when
// it pushes its result (numeric_runs.hpp).
inline constexpr uint8_t NumericRun = End + 81;
// `b = a + k` or `b = a - k` of slots by an Int constant (c the arith
// code): d holds the signed step, +k or -k (int_steps.hpp). IntStep is
// the counter's, a and b the same slot.
inline constexpr uint8_t IntStep = End + 82;
inline constexpr uint8_t IntStepInto = End + 83;
// LocalsArithThenInt whose stored run divides or takes the remainder by a
// power-of-two constant (`(lo + hi) / 2`): no divide.
inline constexpr uint8_t LocalsArithThenShift = End + 84;
inline constexpr size_t Count = LocalsArithThenShift + 1;
}  // namespace vm_kind

// How a handler leaves the loop: on to the next instruction, the run ended
// with `Vm::run_result`, or the run failed with `Vm::run_error`.
enum class Flow : uint8_t { Next, Done, Fail };

using VmResult = Result<Value, std::string>;

// Outcome of an operator-overload lookup.
struct Overload {
    enum class Kind : uint8_t { NotApplicable, Value, Error } kind = Kind::NotApplicable;
    Value value;
    std::string error;
};

// Names kept in place of those the first `frames` frames would show.
struct KeptCallNames {
    std::vector<const char*> names;
    size_t frames = 0;
};

// The parts of a VM's execution that a generator step exchanges and a
// suspension saves: the values, calls and slots of one run. They lie side
// by side, so a step exchanges them as one block.
struct ExecutionState {
    std::vector<Value> stack;
    std::vector<CallFrame> frames;
    // Flat local slots of all frames, and their first-store flags.
    LocalSlots local_slots;
    std::vector<UpvalueEntry> upvalues;
    std::vector<HandlerEntry> handlers;
    // The names of the active calls are read off the frames (see
    // `Vm::call_names`), so a call pushes none. Names kept in their place
    // stand for the first frames instead, while there are any: the deeper
    // stack a compiled caller's failure met, or the names a parked
    // execution leaves with the VM. Each points into an immutable chunk
    // (or a static label), which outlives the entry.
    std::unique_ptr<KeptCallNames> kept_names;
    // The names of the interpreter's frames an uncaught failure of a
    // module's function came through, which kept names point into (a list
    // that allocates nothing until used: every generator step moves it).
    std::forward_list<std::string> bridged_names;
    ChunkRuntime* chunk = nullptr;  // the chunk being executed
    size_t ip = 0;
    uint64_t call_depth = 0;
};

struct Vm : ExecutionState {
    Interpreter interp;  // natives and module loading run against it
    // Where the Yield ending a generator body's run puts its value: the
    // stepping caller's own place, so the value is moved once. The Yield
    // clears it, which tells the step that the body yielded.
    Value* yield_into = nullptr;
    // The generator whose body a `for` step of this run runs in the
    // caller's own dispatch loop (see generators.cpp), null while none:
    // its Yield, end or failure goes back to that loop's caller. Every
    // run sets the outer one aside.
    VmGeneratorState* inline_step = nullptr;
    // Set where such a body's failure hands its step back while the task
    // is cancelled: the caller goes on until its next check, as after a
    // nested step, instead of stopping at the loop's entry.
    bool past_cancel_check = false;
    SharedEnvironmentHandle globals;
    uint64_t next_context_id = 1;
    uint64_t generator_resume_depth = 0;
    bool jit_enabled = false;
    // Whether an Await may save the execution instead of waiting; only the
    // resumable entry and the scheduler round switch it on, so no other
    // caller of `execute` sees a suspension signal as its error.
    bool suspend_allowed = false;
    bool resume_in_place = false;
    bool in_generator = false;

    // The current frame's window (null without a frame); refreshed whenever
    // frames change or the arrays grow.
    Value* locals = nullptr;
    uint8_t* locals_init = nullptr;
    size_t locals_count = 0;  // slots in that window (0 without a frame)
    // Slots 0.. of the script's own names: the window while no call runs.
    // A saved or generator execution without frames holds no slots, so
    // the window it gets is empty.
    size_t top_locals = 0;

    // Where the current run stops: a Return that leaves the frame count at
    // `base_frames` ends a nested run; throws never unwind below
    // `base_handlers`.
    size_t base_frames = 0;
    size_t base_handlers = 0;
    bool nested_run = false;
    // The frame count a Return must leave above for the run to go on:
    // `base_frames`, and one more in a nested run or a generator's body,
    // whose last frame's return ends the run. Settled wherever one of the
    // three changes (a generator's step leaves it to its body's run, which
    // puts the caller's back), so a plain return makes one compare.
    size_t plain_floor = 0;
    void settle_plain_floor() noexcept { plain_floor = base_frames + ((nested_run || in_generator) ? 1 : 0); }

    Value run_result;
    std::string run_error;
    // Whether the last failure came from `abort_with`.
    bool run_aborted = false;
    // What the last nested run that failed had raised, and the call stack
    // then: a compiled caller throws that very error on, as if its call had
    // been the VM's own (see jit_call_callee_kind).
    Value nested_error;
    std::vector<const char*> nested_error_stack;
    // The names a failure of a module's function came through (as for
    // `bridged_names`) when a handler is about to catch it: the stack of
    // the error it becomes.
    std::optional<std::vector<std::string>> bridged_error_stack;
    // The base frame count of the nested run a compiled caller throws
    // such a failure on in, none can catch it there: that run's failure
    // keeps the deeper stack instead of its own.
    size_t nested_stack_kept = ~size_t{0};

    // Emptied name lists of returned frames, reused so calls do not allocate.
    std::vector<NamedList> spare_named;
    // A map, filter, find, any or all whose callback runs as frames of the
    // loop (callbacks.cpp), innermost last, VM-wide:
    // each ends before its frames do, so the walks nest as the frames do.
    struct CallbackWalk {
        uint8_t kind = 0;
        Value array;
        Value callback;
        size_t next = 0;  // the element the next call takes
        std::vector<Value> kept;
    };
    std::vector<CallbackWalk> walks;
    // Executions of finished generator bodies, emptied, whose buffers the
    // next generators reuse.
    std::vector<ExecutionState> spare_executions;
    // Last companions found, by chunk address, in front of `chunk_runtimes`.
    std::array<std::pair<const BytecodeChunk*, ChunkRuntime*>, 64> runtime_cache{};
    // An empty array only this VM holds, let go by an array pattern's run
    // (unpack_runs.hpp) and taken by the next counted array literal, so
    // `return [x, y]` into `let [a, b] = f()` allocates nothing; else Null.
    Value spare_list;
    // Read once per VM: tracing costs nothing when it is off.
    bool debug_vm = false;
    bool profile_hashmaps = false;
    // Unique in the process and never 0: a generator tells by it whether its
    // frames already point at this VM's chunk companions.
    const uint64_t serial = next_serial();
    // Operator methods ("Type.op_eq") looked up by struct type, found or
    // found missing, while the globals' structure epoch stays the same:
    // comparing a struct with null must not hash a name every time.
    struct OperatorMethodSlot {
        const char* method = nullptr;  // the static name operator_method_name answers
        std::string type;
        const Binding* binding = nullptr;
        uint64_t epoch = 0;
    };
    std::array<OperatorMethodSlot, 16> operator_methods{};
    // The struct type last found lacking op_eq ([0]) or op_ne ([1]), by its
    // number, and the structure epoch it holds for: `node != null` in a
    // loop then costs one compare of numbers instead of the slot's test.
    std::array<uint16_t, 2> plain_equality_type{};
    std::array<uint64_t, 2> plain_equality_epoch{};
    // The last `let [r, x] = pop(q); q = r` met, by its Call in the base
    // code, and what reading its shape found (see store_back.cpp).
    struct TakenPairSite {
        const ChunkRuntime* runtime = nullptr;
        const Instruction* call = nullptr;
        const Instruction* names = nullptr;  // the first Dup
        const Instruction* after = nullptr;  // past the store's Pop
        uint32_t first_slot = 0;             // r
    };
    TakenPairSite taken_pair_site;
    // Builtin function values resolved once (see `native_site`): the value
    // is held, so its address names it for as long as the entry lives.
    struct NativeSite {
        Value callee;
        NativeRoute route;
        // Whether a call goes straight to the routed entry: false for the
        // names the VM answers itself or takes from in place.
        bool routed = false;
        // Whether the Call handler may grow the collection in place, so
        // nothing may answer the call before that handler sees it.
        bool grows = false;
        // Whether it takes an element out (`pop`, ...), which the Call
        // handler may do in place likewise.
        bool takes = false;
        // Which of those it is, so the in-place paths never ask its name.
        Growing growing = Growing::None;
        Taking taking = Taking::None;
        // The counts the builtin's signature accepts, for the route's
        // handler by name (`route.direct`, found by an earlier call).
        uint16_t fewest_args = 0;
        uint16_t most_args = UINT16_MAX;
        // A builtin the loop answers itself (see `native_kernel`): its
        // arguments are read where they lie and its result written in
        // their place.
        NativeKernel kernel = nullptr;

        bool direct_takes(size_t argc) const noexcept {
            return route.direct && argc >= fewest_args && argc <= most_args;
        }
        // Whether a call may be answered before the Call instruction runs.
        bool answers_in_place(size_t argc) const noexcept { return !grows && (kernel || direct_takes(argc)); }
    };
    // Builtins lie at a fixed stride in a few runs of memory, so their
    // addresses are mixed before they pick an entry: the table is sized
    // for the several hundred builtins there are.
    std::array<NativeSite, 256> native_sites{};
    // Each entry's second way, for the one it held before its last miss:
    // two builtins that share an entry and are called in turn both stay
    // resolved where they are.
    std::array<NativeSite, 256> native_sites_before{};
    static size_t native_site_index(const Object* object) noexcept {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(object) * 0x9E3779B97F4A7C15ull) >> 56);
    }
    // The entry of a builtin function value, resolved on a miss.
    NativeSite& native_site(const Value& callee) {
        size_t at = native_site_index(callee.object());
        NativeSite& site = native_sites[at];
        if (site.callee.object() == callee.object() && site.callee.has_object()) return site;
        NativeSite& other = native_sites_before[at];
        if (other.callee.object() == callee.object() && other.callee.has_object()) return other;
        return native_site_miss(at, callee);
    }
    // A builtin in neither way: the first way's moves to the second.
    NativeSite& native_site_miss(size_t at, const Value& callee);
    NativeSite& resolve_native_site(NativeSite& site, const Value& callee);
    // While the embedded interpreter runs an iterator stage, a bytecode
    // callback that fails leaves its error pending there, as a function of
    // the interpreter's own would.
    bool callbacks_leave_pending = false;

    // Chunk companions by chunk, each holding its chunk alive.
    std::unordered_map<const BytecodeChunk*, std::unique_ptr<ChunkRuntime>> chunk_runtimes;
    std::unordered_map<int64_t, StrRef> int_key_strings;
    // The JIT tiers' compiler and tables, made on first need.
    std::unique_ptr<JitState> jit;
    // The context of the compiled code running innermost, if any: a call
    // back into bytecode refreshes its slot window.
    JitContext* jit_running = nullptr;
    // Calls of compiled callees running with no frame of their own whose
    // frames are not built yet (see frameless_callees.hpp): they count
    // toward the depth limit as frames do.
    size_t jit_frameless_pending = 0;
    // The innermost frameless call running (each kept by its own entry).
    JitFramelessCall* jit_frameless_top = nullptr;
    // Builds those frames, outermost first, as their calls would have
    // pushed them: before anything that pushes a frame above them or
    // leaves to the VM in them.
    void jit_build_frameless_frames();

    // A VM whose natives and nested VMs hold exactly the given grants.
    explicit Vm(CapabilityFlags capabilities);
    // The same over a prepared environment for the embedded interpreter: a
    // VM whose globals are installed next skips building the builtin scope.
    Vm(CapabilityFlags capabilities, Environment prepared);
    void reserve_working_space();
    Vm(const Vm&) = delete;
    Vm& operator=(const Vm&) = delete;
    ~Vm();

    // Runs a chunk to its end, a top-level return or an error.
    VmResult execute(ChunkRef chunk);
    // Runs the execution already installed (chunk, position, frames) as a
    // run of its own; a generator's resumption that is measured or
    // profiled enters here, skipping the result value `execute` builds.
    Flow run_installed();
    // The same for a generator body's step while nothing is measured or
    // profiled (inline, below).
    Flow run_body();
    // The end of a step whose body ran in its caller's loop (`inline_step`):
    // the body's run ended with `flow`; the caller's flow after it.
    Flow settle_inline_step(Flow flow);
    // What a run of its own sets aside: the frames and handlers below it,
    // its return floor and whether it is nested. Both run entries take it.
    struct OuterRun {
        size_t base_frames;
        size_t base_handlers;
        size_t plain_floor;
        bool nested_run;
    };
    OuterRun begin_own_run() noexcept;
    void end_own_run(const OuterRun& outer) noexcept;
    // Calls a callable value to completion (a nested run for bytecode).
    VmResult call_value(Value callee, std::vector<Value> args);
    // The same for a callee its caller holds for the whole call, with the
    // arguments copied from where they lie: a callback walk's per-element
    // call makes no vector and moves no callee.
    VmResult call_value_with(const Value& callee, std::span<const Value> args);
    // The plain call of a bytecode function held elsewhere, its `argc`
    // arguments just pushed, its arity and the depth already checked.
    VmResult call_pushed_plainly(const Value& callee, size_t argc);
    // The same from compiled code, the arguments its spilled words (see
    // jit/word_arguments.hpp), `runtime` the callee's companion. A callee
    // whose compiled code returns runs on the caller's context `ctx`,
    // which then holds its return, and the outcome is empty.
    std::optional<VmResult> call_words_plainly(JitContext& ctx, const Value& callee, ChunkRuntime* runtime,
                                               size_t argc, const int64_t* words, int64_t masks);
    // The same call of a unit run with no frame of its own (see
    // jit/frameless_callees.hpp), whose frame is built only when needed.
    std::optional<VmResult> call_frameless(JitContext& ctx, JitFunctionUnit& unit, size_t argc, const int64_t* words,
                                           int64_t masks);

    // The companion of a chunk, made on first use; the last ones found sit
    // in a small direct-mapped cache in front of the map.
    ChunkRuntime* runtime_for(const ChunkRef& chunk) {
        const auto& cached = runtime_cache[runtime_cache_slot(chunk.get())];
        return cached.first == chunk.get() ? cached.second : make_runtime_for(chunk);
    }
    ChunkRuntime* make_runtime_for(const ChunkRef& chunk);
    // Chunks sit at allocator-spaced addresses: a multiplicative hash
    // spreads them where their low bits would collide.
    static size_t runtime_cache_slot(const BytecodeChunk* chunk) noexcept {
        return (reinterpret_cast<uintptr_t>(chunk) * 0x9E3779B97F4A7C15ull) >> 58;
    }
    void install_chunk(ChunkRuntime* runtime) noexcept { chunk = runtime; }

    // ---- failures (errors.cpp) ---------------------------------------------
    // Fails the running instruction: an active handler of this run takes
    // the message as a thrown error (see `run_loop`), else the run ends.
    Flow end_with(std::string message) {
        run_error = std::move(message);
        run_aborted = false;
        return Flow::Fail;
    }
    // Ends the run even inside a `try`: the chunk itself is broken, the
    // task was cancelled or the execution is being suspended.
    Flow abort_with(std::string message) {
        run_error = std::move(message);
        run_aborted = true;
        return Flow::Fail;
    }
    // Throws the message as an Error value: Next when a handler took it.
    Flow throw_message(std::string message);
    // Throws a value: Next when a handler took it, else Fail with its message.
    Flow throw_value(Value value);
    // Checks nesting before a push; Next, or Fail with the nesting message.
    Flow push_with_depth_check(Value value, std::string_view context);

    // ---- calls (calls.cpp) -------------------------------------------------
    Result<std::vector<Value>, std::string> bind_call_arguments(const Value& callee, std::vector<Value> args);
    // Enters a bytecode function (pushes its frame) or, for a generator
    // function, pushes the generator; nothing on success.
    std::optional<std::string> call_bytecode_function(Value callee, std::vector<Value> call_args,
                                                      std::vector<Value> bound_args);
    // A NativeFunction value called with evaluated arguments.
    Value call_native_function(const Value& callee, std::vector<Value> args);
    // The builtin by name through the native entry; an Error value on failure.
    Value call_builtin(std::string_view name, std::vector<Value> args);
    // The same for a resolved name, its arguments given in place.
    Value call_routed_builtin(NativeRoute& route, std::span<const Value> args);
    VmResult call_interpreter_function(const Value& callee, std::vector<Value> args);
    void keep_bridged_call_names(const Value& callee);
    // Pops the current frame after a return and pushes the value.
    void pop_frame_and_push(Value returned);
    // The same without a value: its part of the stack goes with it.
    void pop_frame();
    // The same for a return whose value is the stack's top (not empty).
    void pop_frame_keeping_top();
    // The script's slots for a run from the top (vm.cpp).
    void open_top_locals(size_t count);
    void refresh_locals() noexcept {
        if (frames.empty()) {
            locals_count = std::min(top_locals, local_slots.size());
            locals = locals_count ? local_slots.values() : nullptr;
            locals_init = locals_count ? local_slots.flags() : nullptr;
            return;
        }
        const CallFrame& frame = frames.back();
        Value* values = local_slots.values();
        uint8_t* flags = local_slots.flags();
        // Kept scalar: a vector load of both arrays' bounds straight after
        // a push or a shrink wrote their ends stalls on store forwarding.
        asm("" : "+r"(values), "+r"(flags));
        locals = values + frame.locals_base;
        locals_init = flags + frame.locals_base;
        locals_count = frame.local_count;
    }

    // ---- generators (generators.cpp) ---------------------------------------
    // Resumes a generator by one step: Some(yielded value), or None once
    // its body has ended.
    VmResult generator_next(Value generator);

    // ---- callbacks (callbacks.cpp) -----------------------------------------
    // map, filter, reduce, find, any and all over an array with a bytecode
    // callback; nothing when the native registry should serve the call.
    std::optional<Value> serve_callback_native(std::string_view name, std::vector<Value>& args);

    // ---- streaming AI callbacks (ai_stream_chat.cpp) -----------------------
    // ai_stream_chat with a bytecode callback; nothing for any other call.
    std::optional<Value> serve_ai_stream_chat(std::vector<Value>& args);
    // One chunk to the callback: true goes on, false stops, or the failure.
    Result<bool, Value> call_stream_callback(const Value& callback, std::string_view text, const Value& payload);

    // ---- variables (variables.cpp) -----------------------------------------
    std::optional<Value> lookup_global(std::string_view name);
    // What LoadVar of the name would find: the frame's captures and named
    // values, the globals, the builtins.
    std::optional<Value> lookup_name(std::string_view name);
    // The builtin function value of a name of the current chunk, cached.
    Value native_value_for(uint32_t name_index);
    VmResult constant_to_value(const Constant& constant);

    // ---- arithmetic (arithmetic.cpp) ---------------------------------------
    Overload try_operator_overload(const Value& left, std::string_view op, const Value& right);

    // Shared decimal text of an integer key.
    StrRef int_key_string(int64_t key);

    // ---- imports (imports.cpp) ---------------------------------------------
    // Binds a name as Mutable in the current frame, else in the globals.
    void define_name(std::string name, Value value);
    VmResult import_all(std::vector<Value> args);
    VmResult import_symbol(std::vector<Value> args);
    // `__vm_import_all` / `__vm_import_symbol` as a native call: Null or an
    // Error value.
    Value run_import(std::string_view name, std::vector<Value> args);

    // ---- JIT tiers (jit_tiers.cpp, jit_calls.cpp) ------------------------
    JitState& jit_state();
    // Whether a compiler is at hand; a failed creation warns and switches
    // the JIT off for the rest of the run.
    bool ensure_jit();
    // Why some instruction of the chunk (or of its functions) cannot be
    // compiled, or nothing.
    std::optional<std::string> check_jit_support(const BytecodeChunk& chunk);
    // Nothing when the tier did not run; else how the run goes on.
    std::optional<Flow> jit_script_tier();
    // At the JumpBack at `at`: nothing when the JumpBack runs as usual,
    // else how the loop goes on (`ip` moved).
    std::optional<Flow> jit_loop_tier(size_t at);
    // Runs the compiled code of the frame just pushed, when it has any.
    // Inline, and only the JIT marks a tier Compiled: a callback pays one
    // compare, with the JIT on or off.
    Flow jit_run_pushed_frame() {
        if (chunk->jit_call_tier != JitCallTier::Compiled) [[likely]] return Flow::Next;
        return jit_run_compiled_frame();
    }
    Flow jit_run_compiled_frame();
    // The same for a unit a compiled caller entered: a return that ends
    // the compiled code pops the frame and leaves its value as the nested
    // run's result, with no Return run.
    Flow jit_run_handing_back(JitFunctionUnit& unit);
    // After a call back into bytecode: the running compiled code's window.
    // Inline: a callback pays one test when no compiled code runs.
    void jit_refresh_running_slots() noexcept {
        if (jit_running) jit_refresh_window();
    }
    void jit_refresh_window() noexcept;

    // ---- suspension (suspension.cpp) ---------------------------------------
    // Saved executions waiting for a scheduler round, by ascending id.
    std::map<uint64_t, std::unique_ptr<SuspendedTaskContext>> suspended_contexts;
    // The id the running execution saves itself under when it must wait:
    // the first one made since the resumable run began, or the one a round
    // is resuming.
    std::optional<uint64_t> pending_suspension;
    // One-shot, set by a task's entry: the next call of an async bytecode
    // function runs its body here instead of starting another task.
    bool run_next_async_call_in_place = false;

    // A copy of the running execution; the VM is unchanged.
    SuspendedTaskContext snapshot_context() const;
    // Installs a saved execution in place of the VM's own.
    void restore_context(SuspendedTaskContext context);
    // Saves the running execution under a new id (recorded as the pending
    // one when none is) and answers the id. The execution moves out: the
    // run that saved it is about to end.
    uint64_t suspend_current_context();
    // The same under a given id, replacing what it held.
    void park_context(uint64_t id);
    // Runs a chunk with suspension allowed: completed, suspended under an
    // id, or failed with a message.
    ResumableOutcome execute_resumable(ChunkRef chunk);
    // Resumes every saved context once, in ascending id order.
    Result<SchedulerRoundReport, std::string> run_scheduler_round();
    // Rounds until no context is left, within the timeout when given.
    Status<std::string> drive_scheduler(std::optional<std::chrono::nanoseconds> timeout);
    // The names of the active calls, outermost first.
    std::vector<const char*> call_names() const;
    std::vector<std::string> call_stack_texts() const {
        std::vector<const char*> names = call_names();
        return {names.begin(), names.end()};
    }
    // Puts `names` in place of the names the frames show now.
    void keep_call_names(std::vector<const char*> names) {
        kept_names = std::make_unique<KeptCallNames>(KeptCallNames{std::move(names), frames.size()});
    }
    // After a frame is popped: a kept name goes with a frame it stood for.
    void drop_kept_name() noexcept {
        if (kept_names && frames.size() < kept_names->frames) [[unlikely]] {
            if (!kept_names->names.empty()) kept_names->names.pop_back();
            kept_names->frames = frames.size();
        }
    }

    CallFrame* current_frame() noexcept { return frames.empty() ? nullptr : &frames.back(); }
    // Whether slot instructions have a window: a call's, or the script's own.
    bool has_slot_window() const noexcept { return !frames.empty() || locals_count != 0; }

    // Pops one by one: the few entries a call or a walk drops cost less so
    // than the general erase.
    void shrink_stack(size_t size) noexcept {
        while (stack.size() > size) stack.pop_back();
    }

    // Whether the failing run's error passes every handler of this run.
    bool failure_unhandled() const noexcept;
    // Unwinds the innermost operator method frame of this run, its failure
    // now the operator's own; false when the run has none.
    bool leave_operator_frame();

private:
    static uint64_t next_serial() noexcept;
    Flow execute_with_jit();
    Flow run_loop();
    Flow dispatch();
    // The nested run of a bytecode frame just pushed, ending when it
    // returns to `frames_before`; a failure unwinds back to the mark.
    struct NestedMark {
        size_t frames, stack, handlers, ip;
        ChunkRuntime* chunk;
    };
    NestedMark nested_mark() const noexcept { return {frames.size(), stack.size(), handlers.size(), ip, chunk}; }
    // `unit`: compiled code to run on the pushed frame first, its word
    // handed back without a Return.
    VmResult run_nested(const NestedMark& mark, JitFunctionUnit* unit = nullptr);
    // The run's bases a nested run replaces, put back when it ends.
    struct NestedBases {
        size_t frames, handlers;
        bool nested;
    };
    NestedBases open_nested(const NestedMark& mark) noexcept {
        NestedBases outer{base_frames, base_handlers, nested_run};
        base_frames = mark.frames;
        base_handlers = mark.handlers;
        nested_run = true;
        settle_plain_floor();
        return outer;
    }
    void restore_bases(const NestedBases& outer) noexcept {
        base_frames = outer.frames;
        base_handlers = outer.handlers;
        nested_run = outer.nested;
        settle_plain_floor();
    }
    // A nested run's end: the bases put back, and a failure unwound to the
    // mark, so the caller's state is as before the call.
    VmResult close_nested(const NestedMark& mark, const NestedBases& outer, Flow flow);
    // The same, inline in run_nested (defined and used in calls.cpp only).
    VmResult finish_nested(const NestedMark& mark, const NestedBases& outer, Flow flow);
    // What a compiled callee's exit leaves to the nested run of a compiled
    // caller's call (see call_words_plainly); `learned` and `missed` are the
    // callee's own, settled as its context's would be.
    VmResult jit_call_exited(const NestedMark& mark, const NestedBases& outer, JitFunctionUnit& unit,
                             JitContext& ctx, int64_t status, bool learned, bool missed);
};

// The instructions of a run to its end. A failure while a handler of this
// run is active is thrown to that handler and the instructions go on at
// its except block; the dispatch itself never looks for handlers, so the
// success path pays nothing for them. A cancelled task is never caught,
// also when the cancellation surfaced in a nested run as a plain failure.
// Inline: every run entry, a generator's step among them, goes through it.
// A failure no handler in reach takes first leaves the operator methods
// it ran in, each surfacing at its operator as a plain failure.
// A body stepped in this run's loop that ends or fails unhandled hands
// its step back to the loop's caller, which then goes on or fails in turn.
[[gnu::always_inline]] inline Flow Vm::run_loop() {
    VmGeneratorState* outer_step = inline_step;
    inline_step = nullptr;
    Flow flow = dispatch();
    for (;;) {
        if (flow == Flow::Fail) {
            while (failure_unhandled() && leave_operator_frame()) {
            }
            if (!failure_unhandled()) {
                if (throw_message(std::move(run_error)) == Flow::Next) {
                    flow = dispatch();
                    continue;
                }
                flow = Flow::Fail;
            }
        }
        if (!inline_step) break;
        flow = settle_inline_step(flow);
        if (flow == Flow::Next) {
            flow = dispatch();
            past_cancel_check = false;
        }
    }
    inline_step = outer_step;
    return flow;
}

// A generator step's run of its body, installed with its frame: that of
// `run_installed` without the measurements and profile the caller has
// found off, nor a script tier, which only a run from the top asks.
inline Vm::OuterRun Vm::begin_own_run() noexcept {
    OuterRun outer{base_frames, base_handlers, plain_floor, nested_run};
    base_frames = 0;
    base_handlers = 0;
    nested_run = false;
    settle_plain_floor();
    return outer;
}

inline void Vm::end_own_run(const OuterRun& outer) noexcept {
    base_frames = outer.base_frames;
    base_handlers = outer.base_handlers;
    plain_floor = outer.plain_floor;
    nested_run = outer.nested_run;
}

[[gnu::always_inline]] inline Flow Vm::run_body() {
    OuterRun outer = begin_own_run();
    Flow flow = run_loop();
    end_own_run(outer);
    return flow;
}

inline bool Vm::failure_unhandled() const noexcept {
    return run_aborted || handlers.size() <= base_handlers ||
           (interp.cancel_flag && interp.cancel_flag->load(std::memory_order_relaxed));
}

// What `reduce` applies instead of calling a callback that only combines
// its two parameters; `swapped` when it computes second <op> first.
struct ReduceOperator {
    Opcode opcode = Opcode::Add;
    bool swapped = false;
};
std::optional<ReduceOperator> match_reduce_operator(const Value& callback);

// The native names that the VM answers with its own imports.
bool is_vm_import_name(std::string_view name) noexcept;

// Whether DEBUG_VM tracing is on (read at every traced step).
bool vm_debug_enabled();

}  // namespace zorv
