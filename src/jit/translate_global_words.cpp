// Global names holding words: the VM's cache finds the place, compiled
// code checks the tag and moves the word itself, far cheaper than the
// operand helpers, which still take every other case.
#include <array>
#include <optional>
#include <set>

#include "jit/blocks.hpp"
#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;

namespace {

// Code run once gains less than its longer compilation costs: only a
// site some backward jump of the unit goes round takes the inline path.
bool in_loop(const TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    for (size_t j = pc; j < s.end && j < code.size(); ++j)
        if (is_jump(code[j].op) && code[j].target() <= pc && code[j].target() >= s.start) return true;
    return false;
}

// A function with no loop: compiled callers run it whole on each call, and
// its few helper calls leave the places it found standing.
bool straight_function(const TranslationState& s) {
    if (s.mode != UnitMode::Function) return false;
    for (const Instruction& ins : s.chunk.instructions)
        if (ins.op == Opcode::JumpBack) return false;
    return true;
}

// A function unit runs whole on every call of a hot function; elsewhere
// only a loop pays for the longer code.
bool pays_inline(const TranslationState& s, size_t pc) { return s.mode == UnitMode::Function || in_loop(s, pc); }

// A scalar global's word moved in place: in a loop, or anywhere in a
// function unit, whose body runs on every call of a hot function.
bool word_in_place(const TranslationState& s, size_t pc) { return pays_inline(s, pc); }

asmjit::Imm operand(const Instruction& ins) { return asmjit::imm(static_cast<int64_t>(ins.a)); }

asmjit::Imm only_global(const Instruction& ins) {
    return asmjit::imm(ins.op == Opcode::LoadGlobal || ins.op == Opcode::StoreGlobal ? 1 : 0);
}

const void* place_helper(bool writes) {
    return writes ? reinterpret_cast<const void*>(&jit_global_binding_at)
                  : reinterpret_cast<const void*>(&jit_global_value_at);
}

// The place a name's instruction may ask for: a load's for reading (a
// callee's load asks for none), a store's for writing, as the write-back
// of an element also is.
std::optional<bool> place_use(const BytecodeChunk& chunk, size_t pc) {
    const Instruction& ins = chunk.instructions[pc];
    if (ins.a >= chunk.names.size()) return std::nullopt;
    if (ins.op == Opcode::StoreVar || ins.op == Opcode::StoreGlobal) return true;
    bool load = ins.op == Opcode::LoadVar || ins.op == Opcode::LoadGlobal;
    if (!load || (pc + 1 < chunk.instructions.size() && chunk.instructions[pc + 1].op == Opcode::Call))
        return std::nullopt;
    return false;
}

}  // namespace

// A place found stays the name's until something runs that may define,
// rebind or share the globals, which only a helper call can do: the VM's
// cache is asked again after one, unless the globals' token is still the
// entry's then (no name defined, the same conditions). Loops keep places,
// and so do function units, whose reads and writes of a global often
// follow each other with no call between (a `g += 1`), or with calls that
// define nothing.
void plan_global_places(TranslationState& s) {
    if (s.mode != UnitMode::Loop && s.mode != UnitMode::Function) return;
    std::set<std::pair<uint32_t, bool>> uses;
    std::set<uint32_t> any_scope;  // names some instruction may find in a frame's own names
    for (size_t pc = s.start; pc < s.end && pc < s.chunk.instructions.size(); ++pc)
        if (std::optional<bool> writes = place_use(s.chunk, pc)) {
            const Instruction& ins = s.chunk.instructions[pc];
            uses.insert({ins.a, *writes});
            if (only_global(ins).value() == 0) any_scope.insert(ins.a);
        }
    // A read of a name the unit also writes keeps the binding's place, the
    // global's value when it is writable; elsewhere the read asks anew.
    std::vector<std::pair<uint32_t, bool>> kept;
    for (const auto& [name, writes] : uses)
        if (writes || !uses.count({name, true})) kept.push_back({name, writes});
    if (kept.empty()) return;
    // The kept places lie in one block, so one helper call finds them all
    // again (known_places.hpp); a read of a written name has a known word
    // of its own there, for its place may be no writable binding's.
    KnownPlaces& known = s.known_places;
    bool listed = s.place_lists && uses.size() <= 64;
    JitPlaceList* list = listed ? &s.place_lists->emplace_back() : nullptr;
    if (listed) {
        known.words = s.cc.newStack(static_cast<uint32_t>(24 * uses.size()), 8);
        known.list = list;
        for (const auto& [name, writes] : uses) {
            int bit = static_cast<int>(known.bit.size());
            known.bit[{name, writes}] = bit;
            known.word[{name, writes}] = known.words.cloneAdjusted(8 * bit);
            known.word[{name, writes}].setSize(8);
            list->asks.push_back({&s.chunk.names[name]->text, static_cast<int64_t>(name),
                                  any_scope.count(name) ? 0 : 1, writes});
        }
    }
    for (const auto& [name, writes] : kept) {
        TranslationState::GlobalPlace words{listed ? known.word.at({name, writes}) : s.cc.newStack(8, 8),
                                            s.cc.newStack(8, 8)};
        words.place.setSize(8);
        words.generation.setSize(8);
        s.global_places.emplace(std::make_pair(name, writes), words);
    }
    s.place_generation = s.cc.newStack(8, 8);
    s.place_generation.setSize(8);
    s.place_token = s.cc.newStack(8, 8);
    s.place_token.setSize(8);
    s.place_entry_token = s.cc.newStack(8, 8);
    s.place_entry_token.setSize(8);
    // A straight-line function is entered on every call: the places it
    // found stand from entry to entry while the token does.
    if (!straight_function(s) || !s.place_memos) return;
    for (auto& [key, words] : s.global_places)
        s.place_memo_of[key] = s.place_memos->emplace_back(std::make_unique<std::array<int64_t, 2>>()).get();
}

