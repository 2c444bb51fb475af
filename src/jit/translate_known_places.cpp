// Known places of global names (see known_places.hpp): what holds on
// every path to the code being emitted, carried over slow paths by one
// helper call each and into blocks as what all their jumps know.
#include <algorithm>
#include <iterator>

#include "jit/blocks.hpp"
#include "jit/helpers.hpp"
#include "jit/translation.hpp"
#include "interpreter/value.hpp"

namespace zorv {

namespace x86 = asmjit::x86;

namespace {

using PlaceSet = std::set<PlaceKey>;

int64_t mask_of(const KnownPlaces& known, const PlaceSet& keys) {
    uint64_t mask = 0;
    for (const PlaceKey& key : keys) mask |= uint64_t{1} << known.bit.at(key);
    return static_cast<int64_t>(mask);
}

// The places and arrays of `need` found again into their kept words; a
// jump to `failed` where the VM's cache no longer answers a place.
void find_again(TranslationState& s, const KnownSet& need, asmjit::Label failed) {
    auto& cc = s.cc;
    const KnownPlaces& known = s.known_places;
    x86::Gp words = cc.newIntPtr("places");
    x86::Gp found = cc.newInt64("found");
    cc.lea(words, known.words);
    call_helper(s, reinterpret_cast<const void*>(&jit_global_places_again),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(known.list)), words,
                 asmjit::imm(mask_of(known, need.places)), asmjit::imm(mask_of(known, need.arrays))},
                &found);
    cc.test(found, found);
    cc.jz(failed);
}

bool includes(const PlaceSet& have, const PlaceSet& need) {
    return std::includes(have.begin(), have.end(), need.begin(), need.end());
}

bool includes(const KnownSet& have, const KnownSet& need) {
    return includes(have.places, need.places) && includes(have.arrays, need.arrays);
}

