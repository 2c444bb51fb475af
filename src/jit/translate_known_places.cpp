// Known places of global names (see known_places.hpp): what holds on
// every path to the code being emitted, carried over slow paths by one
// helper call each and into blocks as what all their jumps know.
#include <algorithm>
#include <iterator>

#include "jit/blocks.hpp"
#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;

namespace {

using PlaceSet = std::set<PlaceKey>;

int64_t mask_of(const KnownPlaces& known, const PlaceSet& keys) {
    uint64_t mask = 0;
    for (const PlaceKey& key : keys) mask |= uint64_t{1} << known.bit.at(key);
    return static_cast<int64_t>(mask);
}

// The places of `keys` found again into their kept words; a jump to
// `failed` where the VM's cache no longer answers one of them.
void find_again(TranslationState& s, const PlaceSet& keys, asmjit::Label failed) {
    auto& cc = s.cc;
    const KnownPlaces& known = s.known_places;
    x86::Gp words = cc.newIntPtr("places");
    x86::Gp found = cc.newInt64("found");
    cc.lea(words, known.words);
    call_helper(s, reinterpret_cast<const void*>(&jit_global_places_again),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(known.list)), words, asmjit::imm(mask_of(known, keys))},
                &found);
    cc.test(found, found);
    cc.jz(failed);
}

bool includes(const PlaceSet& have, const PlaceSet& need) {
    return std::includes(have.begin(), have.end(), need.begin(), need.end());
}

PlaceSet intersection(const PlaceSet& a, const PlaceSet& b) {
    PlaceSet out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

// The last instruction that jumps back to `pc` (none: `pc` itself).
size_t last_jump_back(const TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    size_t last = pc;
    for (size_t j = pc; j < s.end && j < code.size(); ++j)
        if (is_jump(code[j].op) && code[j].target() == pc) last = j;
    return last;
}

// The head of the outermost loop around the loop headed at `pc`.
size_t outermost_head(const TranslationState& s, size_t pc) {
    for (size_t head = s.start; head < pc; ++head)
        if (last_jump_back(s, head) >= pc) return head;
    return pc;
}

// The keys of the places instructions [from, to] take: a loop's back
// edges find again only what the code from its outermost loop on uses.
PlaceSet used_between(const TranslationState& s, size_t from, size_t to) {
    PlaceSet used;
    const auto& code = s.chunk.instructions;
    for (size_t j = from; j <= to && j < code.size(); ++j) {
        const Instruction& ins = code[j];
        bool load = ins.op == Opcode::LoadVar || ins.op == Opcode::LoadGlobal;
        bool store = ins.op == Opcode::StoreVar || ins.op == Opcode::StoreGlobal;
        if (!load && !store) continue;
        for (bool writes : {false, true})
            if (s.known_places.bit.count({ins.a, writes})) used.insert({ins.a, writes});
    }
    return used;
}

}  // namespace

std::set<PlaceKey> jit_places_before_call(const TranslationState& s) { return s.known_places.here; }

void jit_places_after_call(TranslationState& s, const std::set<PlaceKey>& kept, size_t next_pc) {
    s.known_places.here.clear();
    if (kept.empty() || s.exit_before || frameless(s.mode)) return;
    find_again(s, kept, side_exit(s, next_pc));
    s.known_places.here = kept;
}

bool jit_places_fit_block(const TranslationState& s, size_t target) {
    auto assumed = s.known_places.assumed.find(target);
    return assumed == s.known_places.assumed.end() || includes(s.known_places.here, assumed->second);
}

void jit_places_into_block(TranslationState& s, size_t target) {
    KnownPlaces& known = s.known_places;
    if (auto assumed = known.assumed.find(target); assumed != known.assumed.end()) {
        // Bound already (a loop's head): the jump finds again what it lacks
        // or lets the VM go on from there.
        if (includes(known.here, assumed->second)) return;
        PlaceSet need = assumed->second;
        find_again(s, need, side_exit(s, target));
        known.here.insert(need.begin(), need.end());
        return;
    }
    // Into a loop's head from before it: the places the loop takes are
    // found once here, so its trips check none (the VM runs the loop where
    // the cache does not answer one).
    if (size_t last = last_jump_back(s, target); last != target && !s.exit_before) {
        PlaceSet need;
        for (const PlaceKey& key : used_between(s, target, last))
            if (!known.here.count(key)) need.insert(key);
        if (!need.empty()) {
            find_again(s, need, side_exit(s, target));
            known.here.insert(need.begin(), need.end());
        }
    }
    auto [into, fresh] = known.into.try_emplace(target, known.here);
    if (!fresh) into->second = intersection(into->second, known.here);
}

void jit_places_at_block(TranslationState& s, size_t pc) {
    KnownPlaces& known = s.known_places;
    PlaceSet here;
    if (auto into = known.into.find(pc); into != known.into.end()) {
        here = std::move(into->second);
        known.into.erase(into);
    }
    if (last_jump_back(s, pc) != pc) here = intersection(here, used_between(s, outermost_head(s, pc), s.end));
    known.here = here;
    known.assumed[pc] = std::move(here);
}

}  // namespace zorv
