/*
 * Turns one region of bytecode, from s.start up to but not including s.end, into machine code
 * through asmjit, with everything known about the region kept in the shared TranslationState.
 * plan_region must run first: it decides which slots stay in the frame and which become register
 * variables, finds the block starts and works out what has to be loaded at entry. emit_prologue
 * then creates and fills the registers that plan asked for, and translate_region walks the
 * instructions, binding a label at each block that is reached and handing each live instruction to
 * translate_instruction. The other functions serve these steps: they recognise bytecode patterns,
 * and remember the kinds and samples seen at sites and slots.
 */
#include "jit/translation.hpp"

#include <algorithm>

#include "jit/blocks.hpp"
#include "jit/for_items.hpp"
#include "jit/frame_words.hpp"
#include "jit/helpers.hpp"
#include "jit/native_calls.hpp"
#include "jit/payoff.hpp"
#include "jit/predicted_kinds.hpp"
#include "jit/site_kinds.hpp"
#include "jit/trace.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// The record is not standard-layout (it holds a text and a value), so the
// offsets come from an instance rather than offsetof.
template <typename T>
int32_t offset_in_context(T JitContext::*field) {
    // The distance from the start of the record to a field is the same in every instance, so one
    // constant probe answers for all of them.
    static const JitContext probe{};
    return static_cast<int32_t>(reinterpret_cast<const char*>(&(probe.*field)) -
                                reinterpret_cast<const char*>(&probe));
}

// In these instructions operand a names the slot that holds the container itself, so the slot must
// hold a whole Value. plan_region keeps such slots out of registers for that reason.
bool uses_slot_as_container(Opcode op) {
    return op == O::IndexGetInPlace || op == O::IndexSetInPlace || op == O::AppendConstStringInPlace ||
           op == O::AppendConstCharInPlace || op == O::AppendConstCharUntilLocalInPlace;
}

bool is_slot_access(Opcode op) { return op == O::LoadLocal || op == O::StoreLocal || op == O::DefineLocal; }

// Which parameter a slot binds in a frameless unit (the direct entry has
// one), or -1.
int param_index(const TranslationState& s, size_t slot) {
    // A slot past local_names has no name to match a parameter with. For a leaf with params {a, b}
    // and local_names {a, b, a}, slot 1 gives 1, while slot 2 gives -1 because slot 0 already
    // carries that name.
    if (slot >= s.chunk.local_names.size()) return -1;
    size_t count = s.mode == UnitMode::Leaf ? s.chunk.params.size() : std::min<size_t>(s.chunk.params.size(), 1);
    for (size_t i = 0; i < count; ++i) {
        if (s.chunk.local_names[slot] != s.chunk.params[i]) continue;
        // The first slot of that name is the parameter's.
        for (size_t first = 0; first < slot; ++first)
            if (s.chunk.local_names[first] == s.chunk.params[i]) return -1;
        return static_cast<int>(i);
    }
    return -1;
}

// Successors of an instruction inside the region (at most two), written
// to `out`: the dataflow below asks for them once per instruction and pass.
size_t successors(const TranslationState& s, size_t pc, size_t out[2]) {
    const Instruction& ins = s.chunk.instructions[pc];
    size_t count = 0;
    auto add = [&](size_t target) {
        // A target outside the region is dropped, since no fact about the region's variables is
        // tracked there. The last instruction therefore has no fall-through successor: pc + 1
        // equals s.end.
        if (target >= s.start && target < s.end) out[count++] = target;
    };
    if (ins.op == O::Jump || ins.op == O::JumpBack) {
        add(ins.target());
    } else if (ins.op == O::JumpIfFalse || ins.op == O::JumpIfTrue || ins.op == O::ForNext) {
        add(ins.target());
        add(pc + 1);
    } else if (!is_return(ins.op)) {
        add(pc + 1);
    }
    return count;
}

// Which variables are read on some path before anything stored them:
// those are loaded at entry; the others start unset and carry a dirty bit
// so an exit writes back only what the code assigned.
void mark_entry_loads(TranslationState& s, uint64_t defined_at_entry) {
    size_t n = s.end - s.start;
    // in[k] holds one bit per variable, set when every path to instruction k has already touched
    // it. It starts with all bits set and only loses some, which is why the passes below come to
    // an end. An instruction no path reaches keeps all its bits, so a load there asks for nothing
    // at entry.
    std::vector<uint64_t> in(n, ~uint64_t{0});
    in[0] = defined_at_entry;
    auto gen = [&](size_t pc) -> uint64_t {
        const Instruction& ins = s.chunk.instructions[pc];
        auto it = s.var_of_slot.find(ins.a);
        // A load counts as well as a store: the first load on a path already makes the variable an
        // entry load, so later ones on that path add nothing. The shift stays in range because
        // plan_region hands out at most 64 variables.
        return is_slot_access(ins.op) && it != s.var_of_slot.end() ? uint64_t{1} << it->second : 0;
    };
    std::vector<uint64_t> gens(n);
    for (size_t pc = s.start; pc < s.end; ++pc) gens[pc - s.start] = gen(pc);
    // Backward jumps can take bits from instructions an earlier pass has already handled, so
    // passes repeat until one changes nothing.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t pc = s.start; pc < s.end; ++pc) {
            uint64_t out = in[pc - s.start] | gens[pc - s.start];
            size_t next_pcs[2];
            size_t count = successors(s, pc, next_pcs);
            for (size_t k = 0; k < count; ++k) {
                uint64_t& into = in[next_pcs[k] - s.start];
                // Where paths meet, only what all of them defined survives. If one arm of a branch
                // stores variable 0 and the other does not, 0b1 & 0b0 leaves 0b0, and a load after
                // the join makes the variable an entry load.
                uint64_t met = into & out;
                if (met != into) {
                    into = met;
                    changed = true;
                }
            }
        }
    }
    for (size_t pc = s.start; pc < s.end; ++pc) {
        const Instruction& ins = s.chunk.instructions[pc];
        if (ins.op != O::LoadLocal) continue;
        auto it = s.var_of_slot.find(ins.a);
        if (it == s.var_of_slot.end()) continue;
        if (!(in[pc - s.start] >> it->second & 1)) s.vars[static_cast<size_t>(it->second)].from_entry = true;
    }
    // The sets are kept for later steps, indexed by pc - s.start.
    s.defined_before = std::move(in);
}

