#pragma once
// What compiled code and the runtime helpers agree on: the one record a
// compiled entry receives, the status codes, the word forms of values and
// the tagged dictionary pointers. Compiled code reads the word fields by
// offset, so their order is fixed; every pointer may be null and every
// helper tests the ones it uses.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "interpreter/value.hpp"

namespace zorv {

struct Vm;
class NamedList;
struct SharedEnvironment;

// A compiled unit's names by hash (see name_hash.hpp).
using JitNameTable = std::unordered_map<uint64_t, std::string>;

inline constexpr size_t kJitParkedWords = 96;
// The Values compiled code holds past one helper call (JitState::temps):
// structs operator leaves return, builtin results struct literals take.
inline constexpr size_t kJitTemps = 4;

struct JitContext {
    std::vector<Value>* value_stack = nullptr;
    // Bindings by name searched first and written by the variable stores:
    // a function entry's own, or a frame's named values. Null at top level,
    // where stores go to the globals.
    NamedList* local_vars = nullptr;
    // The shared globals: read and written under their lock, one access at
    // a time, so a call back into bytecode never waits on this thread.
    SharedEnvironment* globals = nullptr;
    const JitNameTable* var_names = nullptr;
    // The current frame's slot window.
    Value* local_slots = nullptr;
    size_t local_slot_count = 0;
    std::vector<Value>* objects = nullptr;
    Vm* vm = nullptr;
    int64_t return_int = 0;
    bool has_return = false;
    int64_t args[4] = {0, 0, 0, 0};
    int64_t arg_count = 0;
    // Side exit: a helper that cannot give its answer as a word sets the
    // code (and, for a failure of the program, the message the virtual
    // machine would give); compiled code tests it after such helpers and
    // returns the code as its status.
    int64_t exit_code = 0;
    std::string exit_message;
    // Where the virtual machine goes on after a status other than kJitDone
    // (and, for a loop region, after kJitDone too): the instruction index
    // in the running chunk. Compiled code has by then written its variables
    // back and pushed its operand stack onto `value_stack`.
    int64_t exit_pc = 0;
    // kJitRaise: the error a call inside compiled code ended with, thrown
    // by the virtual machine at `exit_pc`.
    Value pending_error;
    // kWordInt, kWordBool or kWordFloat: how `return_int` is to be read.
    int64_t return_kind = 0;
    // Calls the direct-argument entry may still nest before the virtual
    // machine's depth limit.
    int64_t depth_budget = 0;
    // Loop regions: the backward jumps taken before the code returned, so
    // the tier can tell a loop that runs long from one entered for a few
    // rounds at a time.
    int64_t loop_trips = 0;
    // Calls the code made of functions left to run as bytecode for good
    // (jit_left_for_good): each costs more than the VM's own call.
    int64_t bytecode_calls = 0;
    // An exit parks the words it hands over here before its first helper
    // call, so nothing stays live across those calls and the code that
    // branches to the exit need not spill for it. Never read before an
    // exit wrote it, so a context (one per compiled call) leaves it unset.
    int64_t parked[kJitParkedWords];
    // A site met a kind other than the one its code was compiled for and
    // recorded it: the tier compiles the unit again.
    bool kinds_learned = false;
    // An inline read or write missed where its helper would have gone on
    // (a negative key, a place moved): the tier compiles the loop again
    // with the helpers' calls.
    bool missed_in_place = false;
    // The Value (a frame slot, an array's element) a caller stores the
    // struct a leaf returns in, set around that call (null otherwise) with
    // the leaf it is meant for: the leaf may refill that Value's own record
    // in place, and then says so by its result (see struct_refills.hpp).
    Value* struct_into = nullptr;
    const void* struct_into_leaf = nullptr;
};

// The two kinds of value compiled code holds in a word.
enum JitWordKind : int64_t { kWordInt = 0, kWordBool = 1 };
// What else an operand-stack entry of compiled code can stand for: a Null
// (as IndexSetInPlace leaves), or a callee held for the call that follows.
inline constexpr int64_t kWordNull = 2;
inline constexpr int64_t kWordCallee = 3;
// A Float, its IEEE bits in the word.
inline constexpr int64_t kWordFloat = 4;
// A slot that holds an object (an array, a struct, a text...) when the
// unit is compiled: it stays in its frame slot, read there by the helpers.
inline constexpr int64_t kWordSlot = 5;
// The address of a global's Value, borrowed for an element access.
inline constexpr int64_t kWordPlace = 6;
// A return's Value that no word holds (a struct the unit built), kept in
// the VM's JIT state (`JitState::returned`) and moved out when read.
inline constexpr int64_t kWordValue = 7;
// A site that met more than one kind: compiled for Ints, it exits on the rest.
inline constexpr int64_t kSiteMixed = -1;
// The word kind (kWordInt, kWordBool or kWordFloat) of each local slot a
// compiled unit holds as other than an Int.
using JitSlotKinds = std::map<size_t, int64_t>;
// The values some slots hold while a unit is compiled, read (never kept)
// to guess the kinds of the element and field reads through them.
using JitSlotSamples = std::map<size_t, const Value*>;

// Status codes of `jit_call_function`, `jit_push_int`, `jit_set_return_int`
// and of compiled entries.
enum JitStatus : int64_t {
    kJitDone = 0,
    kJitNullContext = 1,
    kJitNullStack = 2,
    kJitNoCallee = 3,
    kJitTooFewArguments = 4,
    kJitNullVm = 5,
    kJitCallFailed = 6,
    // Side exits (JitContext::exit_code).
    kJitExitError = 7,    // the run fails with exit_message, as the VM would
    kJitExitNotWord = 8,  // the value is not an Int: the code cannot go on with a word
    // Entry results the tiers act on (see JitContext::exit_pc).
    kJitResume = 9,  // a check failed: the VM runs on from exit_pc
    kJitRaise = 10,  // a call failed: the VM throws pending_error at exit_pc
};

// Sets the side exit unless one is already pending (the first one wins).
void jit_side_exit(JitContext* ctx, int64_t code, std::string message = {});

// Tags of dictionary storage pointers (low three bits). The untagged
// address is the storage container itself: the IntDict's map, or the dense
// kinds' vector, whose three words are the element buffer, its end and the
// end of its capacity (elements are 8 bytes for the two integer kinds'
// storage words, 16 for a DenseIntDictInt slot).
enum JitDictTag : uint64_t {
    kTagIntDict = 0,
    kTagDenseIntDict = 1,
    kTagDenseIntDictIntFull = 2,
    kTagDenseIntDictInt = 4,
};
inline constexpr uint64_t kJitTagMask = 7;

// The shared decimal text of an integer key: the VM's interned one when
// there is a VM, else a new text.
StrRef jit_key_to_shared_str(Vm* vm, int64_t key);

}  // namespace zorv
