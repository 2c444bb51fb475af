#pragma once
// The words of an array in a frame slot that in-place index reads and
// writes share (known_arrays.cpp): an access measures the array into the
// slot's own registers once, and the accesses after it test only their
// key against the kept count while the words provably hold: along code
// that only computes words, across blocks every path into which brings
// them, and round a loop whose body cannot move them (its entry and its
// back jumps measure them where they do not hold, and so does the code
// after a call in it). A slot that held no array keeps a count of 0, so
// every access takes its helper, as before.
#include <asmjit/x86.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace zorv {

struct TranslationState;

// A slot's array, its items and its element count, in the registers the
// unit gives the slot (0, 0, 0 where it held something else); the array
// only for a slot the region writes in place.
struct KnownArray {
    uint32_t slot = 0;
    asmjit::x86::Gp array;
    asmjit::x86::Gp items;
    asmjit::x86::Gp count;
};

// A slot whose words hold here: found before instruction `from` with
// `helper_calls` calls made, and kept by the instructions since.
struct HeldArray {
    uint32_t slot = 0;
    size_t from = 0;
    uint64_t helper_calls = 0;
};

// A loop's last jump back to its head, and the slots kept round it.
struct RoundSlots {
    size_t back = 0;
    std::vector<uint32_t> slots;
};

struct KnownArrays {
    std::map<uint32_t, KnownArray> words;
    std::vector<HeldArray> held;
    // The in-place accesses whose code kept or used the words (the other
    // accesses' code may have moved anything).
    std::vector<size_t> kept_at;
    // Per block reached forward: the slots every jump into it so far
    // brought (a block none reached yet has no entry).
    std::map<size_t, std::vector<uint32_t>> brought;
    // Per loop head: the slots whose words its body keeps, held at the
    // head on every entry; the heads no jump comes back to.
    std::map<size_t, RoundSlots> round;
    std::set<size_t> not_round;
    // The last jump back to each loop head, once found.
    std::map<size_t, size_t> back_jumps;
    bool heads_found = false;
    // Whether the region has an access that may keep words (-1: not asked).
    int8_t keeps_any = -1;
    // Set while an index helper is called, which leaves the words as they were.
    bool quiet = false;
};

// The slot's words for the access at `pc` when they hold (null: not).
const KnownArray* jit_known_array(TranslationState& s, uint32_t slot, size_t pc);
// Whether the access at `pc` should find the words for later accesses: a
// later one of the same slot follows in the same stretch, or a loop
// round it keeps them.
bool jit_array_worth_keeping(TranslationState& s, uint32_t slot, size_t pc);
// The slot's registers, held from `pc` on (the caller measures them).
const KnownArray& jit_keep_array(TranslationState& s, uint32_t slot, size_t pc);
// The words a jump from `pc` into `target` must find there first, or
// none: whether the jump may go with no code of its own.
bool jit_arrays_fit_block(TranslationState& s, size_t pc, size_t target);
// On the jump from `pc` into `target` (after its moves, before the jump):
// the words the target takes measured where they do not hold, and what
// the jump brings remembered.
void jit_arrays_into_block(TranslationState& s, size_t pc, size_t target);
// At the start of the block at `pc`: the words every path brings.
void jit_arrays_at_block(TranslationState& s, size_t pc);
// After a helper call's code: the words a loop round the call keeps,
// held until the call, measured again where no other call comes before
// the back jump (what the call ran may have moved anything; the frame's
// window is the VM's again), so they hold after it; not after a call
// into a leaf's code, which every run of its Call makes.
void jit_arrays_after_call(TranslationState& s, const void* address);
// Measures the slot's array into its words, and whether a slot's array
// words are kept at all: in-place arrays in line, the slot seen or stored
// as an array (translate_index.cpp).
void jit_find_array_words(TranslationState& s, const KnownArray& known);
bool jit_array_slot_kept(const TranslationState& s, uint32_t slot);

}  // namespace zorv