// How many instructions of the region lead to each block.
void count_predecessors(TranslationState& s) {
    const auto& code = s.chunk.instructions;
    for (auto& [start, block] : s.blocks) {
        // The region's entry flows into its first block too.
        bool falls_in = start == s.start || (start > s.start && code[start - 1].op != O::Jump && code[start - 1].op != O::JumpBack &&
                        !is_return(code[start - 1].op));
        // One for falling in from above, then one more below for each jump that targets the block.
        // A loop head entered from above and by a single JumpBack ends up with 2.
        block.predecessors = falls_in ? 1 : 0;
    }
    for (size_t pc = s.start; pc < s.end; ++pc)
        if (is_jump(code[pc].op) && s.blocks.count(code[pc].target())) s.blocks[code[pc].target()].predecessors += 1;
}

}  // namespace

int jit_param_index(const TranslationState& s, size_t slot) { return param_index(s, slot); }

// These are byte offsets from the context pointer, for emitted code to reach the record's fields;
// context_word turns one into a memory operand.
int32_t context_offset_exit_code() { return offset_in_context(&JitContext::exit_code); }
int32_t context_offset_exit_pc() { return offset_in_context(&JitContext::exit_pc); }
int32_t context_offset_return_int() { return offset_in_context(&JitContext::return_int); }
int32_t context_offset_return_kind() { return offset_in_context(&JitContext::return_kind); }
int32_t context_offset_has_return() { return offset_in_context(&JitContext::has_return); }
int32_t context_offset_depth_budget() { return offset_in_context(&JitContext::depth_budget); }
int32_t context_offset_loop_trips() { return offset_in_context(&JitContext::loop_trips); }
int32_t context_offset_local_slots() { return offset_in_context(&JitContext::local_slots); }
int32_t context_offset_local_slot_count() { return offset_in_context(&JitContext::local_slot_count); }
int32_t context_offset_parked() { return offset_in_context(&JitContext::parked); }

// An access through this operand moves 8 bytes starting at the offset.
x86::Mem context_word(const TranslationState& s, int32_t offset) { return x86::qword_ptr(s.ctx, offset); }

// Asking about a site also registers it: a site not seen before gets the Int kind and is noted as
// guessed, so that guess_site_kind may still replace it. A site already in the table keeps its
// kind. Gives null when the state has no table.
int64_t* site_cell(TranslationState& s, size_t pc) {
    if (!s.site_kinds) return nullptr;
    auto [cell, fresh] = s.site_kinds->try_emplace({&s.chunk, pc}, kWordInt);
    if (fresh && s.guessed_sites) s.guessed_sites->insert({&s.chunk, pc});
    return &cell->second;
}

// A site met with no sample before (a function compiled with only its
// arguments' values, say) still takes the kind a later sample gives: else
// its Int guess would cost the unit a compilation when the site learns.
void guess_site_kind(TranslationState& s, size_t pc, int64_t kind) {
    if (!s.site_kinds) return;
    auto [cell, fresh] = s.site_kinds->try_emplace({&s.chunk, pc}, kWordInt);
    // The erase comes first, so a guess is used up by the first sample even if the kind was
    // changed in between. A guessed Int site that meets a Float sample becomes Float; a Bool
    // sample after that finds neither a fresh nor a guessed site and changes nothing. A mixed
    // sample leaves the Int in place.
    bool guessed = s.guessed_sites && s.guessed_sites->erase({&s.chunk, pc}) && cell->second == kWordInt;
    if ((fresh || guessed) && kind != kSiteMixed) cell->second = kind;
}

// The sample may be null, in which case the answer rests on what the table already holds, or on
// Int.
EntryKind site_kind(TranslationState& s, size_t pc, const Value* sample) {
    if (sample) guess_site_kind(s, pc, jit_word_kind_of(*sample));
    return site_kind(s, pc);
}

JitFieldSite* field_site(TranslationState& s, size_t pc) {
    if (!s.field_sites) return nullptr;
    // The index operator creates the record on first use, so a site always has one once it was
    // asked for.
    return &(*s.field_sites)[{&s.chunk, pc}];
}

const Value* slot_sample(const TranslationState& s, size_t slot) {
    if (!s.samples) return nullptr;
    if (slot >= s.sample_answers.size()) s.sample_answers.resize(std::max(slot + 1, s.chunk.local_names.size()));
    // The flag is separate from the answer because null is an answer too: a slot without a sample
    // is looked up once and not again. The samples are thus taken as fixed while this state lives.
    auto& [known, answer] = s.sample_answers[slot];
    if (!known) {
        // The copy analysis covers the whole chunk, so it is made at the first question and shared
        // by all slots.
        if (!s.slot_copies) s.slot_copies = jit_slot_copies(s.chunk);
        answer = jit_copied_slot_sample(*s.slot_copies, *s.samples, slot);
    }
    known = true;
    return answer;
}