namespace {

// The places earlier entries found under the entry's token, kept in the
// first generation at once: each site then finds a memo's place as a kept
// one, with no memo check of its own. A place is taken with no branch; its
// generation says whether it stands.
void take_memos(TranslationState& s, x86::Gp token) {
    auto& cc = s.cc;
    asmjit::Label none = cc.newLabel();
    cc.test(token, token);
    cc.jz(none);
    for (auto& [key, memo] : s.place_memo_of) {
        const TranslationState::GlobalPlace& kept = s.global_places.at(key);
        x86::Gp at = cc.newIntPtr("memo");
        x86::Gp place = cc.newInt64("global");
        x86::Gp current = cc.newInt64("generation");
        cc.mov(at, asmjit::imm(reinterpret_cast<uint64_t>(memo->data())));
        cc.mov(place, x86::qword_ptr(at));
        cc.mov(kept.place, place);
        cc.xor_(current.r32(), current.r32());
        cc.cmp(token, x86::qword_ptr(at, 8));
        cc.sete(current.r8());
        cc.mov(kept.generation, current);
    }
    cc.bind(none);
}

}  // namespace

void reset_global_places(TranslationState& s) {
    if (s.global_places.empty()) return;
    s.cc.mov(s.place_generation, asmjit::imm(1));
    for (auto& [key, words] : s.global_places) s.cc.mov(words.generation, asmjit::imm(0));
    x86::Gp token = s.cc.newInt64("token");
    call_helper(s, reinterpret_cast<const void*>(&jit_global_places_token), {s.ctx}, &token);
    s.cc.mov(s.place_token, token);
    s.cc.mov(s.place_entry_token, token);
    if (!s.place_memo_of.empty()) take_memos(s, token);
}

void after_helper_call(TranslationState& s, const void* address) {
    if (s.global_places.empty() || address == place_helper(false) || address == place_helper(true)) return;
    // A builtin name's check only reads the globals, as the token's own
    // helper does.
    if (address == reinterpret_cast<const void*>(&jit_names_builtin)) return;
    if (address == reinterpret_cast<const void*>(&jit_global_places_token)) return;
    if (address == reinterpret_cast<const void*>(&jit_global_places_again)) return;
    // Nothing is known past the call, and no place found before it stands
    // for its key's word (which a slow path may find moved).
    s.known_places.here = {};
    s.known_places.key_of_place.clear();
    // What the call ran may have defined or rebound names: the places kept
    // stand only once the token says nothing changed (see take_kept), and
    // with no entry token left, not at all.
    asmjit::Label tokened = s.cc.newLabel();
    s.cc.cmp(s.place_entry_token, asmjit::imm(0));
    s.cc.jne(tokened);
    s.cc.add(s.place_generation, asmjit::imm(1));
    s.cc.bind(tokened);
    s.cc.mov(s.place_token, asmjit::imm(0));
}

