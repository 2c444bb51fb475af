#pragma once
// The kept places of global names a translation knows to hold on every
// path to the code it emits (translate_known_places.cpp): a site of such
// a name takes the kept word with no check. Only a helper call may change
// where a global lies; the slow paths that make one find the known places
// again with one call, so their fast paths keep them.
#include <asmjit/x86.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zorv {

// A name operand and whether its place is the binding's, for writing.
using PlaceKey = std::pair<uint32_t, bool>;

// The words at the head of a unit's place block (the kept places' own
// words follow): the generation sites may take kept places of (unchecked
// after a helper call, until the globals' token is asked again), the
// current generation, the token the places stand for (0: none), and the
// entry's token (0 once a later one differed). A kept place's generation
// is 0 until it is found.
enum JitPlaceWord : int32_t { kPlaceValid, kPlaceGeneration, kPlaceToken, kPlaceEntryToken, kPlaceHeader };
constexpr int64_t kPlacesUnchecked = -1;

// The question the VM's cache answers for a name operand: its place for
// reading, or its binding's for writing.
struct JitPlaceAsk {
    const std::string* name = nullptr;
    int64_t index = 0;
    int64_t global_only = 0;
    bool writes = false;
};

// A kept place's words in the unit's place block, and the memo later
// entries of a straight-line function take it from (none elsewhere).
struct JitKeptPlace {
    int32_t place = 0;
    int32_t generation = 0;
    std::array<int64_t, 2>* memo = nullptr;
};

// A site that keeps a place (a read of a name the unit also writes keeps
// the binding's).
struct JitPlaceSite {
    JitPlaceAsk ask;
    JitKeptPlace kept;
};

// What the helpers that find a unit's places read, in place for the code:
// per known place, its question (for finding them again after a slow
// path); the kept places, in their keys' order; the sites that keep one.
struct JitPlaceList {
    using Ask = JitPlaceAsk;
    std::vector<Ask> asks;
    std::vector<JitKeptPlace> kept;
    std::deque<JitPlaceSite> sites;
};

// What holds at one point of the code: the places known, and the arrays
// whose items and count words are kept up to date (a count of 0 where the
// place holds no array, or a shared one for a write), each a subset of
// the places.
struct KnownSet {
    std::set<PlaceKey> places;
    std::set<PlaceKey> arrays;
};

struct KnownPlaces {
    KnownSet here;
    // Per block not bound yet: what every jump into it so far knew.
    std::map<size_t, KnownSet> into;
    // Per block bound: what its code took as known, which every later
    // jump into it must know too.
    std::map<size_t, KnownSet> assumed;
    // The unit's kept places, word i of `words` for bit i of a mask (a
    // read of a name the unit also writes has a word of its own), then
    // each one's items and count words.
    std::map<PlaceKey, int> bit;
    std::map<PlaceKey, asmjit::x86::Mem> word;
    const JitPlaceList* list = nullptr;
    asmjit::x86::Mem words;
    // Which key a place register was found under.
    std::map<uint32_t, PlaceKey> key_of_place;
    // Per loop head of the unit, the last instruction that jumps back to
    // it (found once, on first need).
    std::map<size_t, size_t> loop_ends;
    bool loops_found = false;
};

}  // namespace zorv