namespace {

// Declared early because the three functions below call one another. The recursion is bounded:
// returns_arrays looks at its slots without a lookup, so stores_array then stops before asking
// about a further callee.
bool returns_arrays(const BytecodeChunk& callee);

// Whether the store at `pc` stores an array: an array literal's, the
// result of `push` or `append` (which either give an array or raise), or
// with `lookup`, that of another function whose every return gives one.
bool stores_array(const BytecodeChunk& chunk, size_t pc, const JitCalleeLookup* lookup) {
    const auto& code = chunk.instructions;
    if (pc >= 1 && code[pc - 1].op == O::MakeArray) return true;
    if (pc < 2 || code[pc - 1].op != O::Call) return false;
    // The callee's name is loaded right before the Call, after its arguments, so a stored call
    // reads as name at pc - 2, Call at pc - 1 and the store at pc.
    const Instruction& name = code[pc - 2];
    if ((name.op != O::LoadVar && name.op != O::LoadGlobal) || name.a >= chunk.names.size()) return false;
    const std::string& text = chunk.names[name.a]->text;
    if (code[pc - 1].a == 2 && (text == "push" || text == "append")) return true;
    if (!lookup || !*lookup) return false;
    ChunkRef callee = jit_named_callee(chunk, pc - 1, *lookup);
    // A call of the chunk's own function is not followed and counts as not known to give an array.
    return callee && callee.get() != &chunk && returns_arrays(*callee);
}

// Every store to the slot in the whole chunk must give an array, and there must be at least one.
// Parameters are refused at once, because their first value comes from the caller and no store
// shows it.
bool slot_holds_arrays(const BytecodeChunk& chunk, size_t slot, const JitCalleeLookup* lookup = nullptr) {
    for (const std::string& param : chunk.params)
        if (slot < chunk.local_names.size() && chunk.local_names[slot] == param) return false;
    const auto& code = chunk.instructions;
    size_t stores = 0;
    for (size_t pc = 0; pc < code.size(); ++pc) {
        bool store = code[pc].op == O::StoreLocal || code[pc].op == O::DefineLocal;
        if (!store || code[pc].a != slot) continue;
        if (!stores_array(chunk, pc, lookup)) return false;
        ++stores;
    }
    return stores > 0;
}

// Whether every return of `callee` gives an array it built: a literal, or
// a slot only ever given arrays.
bool returns_arrays(const BytecodeChunk& callee) {
    const auto& code = callee.instructions;
    bool any = false;
    for (size_t pc = 1; pc < code.size(); ++pc) {
        // The ReturnNone every body ends with is dead after a Return.
        if (code[pc].op == O::ReturnNone && code[pc - 1].op != O::Return) return false;
        if (code[pc].op != O::Return) continue;
        // The returned value is judged by the instruction just before the Return. A callee that
        // directly returns the result of another call is therefore not recognised, even if that
        // call gives an array.
        const Instruction& value = code[pc - 1];
        if (value.op != O::MakeArray && (value.op != O::LoadLocal || !slot_holds_arrays(callee, value.a))) return false;
        any = true;
    }
    // A body in which no such Return was found answers false.
    return any;
}

// Slots a call of a function that only returns arrays is stored into
// (`let y = filled(n, 0.0)`) stay in the frame: a word would leave there.
void plan_called_array_slots(const TranslationState& s, std::set<size_t>& containers) {
    const auto& code = s.chunk.instructions;
    // Frameless units are left out, having no frame slot for the array to stay in.
    if (!s.callee_lookup || frameless(s.mode)) return;
    for (size_t pc = s.start + 2; pc < s.end; ++pc) {
        bool store = code[pc].op == O::StoreLocal || code[pc].op == O::DefineLocal;
        if (!store || code[pc - 1].op != O::Call || containers.count(code[pc].a)) continue;
        ChunkRef callee = jit_named_callee(s.chunk, pc - 1, *s.callee_lookup);
        if (callee && callee.get() != &s.chunk && returns_arrays(*callee)) containers.insert(code[pc].a);
    }
}

// A function's parameter whose every use is the value of `a = push(a, v)`
// stays a Value in its slot: the unit then serves every kind its callers
// pass there, where a word would be checked for one at entry.
void plan_pushed_parameters(const TranslationState& s, std::set<size_t>& containers) {
    const auto& code = s.chunk.instructions;
    if (s.mode != UnitMode::Function) return;
    for (const std::string& param : s.chunk.params) {
        auto named = std::find(s.chunk.local_names.begin(), s.chunk.local_names.end(), param);
        if (named == s.chunk.local_names.end()) continue;
        auto slot = static_cast<uint32_t>(named - s.chunk.local_names.begin());
        size_t pushes = 0;
        bool other_use = false;
        for (size_t pc = 0; pc < code.size() && !other_use; ++pc) {
            if (!is_slot_access(code[pc].op) || code[pc].a != slot) continue;
            // The pattern begins at the load of the array, so when it starts one instruction
            // earlier, the load at pc is the pushed value and not the array. A store to the
            // parameter also ends up as another use.
            bool pushed = code[pc].op == O::LoadLocal && pc > 0 && jit_push_into_slot_at(s.chunk, pc - 1);
            other_use = !pushed;
            pushes += pushed ? 1 : 0;
        }
        // A parameter that is never touched has no pushes and is left alone, as is one that is
        // pushed in one place but added to something in another.
        if (!other_use && pushes > 0) containers.insert(slot);
    }
}

// Whether a slot is only given elements of an array whose first element
// is an array (`mut row = a[i]` of a matrix): a guess the accesses' own
// checks answer for, as a sample's is.
bool holds_element_arrays(const TranslationState& s, size_t slot) {
    for (const std::string& param : s.chunk.params)
        if (slot < s.chunk.local_names.size() && s.chunk.local_names[slot] == param) return false;
    const auto& code = s.chunk.instructions;
    size_t stores = 0;
    for (size_t pc = 1; pc < code.size(); ++pc) {
        bool store = code[pc].op == O::StoreLocal || code[pc].op == O::DefineLocal;
        if (!store || code[pc].a != slot) continue;
        // The element must come straight from an indexed slot: a store of anything else, even
        // once, makes the answer false. So does an outer slot with no sample, or one whose sample
        // is empty.
        if (code[pc - 1].op != O::IndexGetInPlace) return false;
        const Value* outer = slot_sample(s, code[pc - 1].a);
        if (!outer || !outer->is(ValueTag::Array) || outer->items().empty() || !outer->items()[0].is(ValueTag::Array))
            return false;
        ++stores;
    }
    return stores > 0;
}

}  // namespace