namespace {

// Whether the places kept stand after helper calls: the globals' token
// is the entry's still (then the current one again, a jump to `stands`);
// else none stands from now on, and no later token is asked.
void check_token(TranslationState& s, asmjit::Label stands) {
    auto& cc = s.cc;
    x86::Gp token = cc.newInt64("token");
    asmjit::Label lost = cc.newLabel();
    call_helper(s, reinterpret_cast<const void*>(&jit_global_places_token), {s.ctx}, &token);
    cc.test(token, token);
    cc.jz(lost);
    cc.cmp(token, s.place_entry_token);
    cc.jne(lost);
    cc.mov(s.place_token, token);
    cc.jmp(stands);
    cc.bind(lost);
    cc.mov(s.place_entry_token, asmjit::imm(0));
    cc.add(s.place_generation, asmjit::imm(1));
}

// Whether a helper call since the token was taken may have changed the
// globals: a jump to `unchecked` when the entry's token has not been
// asked for again since (the generation alone tells with none).
void branch_unchecked(TranslationState& s, asmjit::Label unchecked) {
    auto& cc = s.cc;
    asmjit::Label checked = cc.newLabel();
    cc.cmp(s.place_token, asmjit::imm(0));
    cc.jne(checked);
    cc.cmp(s.place_entry_token, asmjit::imm(0));
    cc.jne(unchecked);
    cc.bind(checked);
}

// The kept place while its generation is the current one and the token
// stands: in `place`, a jump to `found`; else on past the check, the
// token asked for first, so that every place found and kept is one the
// entry's token stood for or one of the generation the token was lost in.
void take_kept(TranslationState& s, const TranslationState::GlobalPlace& kept, x86::Gp place, asmjit::Label found) {
    auto& cc = s.cc;
    x86::Gp generation = cc.newInt64("generation");
    asmjit::Label stale = cc.newLabel(), take = cc.newLabel(), check = cc.newLabel(), ask = cc.newLabel();
    cc.mov(generation, s.place_generation);
    cc.cmp(generation, kept.generation);
    cc.jne(stale);
    branch_unchecked(s, check);
    cc.bind(take);
    cc.mov(place, kept.place);
    cc.jmp(found);
    cc.bind(check);
    check_token(s, take);
    cc.jmp(ask);
    cc.bind(stale);
    asmjit::Label recheck = cc.newLabel();
    branch_unchecked(s, recheck);
    cc.jmp(ask);
    cc.bind(recheck);
    check_token(s, ask);
    cc.bind(ask);
}

// A place the helper found, kept in the current generation (the helper
// asked starts no new one).
void keep_place(TranslationState& s, const TranslationState::GlobalPlace& kept, x86::Gp place) {
    x86::Gp generation = s.cc.newInt64("generation");
    s.cc.mov(generation, s.place_generation);
    s.cc.mov(kept.place, place);
    s.cc.mov(kept.generation, generation);
}

// A place the helper found, kept for later entries with the entry's token.
void remember_place(TranslationState& s, std::array<int64_t, 2>* memo, x86::Gp place) {
    if (!memo) return;
    auto& cc = s.cc;
    x86::Gp token = cc.newInt64("token");
    x86::Gp at = cc.newIntPtr("memo");
    cc.mov(at, asmjit::imm(reinterpret_cast<uint64_t>(memo->data())));
    cc.mov(token, s.place_token);
    cc.mov(x86::qword_ptr(at), place);
    cc.mov(x86::qword_ptr(at, 8), token);
}

std::array<int64_t, 2>* memo_of(const TranslationState& s, uint32_t name, bool writes) {
    auto found = s.place_memo_of.find({name, writes});
    return found == s.place_memo_of.end() ? nullptr : found->second;
}

// The place the VM's cache answers for the name (null where it cannot).
void ask_place(TranslationState& s, const Instruction& ins, const std::string* name, bool writes, x86::Gp place) {
    call_helper(s, place_helper(writes),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(name)), operand(ins), only_global(ins)}, &place);
}

// The binding's place for a read of a name the unit also writes, kept;
// where the binding is not writable, the read's own place, asked anew.
void take_binding(TranslationState& s, const Instruction& ins, const std::string* name,
                  const TranslationState::GlobalPlace& binding, x86::Gp place, asmjit::Label found,
                  asmjit::Label miss) {
    auto& cc = s.cc;
    asmjit::Label unwritable = cc.newLabel();
    take_kept(s, binding, place, found);
    ask_place(s, ins, name, true, place);
    cc.test(place, place);
    cc.jz(unwritable);
    keep_place(s, binding, place);
    remember_place(s, memo_of(s, ins.a, true), place);
    cc.jmp(found);
    cc.bind(unwritable);
    ask_place(s, ins, name, false, place);
    cc.test(place, place);
    cc.jz(miss);
}

}  // namespace

