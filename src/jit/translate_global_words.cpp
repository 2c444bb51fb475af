// Global names holding words: the VM's cache finds the place, compiled
// code checks the tag and moves the word itself, far cheaper than the
// operand helpers, which still take every other case.
#include <array>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;

namespace {

// A function unit runs whole on every call of a hot function; elsewhere
// only a loop pays for the longer code: code run once gains less than its
// longer compilation costs.
bool pays_inline(const TranslationState& s, size_t pc) { return s.mode == UnitMode::Function || jit_in_loop(s, pc); }

// A scalar global's word moved in place: in a loop, or anywhere in a
// function unit, whose body runs on every call of a hot function.
bool word_in_place(const TranslationState& s, size_t pc) { return pays_inline(s, pc); }

// Word `index` of the unit's place block (known_places.hpp).
x86::Mem block_word(const TranslationState& s, int32_t index) {
    x86::Mem word = s.place_block.cloneAdjusted(8 * index);
    word.setSize(8);
    return word;
}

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
    if ((s.mode != UnitMode::Loop && s.mode != UnitMode::Function) || !s.place_lists) return;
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
    // One block holds the header, the kept places' generations, then the
    // known places' words (known_places.hpp), so that one helper call
    // finds them all again; a read of a written name has a known word of
    // its own there, for its place may be no writable binding's.
    KnownPlaces& known = s.known_places;
    bool listed = uses.size() <= 64;
    JitPlaceList* list = &s.place_lists->emplace_back();
    s.place_list = list;
    int32_t places_at = kPlaceHeader + static_cast<int32_t>(kept.size());
    size_t place_words = listed ? 3 * uses.size() : kept.size();
    s.place_block = s.cc.newStack(static_cast<uint32_t>(8 * (places_at + place_words)), 8);
    s.place_block.setSize(8);
    std::map<std::pair<uint32_t, bool>, int32_t> place_of;
    if (listed) {
        known.words = block_word(s, places_at);
        known.list = list;
        for (const auto& [name, writes] : uses) {
            int bit = static_cast<int>(known.bit.size());
            known.bit[{name, writes}] = bit;
            known.word[{name, writes}] = block_word(s, places_at + bit);
            place_of[{name, writes}] = places_at + bit;
            list->asks.push_back({&s.chunk.names[name]->text, static_cast<int64_t>(name),
                                  any_scope.count(name) ? 0 : 1, writes});
        }
    }
    // A function unit is entered on every call of a hot function (a
    // recursive one once per call in its loops too): the places it found
    // stand from entry to entry while the token does.
    bool memos = s.mode == UnitMode::Function && s.place_memos;
    for (size_t i = 0; i < kept.size(); ++i) {
        int32_t generation = kPlaceHeader + static_cast<int32_t>(i);
        int32_t place = listed ? place_of.at(kept[i]) : places_at + static_cast<int32_t>(i);
        s.global_places.emplace(kept[i], TranslationState::GlobalPlace{block_word(s, place), block_word(s, generation)});
        std::array<int64_t, 2>* memo = nullptr;
        if (memos) memo = s.place_memo_of[kept[i]] =
                       s.place_memos->emplace_back(std::make_unique<std::array<int64_t, 2>>()).get();
        list->kept.push_back({place, generation, memo});
    }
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
    x86::Gp at = cc.newIntPtr("memo");
    x86::Gp place = cc.newInt64("global");
    x86::Gp current = cc.newInt64("generation");
    for (auto& [key, memo] : s.place_memo_of) {
        const TranslationState::GlobalPlace& kept = s.global_places.at(key);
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

// The entry's generation is the first, none of its places found yet, and
// its token the one the places stand for.
void reset_global_places(TranslationState& s) {
    if (s.global_places.empty()) return;
    auto& cc = s.cc;
    cc.mov(block_word(s, kPlaceValid), asmjit::imm(1));
    cc.mov(block_word(s, kPlaceGeneration), asmjit::imm(1));
    for (auto& [key, words] : s.global_places) cc.mov(words.generation, asmjit::imm(0));
    x86::Gp token = cc.newInt64("token");
    call_helper(s, reinterpret_cast<const void*>(&jit_global_places_token), {s.ctx}, &token);
    cc.mov(block_word(s, kPlaceToken), token);
    cc.mov(block_word(s, kPlaceEntryToken), token);
    if (!s.place_memo_of.empty()) take_memos(s, token);
}

void after_helper_call(TranslationState& s, const void* address) {
    if (s.global_places.empty() || address == place_helper(false) || address == place_helper(true)) return;
    // A builtin name's check only reads the globals, as the token's own
    // helper does.
    if (address == reinterpret_cast<const void*>(&jit_names_builtin)) return;
    if (address == reinterpret_cast<const void*>(&jit_global_places_token)) return;
    if (address == reinterpret_cast<const void*>(&jit_global_places_again)) return;
    if (address == reinterpret_cast<const void*>(&jit_global_place_kept)) return;
    // A read of a name or of its element only reads (its callers keep or
    // drop what is known: jit_places_kept_by_read).
    if (address == reinterpret_cast<const void*>(&jit_name_element_get)) return;
    if (address == reinterpret_cast<const void*>(&jit_load_name_operand_kind)) return;
    if (address == reinterpret_cast<const void*>(&jit_value_equals_text)) return;
    if (address == reinterpret_cast<const void*>(&jit_value_orders_text)) return;
    if (address == reinterpret_cast<const void*>(&jit_values_equal)) return;
    if (address == reinterpret_cast<const void*>(&jit_values_order)) return;
    // Nothing is known past the call, and no place found before it stands
    // for its key's word (which a slow path may find moved).
    s.known_places.here = {};
    s.known_places.key_of_place.clear();
    // A text run only reads names and writes a binding there is already
    // (runs no code of the program's): every place stays where it was.
    if (address == reinterpret_cast<const void*>(&jit_text_run)) return;
    // What the call ran may have defined or rebound names: no kept place
    // stands until the token is asked again (jit_global_place_kept).
    s.cc.mov(block_word(s, kPlaceValid), asmjit::imm(kPlacesUnchecked));
}

namespace {

// The site's record for the helper, one per key and question.
const JitPlaceSite* site_of(TranslationState& s, const Instruction& ins, const std::string* name, bool writes,
                            const JitKeptPlace& kept) {
    for (const JitPlaceSite& site : s.place_list->sites)
        if (site.kept.place == kept.place && site.ask.writes == writes && site.ask.global_only == only_global(ins).value())
            return &site;
    return &s.place_list->sites.emplace_back(
        JitPlaceSite{{name, static_cast<int64_t>(ins.a), only_global(ins).value(), writes}, kept});
}

// The kept place while its generation is the one sites may take; else the
// helper's answer (checking the token, asking the VM's cache and keeping
// what it finds), a jump to `miss` where it has none.
void take_kept(TranslationState& s, const JitPlaceSite* site, const TranslationState::GlobalPlace& kept,
               x86::Gp place, asmjit::Label miss) {
    auto& cc = s.cc;
    asmjit::Label slow = cc.newLabel(), found = cc.newLabel();
    cc.mov(place, block_word(s, kPlaceValid));
    cc.cmp(place, kept.generation);
    cc.jne(slow);
    cc.mov(place, kept.place);
    cc.jmp(found);
    cc.bind(slow);
    x86::Gp block = cc.newIntPtr("places");
    cc.lea(block, s.place_block);
    call_helper(s, reinterpret_cast<const void*>(&jit_global_place_kept),
                {s.ctx, block, asmjit::imm(reinterpret_cast<uint64_t>(site))}, &place);
    cc.test(place, place);
    cc.jz(miss);
    cc.bind(found);
}

// A key's kept place as the list has it: the list holds them in the
// map's order, as they were planned.
const JitKeptPlace& kept_record(const TranslationState& s, const std::pair<uint32_t, bool>& key) {
    size_t i = static_cast<size_t>(std::distance(s.global_places.begin(), s.global_places.find(key)));
    return s.place_list->kept[i];
}

// The place the VM's cache answers for the name (null where it cannot).
void ask_place(TranslationState& s, const Instruction& ins, const std::string* name, bool writes, x86::Gp place) {
    call_helper(s, place_helper(writes),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(name)), operand(ins), only_global(ins)}, &place);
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
    if (binding != none) {
        // The binding's place where it is writable (else the slow path reads
        // the name): known as the binding's, and as the read's own word.
        take_kept(s, site_of(s, ins, name, true, kept_record(s, binding->first)), binding->second, place, miss);
        if (s.known_places.bit.count(binding->first)) {
            known.insert(binding->first);
            key_of[place.id()] = binding->first;
        }
        if (!has_own) return place;
        cc.mov(own_word->second, place);
        known.insert(own_word->first);
        return place;
    }
    if (kept == none) {
        ask_place(s, ins, name, writes, place);
        cc.test(place, place);
        cc.jz(miss);
        return place;
    }
    take_kept(s, site_of(s, ins, name, writes, kept_record(s, kept->first)), kept->second, place, miss);
    if (s.known_places.bit.count(kept->first)) {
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
                           x86::Gp out, asmjit::Label done, asmjit::Label miss) {
    if (!scalar_kind(kind) || !word_in_place(s, pc)) return false;
    asmjit::Label slow = miss.isValid() ? miss : s.cc.newLabel();
    jit_read_word_at(s, jit_global_place(s, ins, name, false, slow), kind, out, slow);
    if (miss.isValid()) return true;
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
                              EntryKind kind, x86::Gp key, x86::Gp out, asmjit::Label done, asmjit::Label miss) {
    if (!scalar_kind(kind) || !jit_inline_arrays(s) || !pays_inline(s, pc)) return false;
    asmjit::Label slow = miss.isValid() ? miss : s.cc.newLabel();
    std::optional<x86::Gp> element = jit_kept_element(s, ins, name, key, false, slow);
    if (!element) element = jit_known_element(s, jit_global_place(s, ins, name, false, slow), key, false, slow);
    jit_read_word_at(s, *element, kind, out, slow);
    if (miss.isValid()) return true;
    s.cc.jmp(done);
    s.cc.bind(slow);
    return true;
}

bool emit_global_element_write(TranslationState& s, size_t pc, const Instruction& ins, const std::string* name,
                               EntryKind kind, x86::Gp key, x86::Gp word, asmjit::Label done, asmjit::Label miss) {
    if (!scalar_kind(kind) || !jit_inline_arrays(s) || !pays_inline(s, pc)) return false;
    asmjit::Label slow = miss.isValid() ? miss : s.cc.newLabel();
    std::optional<x86::Gp> element = jit_kept_element(s, ins, name, key, true, slow);
    if (!element) element = jit_known_element(s, jit_global_place(s, ins, name, true, slow), key, true, slow);
    jit_store_word_over_scalar(s, *element, kind, word, slow, done);
    if (!miss.isValid()) s.cc.bind(slow);
    return true;
}

}  // namespace zorv