bool jit_slot_holds_arrays(const TranslationState& s, size_t slot) {
    if (slot >= s.array_slots.size()) s.array_slots.resize(std::max(slot + 1, s.chunk.local_names.size()));
    // Three states: 0 is not asked yet, which is also what resize fills in, 1 is yes and -1 is no.
    // The search over the chunk thus runs once per slot.
    int8_t& known = s.array_slots[slot];
    if (known == 0)
        known = slot_holds_arrays(s.chunk, slot, s.callee_lookup) || holds_element_arrays(s, slot) ? 1 : -1;
    return known > 0;
}

// Whatever is neither Float nor Bool is reported as Int, a mixed site included. Because it goes
// through site_cell, the question itself registers an unseen site.
EntryKind site_kind(TranslationState& s, size_t pc) {
    int64_t* cell = site_cell(s, pc);
    if (cell && (*cell == kWordFloat || *cell == kWordBool)) return static_cast<EntryKind>(*cell);
    return EntryKind::Int;
}

void plan_region(TranslationState& s, const std::set<size_t>& excluded) {
    const auto& code = s.chunk.instructions;
    // Slots in this set stay in the frame as Values and get no register variable. It has to be
    // complete before the variables are handed out further down.
    std::set<size_t> containers = excluded;
    for (const auto& [slot, kind] : s.slot_kinds)
        if (kind == kWordSlot) containers.insert(slot);
    for (size_t pc = s.start; pc < s.end; ++pc)
        if (uses_slot_as_container(code[pc].op)) containers.insert(code[pc].a);
    // The iterable a ForNext walks, what it was made from, and a struct
    // whose fields are read, stay in their slots.
    for (size_t pc = s.start; pc < s.end && !frameless(s.mode); ++pc)
        if (jit_for_iterable_at(s.chunk, pc)) containers.insert(code[pc].a);
    for (size_t pc = s.start + 2; pc < s.end; ++pc)
        if (code[pc].op == O::ForNext && code[pc - 2].op == O::LoadLocal) containers.insert(code[pc - 2].a);
    for (size_t pc = s.start + 1; pc < s.end && !frameless(s.mode); ++pc)
        if (code[pc].op == O::FieldGet && code[pc - 1].op == O::LoadLocal) containers.insert(code[pc - 1].a);
    mark_record_slots(s, containers);
    // So does the slot a builtin's text, array or struct is stored into.
    static const JitCalleeLookup kNoLookup;
    for (size_t pc = s.start + 1; pc + 1 < s.end && !frameless(s.mode); ++pc) {
        std::optional<uint32_t> slot = code[pc].op == O::Call ? jit_slot_store_at(s.chunk, pc + 1) : std::nullopt;
        // The site check stands first so that the name is looked up only for a call it has
        // accepted.
        if (slot && jit_native_call_site(s.chunk, pc, s.callee_lookup ? *s.callee_lookup : kNoLookup) &&
            jit_builtin_gives_value(s.chunk.names[code[pc - 1].a]->text))
            containers.insert(*slot);
    }
    // So does the array of `a = push(a, x)`.
    for (size_t pc = s.start; pc < s.end && !frameless(s.mode); ++pc)
        if (jit_push_into_slot_at(s.chunk, pc) || jit_push_expression_end(s.chunk, pc) ||
            jit_push_element_at(s.chunk, pc))
            containers.insert(code[pc].a);
    // All these planners work on the one set, and the order matters at least for the first, which
    // skips slots that are already in it.
    plan_called_array_slots(s, containers);
    plan_pushed_parameters(s, containers);
    plan_element_slots(s, containers);
    plan_struct_literal_slots(s, containers);
    plan_element_field_slots(s, containers);
    plan_text_slots(s, containers);
    plan_for_item_slots(s, containers);
    plan_destructured_slots(s, containers);
    plan_nullable_slots(s, containers);
    for (size_t pc = s.start; pc < s.end; ++pc) {
        const Instruction& ins = code[pc];
        // A block starts at each jump target inside the region and right after each jump. Indexing
        // the map is what creates the block; targets outside get none, as they leave the region.
        if (is_jump(ins.op)) {
            if (in_region(s, ins.target())) s.blocks[ins.target()];
            if (pc + 1 < s.end) s.blocks[pc + 1];
        }
        if (!is_slot_access(ins.op) || containers.count(ins.a) || s.var_of_slot.count(ins.a)) continue;
        // The limit is the width of the 64-bit masks, in which a variable's index is also its bit.
        if (s.vars.size() == 64) continue;  // the rest stay in their slots (and exit)
        s.var_of_slot[ins.a] = static_cast<int>(s.vars.size());
        SlotRegister var;
        var.slot = ins.a;
        if (auto kind = s.slot_kinds.find(ins.a); kind != s.slot_kinds.end())
            var.kind = static_cast<EntryKind>(kind->second);
        s.vars.push_back(var);
    }
    // Stores are marked for the whole region, so that below only variables the code can change
    // receive a dirty bit.
    for (size_t pc = s.start; pc < s.end; ++pc) {
        const Instruction& ins = code[pc];
        if ((ins.op == O::StoreLocal || ins.op == O::DefineLocal) && s.var_of_slot.count(ins.a))
            s.vars[static_cast<size_t>(s.var_of_slot[ins.a])].stored = true;
    }
    // Bits set here tell mark_entry_loads that a variable already has its value, so that a
    // parameter read first is not taken for a load from a frame the unit does not have.
    uint64_t defined = 0;
    if (frameless(s.mode)) {
        // The parameters are defined from the arguments.
        for (size_t slot = 0; slot < s.chunk.local_names.size(); ++slot)
            if (param_index(s, slot) >= 0 && s.var_of_slot.count(slot)) defined |= uint64_t{1} << s.var_of_slot[slot];
    }
    for (size_t pc = s.start; pc + 1 < s.end; ++pc) {
        const Instruction& ins = code[pc];
        bool load = ins.op == O::LoadVar || ins.op == O::LoadGlobal;
        if (!load || code[pc + 1].op != O::Call || ins.a >= s.chunk.names.size()) continue;
        const std::string& name = s.chunk.names[ins.a]->text;
        bool pushes = name == "push" || name == "append";
        bool native = s.natives && jit_native_call_site(s.chunk, pc + 1, s.callee_lookup ? *s.callee_lookup : JitCalleeLookup{});
        // There is one word per name, however many calls use it: a second call of len finds the
        // first one's entry and adds nothing.
        if ((inline_builtin_name(name) || name == "len" || name == kForIterableName || pushes || native) && !s.builtin_checks.count(name)) {
            x86::Mem word = s.cc.newStack(8, 8);
            word.setSize(8);
            s.builtin_checks.emplace(name, word);
        }
    }
    plan_leaf_checks(s);
    plan_operator_checks(s);
    if (s.field_sites)
        for (size_t pc = s.start; pc < s.end; ++pc)
            if (jit_slot_null_test_at(s.chunk, pc)) {
                x86::Mem word = s.cc.newStack(8, 8);
                word.setSize(8);
                // Unlike the builtin words, these are kept per instruction: two null tests of the
                // same slot have a word each.
                s.null_test_checks.emplace(pc, word);
            }
    plan_global_places(s);
    // This needs var_of_slot to be complete, and the dirty bits below need its from_entry marks.
    // Counting predecessors in turn needs every block to exist.
    mark_entry_loads(s, defined);
    count_predecessors(s);
    // Only the exits of units on a frame write variables back, so only
    // there does a store need to set a bit for them to test.
    bool writes_back = s.mode == UnitMode::Function || s.mode == UnitMode::Loop;
    int next_bit = 0;
    for (SlotRegister& var : s.vars)
        if (writes_back && !var.from_entry && var.stored) var.dirty_bit = next_bit++;
}