x86::Gp jit_global_place(TranslationState& s, const Instruction& ins, const std::string* name, bool writes,
                         asmjit::Label miss) {
    auto& cc = s.cc;
    x86::Gp place = cc.newInt64(writes ? "binding" : "global");
    auto none = s.global_places.end();
    bool own = ins.a < s.chunk.names.size() && name == &s.chunk.names[ins.a]->text;
    auto kept = own ? s.global_places.find({ins.a, writes}) : none;
    auto binding = own && !writes ? s.global_places.find({ins.a, true}) : none;
    std::set<PlaceKey>& known = s.known_places.here.places;
    auto& key_of = s.known_places.key_of_place;
    auto own_word = own ? s.known_places.word.find({ins.a, writes}) : s.known_places.word.end();
    bool has_own = own_word != s.known_places.word.end();
    // Known to hold: the kept word, with no check (a binding known gives a
    // read its own word too).
    auto held = binding != none ? binding : kept;
    if (held != none && known.count(held->first)) {
        cc.mov(place, held->second.place);
        key_of[place.id()] = held->first;
        if (binding != none && has_own && !known.count(own_word->first)) {
            cc.mov(own_word->second, place);
            known.insert(own_word->first);
        }
        return place;
    }
    if (binding != none && has_own && known.count(own_word->first)) {
        cc.mov(place, own_word->second);
        key_of[place.id()] = own_word->first;
        return place;
    }
    asmjit::Label found = cc.newLabel();
    if (binding != none) {
        // The read's own place may stand for the binding's: known as the
        // read's word alone.
        take_binding(s, ins, name, binding->second, place, found, miss);
        cc.bind(found);
        if (!has_own) return place;
        cc.mov(own_word->second, place);
        known.insert(own_word->first);
        key_of[place.id()] = own_word->first;
        return place;
    }
    if (kept != none) take_kept(s, kept->second, place, found);
    ask_place(s, ins, name, writes, place);
    cc.test(place, place);
    cc.jz(miss);
    if (kept != none) {
        keep_place(s, kept->second, place);
        remember_place(s, memo_of(s, ins.a, writes), place);
    }
    cc.bind(found);
    if (kept != none && s.known_places.bit.count(kept->first)) {
        known.insert(kept->first);
        key_of[place.id()] = kept->first;
    }
    return place;
}

void jit_read_word_at(TranslationState& s, x86::Gp place, EntryKind kind, x86::Gp out, asmjit::Label slow) {
    s.cc.cmp(x86::byte_ptr(place), asmjit::imm(static_cast<int>(jit_word_tag(kind))));
    s.cc.jne(slow);
    s.cc.mov(out, x86::qword_ptr(place, 8));
}

bool emit_global_word_read(TranslationState& s, size_t pc, const Instruction& ins, const std::string* name, EntryKind kind,
                           x86::Gp out, asmjit::Label done) {
    if (!scalar_kind(kind) || !word_in_place(s, pc)) return false;
    asmjit::Label slow = s.cc.newLabel();
    jit_read_word_at(s, jit_global_place(s, ins, name, false, slow), kind, out, slow);
    s.cc.jmp(done);
    s.cc.bind(slow);
    return true;
}

bool emit_global_word_write(TranslationState& s, size_t pc, const Instruction& ins, const std::string* name, EntryKind kind,
                            x86::Gp word, asmjit::Label done) {
    if (!scalar_kind(kind) || !word_in_place(s, pc)) return false;
    asmjit::Label slow = s.cc.newLabel();
    jit_store_word_over_scalar(s, jit_global_place(s, ins, name, true, slow), kind, word, slow, done);
    s.cc.bind(slow);
    return true;
}

bool emit_global_element_read(TranslationState& s, size_t pc, const Instruction& ins, const std::string* name,
                              EntryKind kind, x86::Gp key, x86::Gp out, asmjit::Label done) {
    if (!scalar_kind(kind) || !jit_inline_arrays(s) || !pays_inline(s, pc)) return false;
    asmjit::Label slow = s.cc.newLabel();
    std::optional<x86::Gp> element = jit_kept_element(s, ins, name, key, false, slow);
    if (!element) element = jit_known_element(s, jit_global_place(s, ins, name, false, slow), key, false, slow);
    jit_read_word_at(s, *element, kind, out, slow);
    s.cc.jmp(done);
    s.cc.bind(slow);
    return true;
}

bool emit_global_element_write(TranslationState& s, size_t pc, const Instruction& ins, const std::string* name,
                               EntryKind kind, x86::Gp key, x86::Gp word, asmjit::Label done) {
    if (!scalar_kind(kind) || !jit_inline_arrays(s) || !pays_inline(s, pc)) return false;
    asmjit::Label slow = s.cc.newLabel();
    std::optional<x86::Gp> element = jit_kept_element(s, ins, name, key, true, slow);
    if (!element) element = jit_known_element(s, jit_global_place(s, ins, name, true, slow), key, true, slow);
    jit_store_word_over_scalar(s, *element, kind, word, slow, done);
    s.cc.bind(slow);
    return true;
}

}  // namespace zorv
