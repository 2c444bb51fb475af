#pragma once
// The kept places of global names a translation knows to hold on every
// path to the code it emits (translate_known_places.cpp): a site of such
// a name takes the kept word with no check. Only a helper call may change
// where a global lies; the slow paths that make one find the known places
// again with one call, so their fast paths keep them.
#include <asmjit/x86.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zorv {

// A name operand and whether its place is the binding's, for writing.
using PlaceKey = std::pair<uint32_t, bool>;

// What the helper that finds a unit's places again reads, in place for
// the code: per kept place, the question the VM's cache answers.
struct JitPlaceList {
    struct Ask {
        const std::string* name = nullptr;
        int64_t index = 0;
        int64_t global_only = 0;
        bool writes = false;
    };
    std::vector<Ask> asks;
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