void emit_prologue(TranslationState& s, x86::Gp direct_arg) {
    auto& cc = s.cc;
    if (!frameless(s.mode)) cc.mov(context_word(s, context_offset_exit_code()), 0);
    forget_builtin_checks(s);
    reset_global_places(s);
    if (s.mode == UnitMode::Loop) {
        s.trips = cc.newInt64("trips");
        // Writing the 32-bit half of a register clears the upper half too on x86-64, so this
        // shorter form zeroes all 64 bits. The same holds for the dirty word and the variables
        // below.
        cc.xor_(s.trips.r32(), s.trips.r32());
    }
    bool any_dirty = std::any_of(s.vars.begin(), s.vars.end(), [](const SlotRegister& v) { return v.dirty_bit >= 0; });
    if (any_dirty) {
        s.dirty = cc.newInt64("dirty");
        cc.xor_(s.dirty.r32(), s.dirty.r32());
    }
    // Entry loads read the frame's slots in place, with no call: a call
    // here would leave every variable in memory when the loop begins. A
    // slot that holds no Int: the VM runs the region from its start.
    size_t last_loaded = 0;
    bool loads = false;
    for (const SlotRegister& var : s.vars) {
        if (!var.from_entry || frameless(s.mode)) continue;
        // Only the highest slot is remembered, so a single bounds check covers all the loads.
        last_loaded = std::max(last_loaded, var.slot);
        loads = true;
    }
    asmjit::Label not_int;
    x86::Gp slots;
    if (loads) {
        ExitStub stub;
        stub.label = not_int = cc.newLabel();
        stub.pc = s.start;
        // Nothing has been stored when this exit is taken, and some variables may not be loaded
        // yet, so writing them back would put wrong values into the frame.
        stub.write_back = false;
        s.exits.push_back(stub);
        cc.cmp(context_word(s, context_offset_local_slot_count()), asmjit::imm(last_loaded));
        // Leaves when the count is at or below the highest slot: with slot 5 as the last one
        // loaded, a frame of 5 slots is refused and one of 6 passes. It must come before the first
        // read of the slots.
        cc.jbe(not_int);
        slots = cc.newInt64("slots");
        cc.mov(slots, context_word(s, context_offset_local_slots()));
    }
    if (s.mode == UnitMode::Leaf) s.leaf_block = direct_arg;
    bool writes_back = s.mode == UnitMode::Function || s.mode == UnitMode::Loop;
    for (SlotRegister& var : s.vars) {
        // Each variable gets both an integer and a floating-point virtual register, and its kind
        // decides which one is filled here.
        var.reg = cc.newInt64("slot%u", static_cast<unsigned>(var.slot));
        var.vec = cc.newXmmSd("fslot%u", static_cast<unsigned>(var.slot));
        int param = frameless(s.mode) ? param_index(s, var.slot) : -1;
        if (param >= 0 && s.mode == UnitMode::Leaf) {
            // A leaf's arguments lie in the caller's array, one word each;
            // an Int the body turns into a Float is held as one from entry.
            bool widened = s.leaf_unit && jit_leaf_argument_kind(s.leaf_unit->kinds_key,
                                                                 static_cast<size_t>(param)) == kWordInt;
            if (var.kind == EntryKind::Float && widened) {
                // cvtsi2sd writes only the low half of the vector register, so clearing it first
                // removes any dependence on its old contents. An argument word of 3 is then held
                // as 3.0, and the argument with index 2 is read from byte 16 of the array.
                cc.xorps(var.vec, var.vec);
                cc.cvtsi2sd(var.vec, x86::qword_ptr(direct_arg, param * 8));
            } else if (var.kind == EntryKind::Float)
                cc.movsd(var.vec, x86::qword_ptr(direct_arg, param * 8));
            else
                cc.mov(var.reg, x86::qword_ptr(direct_arg, param * 8));
        } else if (param == 0) {
            // In the direct entry the argument itself arrives in the register, where a leaf gets a
            // pointer to its arguments.
            cc.mov(var.reg, direct_arg);
        } else if (var.from_entry && !frameless(s.mode)) {
            // A slot's tag is read from the first byte of its Value and its payload from 8 bytes
            // further on.
            auto at = static_cast<int32_t>(var.slot * sizeof(Value));
            ValueTag tag = var.kind == EntryKind::Float  ? ValueTag::Float
                           : var.kind == EntryKind::Bool ? ValueTag::Bool
                                                         : ValueTag::Int;
            cc.cmp(x86::byte_ptr(slots, at), asmjit::imm(static_cast<int>(tag)));
            // The payload may be read only once the tag matches the planned kind, since the same 8
            // bytes mean different things for an Int and a Float. A mismatch in any one slot gives
            // up the whole entry.
            cc.jne(not_int);
            if (var.kind == EntryKind::Float)
                cc.movsd(var.vec, x86::qword_ptr(slots, at + 8));
            else
                cc.mov(var.reg, x86::qword_ptr(slots, at + 8));
        } else if (!var.from_entry && !writes_back) {
            // Stored before any read, and no exit writes it back: nothing
            // reads it before the code gives it a value.
        } else if (var.kind == EntryKind::Float) {
            // Zeroing gives the register a defined value on paths that reach a join or an exit
            // before the first store. A stored variable's dirty bit is still clear there, which
            // keeps that zero out of the frame.
            cc.xorps(var.vec, var.vec);
        } else {
            cc.xor_(var.reg.r32(), var.reg.r32());
        }
    }
}