PlaceSet intersection(const PlaceSet& a, const PlaceSet& b) {
    PlaceSet out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

KnownSet intersection(const KnownSet& a, const KnownSet& b) {
    return {intersection(a.places, b.places), intersection(a.arrays, b.arrays)};
}

PlaceSet difference(const PlaceSet& a, const PlaceSet& b) {
    PlaceSet out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

void add(KnownSet& to, const KnownSet& more) {
    to.places.insert(more.places.begin(), more.places.end());
    to.arrays.insert(more.arrays.begin(), more.arrays.end());
}

const std::map<size_t, size_t>& loop_ends(TranslationState& s) {
    KnownPlaces& known = s.known_places;
    if (known.loops_found) return known.loop_ends;
    known.loops_found = true;
    const auto& code = s.chunk.instructions;
    for (size_t j = s.start; j < s.end && j < code.size(); ++j)
        if (is_jump(code[j].op) && code[j].target() <= j && code[j].target() >= s.start) {
            size_t& last = known.loop_ends[code[j].target()];
            last = std::max(last, j);
        }
    return known.loop_ends;
}

// The last instruction that jumps back to `pc` (none: `pc` itself).
size_t last_jump_back(TranslationState& s, size_t pc) {
    const auto& ends = loop_ends(s);
    auto end = ends.find(pc);
    return end == ends.end() ? pc : end->second;
}

// The head of the outermost loop around the loop headed at `pc`.
size_t outermost_head(TranslationState& s, size_t pc) {
    for (const auto& [head, last] : loop_ends(s))
        if (head < pc && last >= pc) return head;
    return pc;
}

// Whether the name load at `j` is the container of an element its code
// reads or writes in place.
bool indexes(const BytecodeChunk& chunk, size_t j) {
    return jit_name_element_at(chunk, j) || jit_name_element_write_at(chunk, j) || jit_global_place_load_at(chunk, j);
}

// Whether a later element site of name operand `name` in the current
// block may take the array words this one measures: else they are not
// worth keeping.
bool indexed_later(const TranslationState& s, uint32_t name) {
    const auto& code = s.chunk.instructions;
    for (size_t j = s.current_pc + 1; j < s.end && j < code.size() && !s.blocks.count(j); ++j) {
        bool load = code[j].op == Opcode::LoadVar || code[j].op == Opcode::LoadGlobal;
        if (load && code[j].a == name && indexes(s.chunk, j)) return true;
    }
    return false;
}

// Whether the instruction at `j` runs with no helper call on its way
// through: word code, a name's word or element, a builtin computed in
// place.
bool calls_nothing(const BytecodeChunk& chunk, size_t j) {
    const Instruction& ins = chunk.instructions[j];
    switch (ins.op) {
        case Opcode::LoadVar: case Opcode::LoadGlobal: case Opcode::StoreVar: case Opcode::StoreGlobal:
        case Opcode::IndexGet: case Opcode::IndexSet: case Opcode::JumpBack:
            return true;
        case Opcode::Call: {
            const Instruction& callee = chunk.instructions[j - 1];
            bool named = (callee.op == Opcode::LoadVar || callee.op == Opcode::LoadGlobal) && callee.a < chunk.names.size();
            return named && jit_inlines_call(chunk, j) && inline_builtin_name(chunk.names[callee.a]->text);
        }
        default:
            return jit_word_instruction(chunk, ins);
    }
}

// Whether instructions [from, to] may call out of compiled code: a loop
// that does finds its places anew after each such call, site by site,
// and keeps none at its head.
bool calls_out(const TranslationState& s, size_t from, size_t to) {
    for (size_t j = from; j <= to && j < s.chunk.instructions.size(); ++j)
        if (!calls_nothing(s.chunk, j)) return true;
    return false;
}

// The keys of the places instructions [from, to] take, and of the arrays
// they index in place: a loop's back edges find again only what the code
// from its outermost loop on uses.
KnownSet used_between(const TranslationState& s, size_t from, size_t to) {
    KnownSet used;
    const auto& code = s.chunk.instructions;
    for (size_t j = from; j <= to && j < code.size(); ++j) {
        const Instruction& ins = code[j];
        bool load = ins.op == Opcode::LoadVar || ins.op == Opcode::LoadGlobal;
        bool store = ins.op == Opcode::StoreVar || ins.op == Opcode::StoreGlobal;
        if (!load && !store) continue;
        bool indexed = load && indexes(s.chunk, j);
        for (bool writes : {false, true}) {
            if (!s.known_places.bit.count({ins.a, writes})) continue;
            used.places.insert({ins.a, writes});
            if (indexed) used.arrays.insert({ins.a, writes});
        }
    }
    return used;
}

// The words of a kept array: its items and its count.
asmjit::x86::Mem array_word(const KnownPlaces& known, const PlaceKey& key, int which) {
    asmjit::x86::Mem word = known.words.cloneAdjusted(8 * (known.bit.size() + 2 * known.bit.at(key) + which));
    word.setSize(8);
    return word;
}

}  // namespace

KnownSet jit_places_before_call(const TranslationState& s) { return s.known_places.here; }

namespace {

// What code from `pc` on takes of the known places before it may call out
// again (past which they are found again or not known): the places and
// arrays its sites use, and what the bound blocks it jumps to assume.
KnownSet used_before_call(TranslationState& s, const KnownSet& kept, size_t pc) {
    const auto& code = s.chunk.instructions;
    size_t last = pc;
    while (last < s.end && last < code.size() && calls_nothing(s.chunk, last)) ++last;
    KnownSet used = last > pc ? used_between(s, pc, last - 1) : KnownSet{};
    for (size_t j = pc; j < last; ++j)
        if (is_jump(code[j].op))
            if (auto assumed = s.known_places.assumed.find(code[j].target()); assumed != s.known_places.assumed.end())
                add(used, assumed->second);
    // The instruction that calls out may take a place first (a store's write-back).
    if (last < s.end && last < code.size()) add(used, used_between(s, last, last));
    return intersection(kept, used);
}

}  // namespace

void jit_places_after_call(TranslationState& s, const KnownSet& kept, size_t next_pc) {
    s.known_places.here = {};
    if (kept.places.empty() || s.exit_before || frameless(s.mode)) return;
    KnownSet need = used_before_call(s, kept, next_pc);
    if (need.places.empty()) return;
    find_again(s, need, side_exit(s, next_pc));
    s.known_places.here = need;
}

bool jit_places_kept_by_read(TranslationState& s, const KnownSet& before, const KnownSet& kept, bool fast) {
    if (fast && kept.places == before.places && kept.arrays == before.arrays) {
        s.known_places.here = before;
        return true;
    }
    s.known_places.key_of_place.clear();
    return false;
}

namespace {

// What a jump into a loop's head from before it finds: the places the
// loop takes and the arrays it indexes that are not known yet (none for
// any other block, or a loop that calls out).
KnownSet entry_need(TranslationState& s, size_t target) {
    const KnownPlaces& known = s.known_places;
    size_t last = last_jump_back(s, target);
    if (last == target || s.exit_before || known.assumed.count(target) || calls_out(s, target, last)) return {};
    KnownSet used = used_between(s, target, last);
    return {difference(used.places, known.here.places), difference(used.arrays, known.here.arrays)};
}

}  // namespace

bool jit_places_fit_block(TranslationState& s, size_t target) {
    auto assumed = s.known_places.assumed.find(target);
    if (assumed != s.known_places.assumed.end()) return includes(s.known_places.here, assumed->second);
    KnownSet need = entry_need(s, target);
    return need.places.empty() && need.arrays.empty();
}

void jit_places_into_block(TranslationState& s, size_t target) {
    KnownPlaces& known = s.known_places;
    if (auto assumed = known.assumed.find(target); assumed != known.assumed.end()) {
        // Bound already (a loop's head): the jump finds again what it lacks
        // or lets the VM go on from there.
        if (includes(known.here, assumed->second)) return;
        KnownSet need = assumed->second;
        find_again(s, need, side_exit(s, target));
        add(known.here, need);
        return;
    }
    // Into a loop's head from before it: the places the loop takes and the
    // arrays it indexes are found once here, so its trips check none (the
    // VM runs the loop where the cache does not answer a place). An
    // array's words are measured from its place: known, or found in the
    // same call.
    if (KnownSet need = entry_need(s, target); !need.arrays.empty() || !need.places.empty()) {
        find_again(s, need, side_exit(s, target));
        add(known.here, need);
    }
    auto [into, fresh] = known.into.try_emplace(target, known.here);
    if (!fresh) into->second = intersection(into->second, known.here);
}

void jit_places_at_block(TranslationState& s, size_t pc) {
    KnownPlaces& known = s.known_places;
    KnownSet here;
    if (auto into = known.into.find(pc); into != known.into.end()) {
        here = std::move(into->second);
        known.into.erase(into);
    }
    if (size_t last = last_jump_back(s, pc); last != pc)
        here = calls_out(s, pc, last) ? KnownSet{} : intersection(here, used_between(s, outermost_head(s, pc), s.end));
    known.here = here;
    known.assumed[pc] = std::move(here);
}

namespace {

// The key whose array words hold for name operand `name` (a read may
// take a write's words too: the same array, measured the same).
std::optional<PlaceKey> kept_array(const KnownPlaces& known, uint32_t name, bool unshared) {
    if (known.here.arrays.count({name, unshared})) return PlaceKey{name, unshared};
    if (!unshared && known.here.arrays.count({name, true})) return PlaceKey{name, true};
    return std::nullopt;
}

x86::Gp kept_element(TranslationState& s, const PlaceKey& kept, x86::Gp index, asmjit::Label slow) {
    auto& cc = s.cc;
    x86::Gp element = cc.newInt64("element");
    cc.cmp(index, array_word(s.known_places, kept, 1));
    cc.jae(slow);
    cc.mov(element, index);
    cc.shl(element, 4);
    cc.add(element, array_word(s.known_places, kept, 0));
    return element;
}

}  // namespace

std::optional<x86::Gp> jit_kept_element(TranslationState& s, const Instruction& ins, const std::string* name,
                                        x86::Gp index, bool unshared, asmjit::Label slow) {
    if (ins.a >= s.chunk.names.size() || name != &s.chunk.names[ins.a]->text) return std::nullopt;
    std::optional<PlaceKey> kept = kept_array(s.known_places, ins.a, unshared);
    if (!kept) return std::nullopt;
    return kept_element(s, *kept, index, slow);
}

x86::Gp jit_known_element(TranslationState& s, x86::Gp place, x86::Gp index, bool unshared, asmjit::Label slow) {
    auto& cc = s.cc;
    KnownPlaces& known = s.known_places;
    std::optional<PlaceKey> key;
    if (auto of = known.key_of_place.find(place.id()); of != known.key_of_place.end() && known.here.places.count(of->second))
        key = of->second;
    if (std::optional<PlaceKey> kept = key ? kept_array(known, key->first, unshared) : std::nullopt)
        return kept_element(s, *kept, index, slow);
    x86::Gp element = cc.newInt64("element");
    cc.cmp(x86::byte_ptr(place), asmjit::imm(static_cast<int>(ValueTag::Array)));
    cc.jne(slow);
    x86::Gp array = cc.newInt64("array");
    cc.mov(array, x86::qword_ptr(place, 8));
    if (unshared) {
        cc.cmp(x86::dword_ptr(array, jit_object_refs_offset()), 1);
        cc.jne(slow);
    }
    x86::Gp items = cc.newInt64("items");
    x86::Gp count = cc.newInt64("count");
    cc.mov(items, x86::qword_ptr(array, jit_array_items_offset()));
    cc.mov(count, x86::qword_ptr(array, jit_array_items_offset() + 8));
    cc.sub(count, items);
    cc.shr(count, 4);
    // Kept from here on where the place is known: the slow path, which
    // jumps here before they are, measures them again after its call.
    PlaceKey own{key ? key->first : 0, unshared};
    if (key && known.here.places.count(own) && indexed_later(s, own.first)) {
        cc.mov(array_word(known, own, 0), items);
        cc.mov(array_word(known, own, 1), count);
        known.here.arrays.insert(own);
    }
    cc.cmp(index, count);
    cc.jae(slow);
    cc.mov(element, index);
    cc.shl(element, 4);
    cc.add(element, items);
    return element;
}

}  // namespace zorv