Status<std::string> translate_region(TranslationState& s) {
    const auto& code = s.chunk.instructions;
    jit_open_cold_paths(s);
    for (size_t pc = s.start; pc < s.end; ++pc) {
        auto block = s.blocks.find(pc);
        if (block != s.blocks.end()) {
            // Falling into a block is treated like a jump to it, so that the block receives its
            // stack from this path as it does from the others. After a return or an unconditional
            // jump there is no such path.
            if (!s.terminated) jump_to(s, pc, pc, true);
            BlockState& state = block->second;
            if (!state.reached) {
                // No path leads here (yet, and none will from below).
                s.terminated = true;
                continue;
            }
            s.cc.bind(state.label);
            // What was learnt about records on one path need not hold on another that leads here,
            // so it is dropped at the start of a block.
            s.known_records.clear();
            s.known_slot_records.clear();
            jit_places_at_block(s, pc);
            jit_arrays_at_block(s, pc);
            // The stack is rebuilt from what the block recorded, not from the code just above it.
            // Inherited entries lie at the bottom and the block's parameters go on top in order,
            // so the last parameter is the top of the stack.
            s.stack.clear();
            if (state.inherited) s.stack = state.entries;
            for (size_t i = 0; i < state.params.size(); ++i) {
                StackEntry entry;
                entry.reg = state.params[i];
                entry.kind = state.kinds[i];
                s.stack.push_back(entry);
            }
            if (s.trace && (state.inherited || !state.params.empty()))
                jit_trace("JIT: Block at PC " + std::to_string(pc) + " has " + std::to_string(state.params.size()) +
                          " params, stack restored\n");
            s.terminated = false;
        } else if (s.terminated) {
            // Dead code is passed over until the next block that some path reaches.
            continue;
        }
        bool function_trace = s.trace && s.mode == UnitMode::Function;
        if (s.trace && !function_trace)
            jit_trace("JIT: Translating PC " + std::to_string(pc) + " " + instruction_debug(s.chunk, code[pc]) +
                      " (stack depth " + std::to_string(s.stack.size()) + ")\n");
        if (s.direct_values && !direct_values_in_order(s, pc))
            return fail("Translation failed at PC " + std::to_string(pc) + ": the direct entry's Values moved");
        s.current_pc = pc;
        // One instruction that fails ends the translation of the whole region; the message carries
        // its PC.
        if (auto done = translate_instruction(s, pc); !done.ok()) {
            if (function_trace)
                jit_trace("JIT: PC " + std::to_string(pc) + " FAILED: " + done.error() + ", instruction: " +
                          instruction_debug(s.chunk, code[pc]) + ", stack depth: " + std::to_string(s.stack.size()) +
                          "\n");
            return fail("Translation failed at PC " + std::to_string(pc) + ": " + done.error());
        }
        if (function_trace)
            jit_trace("JIT: PC " + std::to_string(pc) + " OK, stack depth now: " + std::to_string(s.stack.size()) + "\n");
        forget_moved_records(s, pc, s.fused);
        // A translator that covered several instructions leaves the number of extra ones in fused.
        // With pc at 10 and fused at 2, the loop's own step then leads to 13. The count is passed
        // on above before it is cleared, or the next instruction would skip as well.
        pc += s.fused;
        s.fused = 0;
    }
    s.current_pc = s.end;
    // Code that runs off the end leaves through jump_to as well, with s.end as its target.
    if (!s.terminated) jump_to(s, s.end, s.end, true);
    return Unit{};
}

namespace {


// The key loads an element run of a name compiles: a local, an Int
// constant or a name (the top level's `x[i]`).
bool run_key_load(const BytecodeChunk& chunk, const Instruction& key) {
    // The index is checked against the constants before the kind is read, so an operand out of
    // range is simply no key.
    bool int_constant = key.op == O::LoadConst && key.a < chunk.constants.size() &&
                        chunk.constants[key.a].kind() == Constant::Kind::Int;
    return key.op == O::LoadLocal || int_constant || jit_loads_name(chunk, key);
}

}  // namespace

bool jit_loads_name(const BytecodeChunk& chunk, const Instruction& ins) {
    return (ins.op == O::LoadVar || ins.op == O::LoadGlobal) && ins.a < chunk.names.size();
}

bool jit_loads_len(const BytecodeChunk& chunk, const Instruction& ins) {
    return jit_loads_name(chunk, ins) && chunk.names[ins.a]->text == "len";
}

// Matches three instructions starting at pc: the name, the key and the IndexGet. Callers that
// stand on the IndexGet pass pc - 2.
bool jit_name_element_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    if (pc + 2 >= code.size() || code[pc + 2].op != O::IndexGet) return false;
    return jit_loads_name(chunk, code[pc]) && run_key_load(chunk, code[pc + 1]);
}

bool jit_name_element_write_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    // The full run is name, key, IndexSet, store and Pop; the value to write was pushed before it.
    if (pc + 4 >= code.size() || code[pc + 2].op != O::IndexSet || code[pc + 4].op != O::Pop) return false;
    const Instruction& load = code[pc];
    const Instruction& store = code[pc + 3];
    // The container must go back to the very name it came from, through the same kind of access. A
    // LoadVar followed by StoreGlobal, or a store to another name, does not match.
    bool stores_back = store.a == load.a && ((load.op == O::LoadVar && store.op == O::StoreVar) ||
                                             (load.op == O::LoadGlobal && store.op == O::StoreGlobal));
    return stores_back && jit_loads_name(chunk, load) && run_key_load(chunk, code[pc + 1]);
}

// An instruction counts as inside a loop when a jump at or after it goes back to it or to before
// it, within the region. For pc 12, a JumpBack at 20 to 8 gives true; if the region began at 10,
// that target would lie outside and not count.
bool jit_in_loop(const TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    for (size_t j = pc; j < s.end && j < code.size(); ++j)
        if (is_jump(code[j].op) && code[j].target() <= pc && code[j].target() >= s.start) return true;
    return false;
}

// Tells whether the count instructions after pc may be translated together with it. None may start
// a block, since a jump to it would land inside the fused code and its label would never be bound.
// The instruction at pc itself may start one.
bool fusable_run(const TranslationState& s, size_t pc, size_t count) {
    if (pc + count >= s.end) return false;
    for (size_t i = pc + 1; i <= pc + count; ++i)
        if (s.blocks.count(i)) return false;
    return true;
}

bool top_scalars(const TranslationState& s, size_t count) {
    // This check comes first because the subtraction below is unsigned and would wrap on a stack
    // that is too short.
    if (s.stack.size() < count) return false;
    for (size_t i = s.stack.size() - count; i < s.stack.size(); ++i)
        if (!scalar_kind(s.stack[i].kind)) return false;
    return true;
}

bool int_key_load(const TranslationState& s, const Instruction& key) {
    if (key.op == Opcode::LoadLocal) {
        auto var = s.var_of_slot.find(key.a);
        // A local qualifies only if it is a register variable planned as Int. One that stayed in
        // the frame has no entry here and gives false, even if it holds an Int at run time.
        return var != s.var_of_slot.end() && s.vars[static_cast<size_t>(var->second)].kind == EntryKind::Int;
    }
    return key.op == Opcode::LoadConst && key.a < s.chunk.constants.size() &&
           s.chunk.constants[key.a].kind() == Constant::Kind::Int;
}

bool mutable_slot_binding(const BytecodeChunk& chunk, uint32_t slot) {
    // A slot with no recorded binding kind counts as mutable, the answer that assumes least about
    // it.
    return slot >= chunk.local_binding_kinds.size() || chunk.local_binding_kinds[slot] == BindingKind::Mutable;
}

// Judges an instruction by itself, without its neighbours. Those that translate only as part of a
// longer pattern are refused here and decided by translates_at.
bool translates(const BytecodeChunk& chunk, const Instruction& ins) {
    switch (ins.op) {
        case O::LoadConst: {
            if (ins.a >= chunk.constants.size()) return false;
            Constant::Kind kind = chunk.constants[ins.a].kind();
            return kind == Constant::Kind::Int || kind == Constant::Kind::Bool || kind == Constant::Kind::None ||
                   kind == Constant::Kind::Float;
        }
        case O::Pop: case O::Dup: case O::Add: case O::Sub: case O::Mul: case O::Div: case O::Mod: case O::Negate:
        case O::Equal: case O::NotEqual: case O::LessThan: case O::GreaterThan: case O::LessEqual:
        case O::GreaterEqual: case O::Not: case O::And: case O::Or: case O::Jump: case O::JumpBack:
        case O::JumpIfFalse: case O::JumpIfTrue: case O::LoadLocal: case O::StoreLocal: case O::DefineLocal:
        case O::LoadVar: case O::LoadGlobal: case O::StoreVar: case O::StoreGlobal: case O::Call: case O::Return:
        case O::ReturnNone: case O::IndexGetInPlace: case O::IndexSetInPlace: case O::PushScope: case O::PopScope:
        case O::LoadCapture: case O::StoreCapture:
            return true;
        default: return false;
    }
}

bool translates_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    if (pc >= code.size()) return false;
    const Instruction& ins = code[pc];
    // Most of the pattern tests below take the PC where their pattern starts, so the instruction's
    // place in the pattern is subtracted first. The guard before each subtraction keeps it from
    // wrapping at the start of the chunk.
    if (ins.op == O::ForNext) return for_next_step(chunk, pc);
    if (ins.op == O::MakeArray) return jit_new_array_at(chunk, pc);
    if (ins.op == O::MakeDict) return jit_new_dict_at(chunk, pc);
    if (ins.op == O::MakeStruct) return jit_new_struct_at(chunk, pc);
    if (ins.op == O::CallNative) return jit_destructured_item_at(chunk, pc);
    if (ins.op == O::IndexGet)
        return (pc >= 2 && (jit_name_element_at(chunk, pc - 2) ||
                            (code[pc - 2].op == O::IndexGetInPlace && run_key_load(chunk, code[pc - 1]) &&
                             !jit_loads_name(chunk, code[pc - 1])))) ||
               jit_global_place_index_at(chunk, pc) || jit_slot_field_place_index_at(chunk, pc);
    if (ins.op == O::IndexSet)
        return (pc >= 2 && jit_name_element_write_at(chunk, pc - 2)) || jit_global_place_index_at(chunk, pc);
    if (ins.op == O::FieldGet && pc >= 3 && jit_name_element_field_at(chunk, pc - 3)) return true;
    if (ins.op == O::FieldSet && pc >= 3 && jit_name_element_field_write_at(chunk, pc - 3)) return true;
    if (ins.op == O::FieldGet && pc >= 1 && jit_global_element_method_at(chunk, pc - 1)) return true;
    if ((ins.op == O::FieldGet || ins.op == O::FieldSet) && pc >= 1 && jit_global_element_field_at(chunk, pc - 1))
        return true;
    if (ins.op == O::FieldGet && pc >= 2 && jit_slot_field_method_at(chunk, pc - 2)) return true;
    bool after_element = pc > 0 && code[pc - 1].op == O::IndexGetInPlace;
    if (ins.op == O::FieldGet) return after_element || (pc > 0 && code[pc - 1].op == O::LoadLocal);
    if (ins.op == O::FieldSet && pc > 0 && jit_slot_field_write_at(chunk, pc - 1)) return true;
    // Accepts a write to a field of an array element that follows the order key, IndexGetInPlace,
    // FieldSet, the same key again, IndexSetInPlace on the same slot, Pop. The key must be an
    // equal instruction both times, so that the element goes back to where it was read.
    if (ins.op == O::FieldSet)
        return after_element && pc + 3 < code.size() && pc >= 2 && code[pc + 1] == code[pc - 2] &&
               code[pc + 2].op == O::IndexSetInPlace && code[pc + 2].a == code[pc - 1].a && code[pc + 3].op == O::Pop;
    // A constant of another kind, such as a text, has no translation alone and is accepted only
    // where a surrounding run, argument or test takes it in.
    if (ins.op == O::LoadConst && !translates(chunk, ins))
        return jit_in_text_run(chunk, pc) || jit_in_struct_run(chunk, pc) || jit_text_argument_at(chunk, pc) ||
               (pc > 0 && (jit_text_test_at(chunk, pc - 1) || jit_character_test_at(chunk, pc - 1)));
    return translates(chunk, ins);
}

Status<std::string> translate_instruction(TranslationState& s, size_t pc) {
    const Instruction& ins = s.chunk.instructions[pc];
    // The runs are tried before the switch, because they start with instructions it would
    // otherwise translate one by one. When one of them takes over, the instruction is done.
    if (translate_text_run(s, pc)) return Unit{};
    if (translate_struct_run(s, pc)) return Unit{};
    switch (ins.op) {
        case O::LoadConst: case O::Pop: case O::Dup: case O::Add: case O::Sub: case O::Mul: case O::Div:
        case O::Mod: case O::Negate: case O::Equal: case O::NotEqual: case O::LessThan: case O::GreaterThan:
        case O::LessEqual: case O::GreaterEqual: case O::Not: case O::And: case O::Or:
            return translate_arith(s, pc, ins);
        case O::Jump: case O::JumpBack: case O::JumpIfFalse: case O::JumpIfTrue:
            return translate_jump(s, pc, ins);
        case O::LoadLocal: case O::StoreLocal: case O::DefineLocal: case O::LoadVar: case O::LoadGlobal:
        case O::StoreVar: case O::StoreGlobal:
            return translate_variable(s, pc, ins);
        case O::LoadCapture: case O::StoreCapture:
            return translate_capture(s, pc, ins);
        case O::Call:
            return translate_call(s, pc, ins);
        case O::Return: case O::ReturnNone:
            return translate_return(s, pc, ins);
        case O::IndexGetInPlace: case O::IndexSetInPlace:
            return translate_index(s, pc, ins);
        case O::IndexGet: case O::IndexSet:
            return translate_place_index(s, pc, ins);
        case O::MakeArray:
            // The direct entry's own way of building the array is tried first. Only if it declines
            // does the mode decide between failing and the general path.
            if (direct_value_array(s, pc, ins)) return Unit{};
            if (s.mode == UnitMode::Direct) return fail(std::string("array literal the direct entry cannot build"));
            translate_new_array(s, pc, ins);
            return Unit{};
        case O::MakeStruct:
            translate_new_struct(s, pc, ins);
            return Unit{};
        case O::MakeDict:
            translate_new_dict(s, pc);
            return Unit{};
        case O::PushScope: case O::PopScope:
            // Failing here stops the translation of a frameless unit as a whole, whereas the
            // opcodes under default merely end a leaf's path.
            if (frameless(s.mode)) return fail(std::string("the direct entry opens no scopes"));
            call_helper(s,
                        ins.op == O::PushScope ? reinterpret_cast<const void*>(&jit_push_scope)
                                               : reinterpret_cast<const void*>(&jit_pop_scope),
                        {s.ctx}, nullptr);
            // What was established about builtin names before the scope changed is not carried
            // past it.
            forget_builtin_checks(s);
            return Unit{};
        default:
            if (s.mode == UnitMode::Direct)
                return fail("Unsupported opcode for JIT: " + instruction_debug(s.chunk, ins));
            // A leaf fails back to the VM here (its body changed nothing).
            exit_here(s, pc);
            return Unit{};
    }
}

}  // namespace zorv
