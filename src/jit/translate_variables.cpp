// Variables: local slots in registers, names through the VM's lookup.
#include <algorithm>
#include <bit>
#include <optional>

#include "jit/blocks.hpp"
#include "jit/for_items.hpp"
#include "jit/frame_words.hpp"
#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// Entries that still read a variable get their own copy before it changes.
void detach_readers(TranslationState& s, int var) {
    const SlotRegister& home = s.vars[static_cast<size_t>(var)];
    for (StackEntry& entry : s.stack) {
        if (entry.var != var) continue;
        if (home.kind == EntryKind::Float) {
            entry.vec = s.cc.newXmmSd();
            s.cc.movapd(entry.vec, home.vec);
            entry.in_vec = true;
            entry.var = -1;
            continue;
        }
        x86::Gp copy = s.cc.newInt64();
        s.cc.mov(copy, s.vars[static_cast<size_t>(var)].reg);
        entry.reg = copy;
        entry.var = -1;
    }
}

// A Float entry into a Float variable's vector register.
void store_double(TranslationState& s, x86::Xmm into, const StackEntry& top) {
    auto& cc = s.cc;
    if (top.in_vec) {
        cc.movapd(into, top.vec);
    } else if (top.var >= 0 && s.vars[static_cast<size_t>(top.var)].kind == EntryKind::Float) {
        cc.movapd(into, s.vars[static_cast<size_t>(top.var)].vec);
    } else if (top.var < 0 && top.lazy) {
        cc.movsd(into, cc.newDoubleConst(asmjit::ConstPoolScope::kLocal, std::bit_cast<double>(*top.constant)));
    } else {
        cc.movq(into, entry_value(s, top));
    }
}

const std::string* name_of(const TranslationState& s, const Instruction& ins) {
    return ins.a < s.chunk.names.size() ? &s.chunk.names[ins.a]->text : nullptr;
}

}  // namespace

bool jit_for_iterable_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    if (pc + 4 >= code.size() || code[pc].op != O::LoadLocal) return false;
    const Instruction& load = code[pc + 1];
    const Instruction& store = code[pc + 3];
    bool named = (load.op == O::LoadVar || load.op == O::LoadGlobal) && load.a < chunk.names.size() &&
                 chunk.names[load.a]->text == kForIterableName;
    bool stores = store.op == O::DefineLocal || (store.op == O::StoreLocal && mutable_slot_binding(chunk, store.a));
    return named && code[pc + 2].op == O::Call && code[pc + 2].a == 1 && stores && code[pc + 4].op == O::Pop;
}

namespace {

// The exit before the instruction at `pc` once the builtin `load` names
// was checked to mean it still, or nothing where the name has no check.
std::optional<asmjit::Label> checked_builtin(TranslationState& s, size_t pc, const Instruction& load) {
    asmjit::Label exit = side_exit(s, pc);
    if (!emit_builtin_check(s, s.chunk.names[load.a]->text, load.op == O::LoadGlobal, exit)) {
        s.exits.pop_back();
        return std::nullopt;
    }
    return exit;
}

// `for x in a` of a slot: LoadLocal a, the builtin's load, Call(1), then
// the store of the loop's own slot and Pop. An array goes there as the
// builtin returns it; anything else, or the name rebound, leaves before
// the load and the VM makes the call.
bool for_iterable(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (!fusable_run(s, pc, 4) || !jit_for_iterable_at(s.chunk, pc) || s.var_of_slot.count(code[pc + 3].a))
        return false;
    const Instruction& load = code[pc + 1];
    const Instruction& store = code[pc + 3];
    std::optional<asmjit::Label> exit = checked_builtin(s, pc, load);
    if (!exit) return false;
    x86::Gp done = s.cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_iterable_slot),
                {s.ctx, asmjit::imm(code[pc].a), asmjit::imm(store.a)}, &done);
    check_exit_code(s, *exit);
    s.fused = 4;
    return true;
}

// `len(x)` of the value loaded at `pc` (the name's load and the Call
// next): the exit before that load once `len` was checked to mean the
// builtin, or nothing where the code is no such call or has no check.
std::optional<asmjit::Label> checked_len_call(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    const Instruction& next = code[pc + 1];
    bool len_call = (next.op == O::LoadVar || next.op == O::LoadGlobal) && code[pc + 2].op == O::Call &&
                    code[pc + 2].a == 1 && next.a < s.chunk.names.size() && s.chunk.names[next.a]->text == "len";
    if (!len_call) return std::nullopt;
    return checked_builtin(s, pc, next);
}

// A slot that holds no word stays in its frame slot: its value is copied
// into another such slot (`mut b = a`) or measured (`len(a)`) where it
// lies; any other use leaves before the load.
bool slot_value_use(TranslationState& s, size_t pc, const Instruction& ins) {
    const auto& code = s.chunk.instructions;
    if (frameless(s.mode) || pc + 2 >= s.end || s.blocks.count(pc + 1) || s.blocks.count(pc + 2)) return false;
    const Instruction& next = code[pc + 1];
    bool store = next.op == O::DefineLocal || next.op == O::StoreLocal;
    if (store && code[pc + 2].op == O::Pop && !s.var_of_slot.count(next.a)) {
        bool reassigns = next.op == O::StoreLocal && next.a < s.chunk.local_binding_kinds.size() &&
                         s.chunk.local_binding_kinds[next.a] != BindingKind::Mutable;
        if (reassigns) return false;
        asmjit::Label exit = side_exit(s, pc);
        x86::Gp done = s.cc.newInt64();
        call_helper(s, reinterpret_cast<const void*>(&jit_copy_slot), {s.ctx, asmjit::imm(ins.a), asmjit::imm(next.a)},
                    &done);
        check_exit_code(s, exit);
        s.fused = 2;
        return true;
    }
    if (for_iterable(s, pc)) return true;
    std::optional<asmjit::Label> exit = checked_len_call(s, pc);
    if (!exit) return false;
    StackEntry out = new_entry(s, EntryKind::Int);
    asmjit::Label slow = s.cc.newLabel();
    asmjit::Label done = s.cc.newLabel();
    jit_array_len_in_place(s, ins.a, out.reg, slow, done);
    s.cc.bind(slow);
    call_helper(s, reinterpret_cast<const void*>(&jit_len_slot), {s.ctx, asmjit::imm(ins.a)}, &out.reg);
    check_exit_code(s, *exit);
    s.cc.bind(done);
    s.stack.push_back(out);
    s.fused = 2;
    return true;
}

// `return a` of a slot that holds no word: the entry stands for the slot,
// whose Value the return's exit hands the VM with nothing written back.
bool slot_return(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (s.mode != UnitMode::Function || pc + 1 >= s.end || s.blocks.count(pc + 1) || code[pc + 1].op != O::Return)
        return false;
    s.stack.push_back(lazy_slot_entry(code[pc].a));
    return true;
}

// One word pushed onto the array in `slot` as the VM's in-place push
// does it; a refused push leaves through `exit`.
void push_word(TranslationState& s, uint32_t slot, const StackEntry& item, asmjit::Label exit) {
    x86::Gp word = entry_value(s, item);
    asmjit::Label slow = s.cc.newLabel();
    asmjit::Label pushed = s.cc.newLabel();
    jit_push_in_place(s, slot, item.kind, word, slow, pushed);
    s.cc.bind(slow);
    x86::Gp done = s.cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_push_slot),
                {s.ctx, asmjit::imm(slot), word, asmjit::imm(static_cast<int64_t>(item.kind))}, &done);
    check_exit_code(s, exit);
    s.cc.bind(pushed);
}

// The instructions after the load of `a` at `pc` and before `to` that
// compute what a push pushes, every exit leaving before that load with the
// stack as it is now (nothing is pushed yet); the name loads in `inner`
// and their Calls are left for the pushes. False when one does not translate.
bool translate_pushed_value(TranslationState& s, size_t pc, size_t to, const std::vector<size_t>& inner) {
    s.exit_before.emplace(pc, s.stack);
    bool computed = true;
    for (size_t i = pc + 1; i < to && !s.terminated && computed; ++i) {
        if (std::find(inner.begin(), inner.end(), i) != inner.end()) {
            ++i;
            continue;
        }
        computed = translate_instruction(s, i).ok();
        // An instruction that took the ones after it in (a slot's `len`).
        i += s.fused;
        s.fused = 0;
    }
    s.exit_before.reset();
    return computed;
}

// `a = push(a, x)` for an array in a slot and a word x, loaded or
// computed, or a small literal of such words (`[i, x]`), or a chain of
// pushes of words (`a = push(push(a, x), y)`): the words are computed
// first (they never read `a`), then each is pushed in place as the VM's
// push does, after the check that `push` is still the builtin; anything
// else, a failed check or an exit while computing leaves before the load
// of `a`. A chain's later push that is refused leaves after the push
// before it, with `a` as the array the VM then pushes onto.
bool push_into_slot(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (frameless(s.mode) || s.mode == UnitMode::Script) return false;
    size_t name_at = jit_push_into_slot_at(s.chunk, pc) ? pc + 2 : jit_push_expression_end(s.chunk, pc);
    if (name_at == 0) return false;
    if (!fusable_run(s, pc, name_at + 3 - pc)) return false;
    uint32_t slot = code[pc].a;
    bool own = slot >= s.chunk.local_binding_kinds.size() || s.chunk.local_binding_kinds[slot] == BindingKind::Mutable;
    if (!own) return false;
    std::vector<size_t> inner = jit_push_chain_inner(s.chunk, pc);
    for (size_t i = pc + 1; i < name_at; ++i)
        if (code[i].op == O::LoadLocal && !s.var_of_slot.count(code[i].a)) return false;
    std::vector<size_t> names = inner;
    names.push_back(name_at);
    for (size_t at : names)
        if (!s.builtin_checks.count(s.chunk.names[code[at].a]->text)) return false;
    asmjit::Label exit = side_exit(s, pc);
    for (size_t at : names) {
        if (!emit_builtin_check(s, s.chunk.names[code[at].a]->text, code[at].op == O::LoadGlobal, exit)) {
            s.exits.pop_back();
            return false;
        }
    }
    const std::vector<StackEntry> before = s.stack;
    // A literal's words are computed, then made into the array the helper pushes.
    size_t items = code[name_at - 1].op == O::MakeArray ? code[name_at - 1].a : 0;
    bool computed = translate_pushed_value(s, pc, items ? name_at - 1 : name_at, inner);
    size_t words = std::max<size_t>(items, 1) + inner.size();
    // A literal, a chain or a builtin's result must have given words.
    bool called = std::any_of(code.begin() + static_cast<std::ptrdiff_t>(pc + 1),
                              code.begin() + static_cast<std::ptrdiff_t>(name_at),
                              [](const Instruction& ins) { return ins.op == O::Call; });
    bool scalars = s.terminated || (!items && !called) || top_scalars(s, items ? items : words);
    if (!computed || !scalars || (!s.terminated && s.stack.size() != before.size() + words)) {
        s.stack = before;
        return false;
    }
    s.fused = name_at + 3 - pc;
    // The value's code left on every path: the push is never reached.
    if (s.terminated) return true;
    if (items) {
        SpilledArguments spilled = spill_call_arguments(s, s.stack.size() - items, items);
        x86::Gp done = s.cc.newInt64();
        call_helper(s, reinterpret_cast<const void*>(&jit_push_new_array_slot),
                    {s.ctx, spilled.address, asmjit::imm(items), asmjit::imm(spilled.kinds), asmjit::imm(slot)}, &done);
        check_exit_code(s, exit);
        return true;
    }
    std::vector<StackEntry> pushed(s.stack.end() - static_cast<std::ptrdiff_t>(words), s.stack.end());
    s.stack.resize(before.size());
    for (size_t j = 0; j < pushed.size(); ++j) {
        asmjit::Label refused = exit;
        if (j > 0) {
            // The VM goes on after the push before, `a`'s array on the stack.
            s.stack.push_back(lazy_slot_entry(slot));
            refused = side_exit(s, inner[j - 1] + 2);
            s.stack.resize(before.size());
        }
        push_word(s, slot, pushed[j], refused);
    }
    return true;
}

// `a = push(a, v)` of a `v` kept in its frame slot (a parameter the unit
// only pushes, say): the helper pushes its Value as the VM's push would.
bool push_frame_value(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (frameless(s.mode) || s.mode == UnitMode::Script || !jit_push_into_slot_at(s.chunk, pc)) return false;
    if (!fusable_run(s, pc, 5)) return false;
    const Instruction& value = code[pc + 1];
    uint32_t slot = code[pc].a;
    if (value.op != O::LoadLocal || s.var_of_slot.count(value.a) || !jit_in_frame_slot(s, value.a)) return false;
    if (!mutable_slot_binding(s.chunk, slot) || !jit_in_frame_slot(s, slot)) return false;
    const Instruction& name = code[pc + 2];
    asmjit::Label exit = side_exit(s, pc);
    if (!emit_builtin_check(s, s.chunk.names[name.a]->text, name.op == O::LoadGlobal, exit)) {
        s.exits.pop_back();
        return false;
    }
    asmjit::Label slow = s.cc.newLabel();
    asmjit::Label pushed = s.cc.newLabel();
    jit_push_slot_in_place(s, slot, value.a, slow, pushed);
    s.cc.bind(slow);
    x86::Gp done = s.cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_push_slot_value), {s.ctx, asmjit::imm(slot), asmjit::imm(value.a)},
                &done);
    check_exit_code(s, exit);
    s.cc.bind(pushed);
    s.fused = 5;
    return true;
}

// `a = push(a, b[k])` of an element of another frame slot's array: the key
// is computed as a push expression computes its words, then one helper
// reads the element where it lies and pushes it as the VM's push does; a
// failed check, an exit while computing the key, another container or a
// key out of range leaves before the load of `a` with nothing changed.
bool push_frame_element(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (frameless(s.mode) || s.mode == UnitMode::Script) return false;
    size_t at = jit_push_element_at(s.chunk, pc);
    if (at == 0) return false;
    if (!fusable_run(s, pc, at + 4 - pc)) return false;
    uint32_t slot = code[pc].a, from = code[at].a;
    if (!mutable_slot_binding(s.chunk, slot) || !jit_in_frame_slot(s, slot) || !jit_in_frame_slot(s, from))
        return false;
    // Words the push expressions push themselves, with no call, unless the
    // array held no word when the unit was made.
    if (jit_push_expression_end(s.chunk, pc) != 0) {
        const Value* sample = slot_sample(s, from);
        bool other = sample && sample->is(ValueTag::Array) && !sample->items().empty() &&
                     jit_word_kind_of(sample->items()[0]) == kSiteMixed;
        if (!other) return false;
    }
    // The key reads slots in registers, or measures one where it lies.
    for (size_t i = pc + 1; i < at; ++i) {
        bool measured = code[i + 1].op == O::LoadVar || code[i + 1].op == O::LoadGlobal;
        if (code[i].op == O::LoadLocal && !s.var_of_slot.count(code[i].a) && !measured) return false;
    }
    const Instruction& name = code[at + 1];
    if (!s.builtin_checks.count(s.chunk.names[name.a]->text)) return false;
    asmjit::Label exit = side_exit(s, pc);
    if (!emit_builtin_check(s, s.chunk.names[name.a]->text, name.op == O::LoadGlobal, exit)) {
        s.exits.pop_back();
        return false;
    }
    const std::vector<StackEntry> before = s.stack;
    bool computed = translate_pushed_value(s, pc, at, {});
    if (!computed || (!s.terminated && (s.stack.size() != before.size() + 1 || s.stack.back().kind != EntryKind::Int))) {
        s.stack = before;
        return false;
    }
    s.fused = at + 4 - pc;
    // The key's code left on every path: the push is never reached.
    if (s.terminated) return true;
    StackEntry key = s.stack.back();
    s.stack.pop_back();
    x86::Gp done = s.cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_push_slot_element),
                {s.ctx, asmjit::imm(slot), asmjit::imm(from), entry_value(s, key)}, &done);
    check_exit_code(s, exit);
    return true;
}

Status<std::string> store_local(TranslationState& s, size_t pc, const Instruction& ins) {
    if (s.stack.empty()) return fail(std::string("Stack empty"));
    auto found = s.var_of_slot.find(ins.a);
    bool reassigns_binding = ins.op == O::StoreLocal && ins.a < s.chunk.local_binding_kinds.size() &&
                             s.chunk.local_binding_kinds[ins.a] != BindingKind::Mutable;
    const StackEntry top = s.stack.back();
    EntryKind kind = found == s.var_of_slot.end() ? EntryKind::Int : s.vars[static_cast<size_t>(found->second)].kind;
    if (found == s.var_of_slot.end() || top.kind != kind || reassigns_binding) {
        if (s.mode == UnitMode::Direct) return fail(std::string("store the direct entry cannot take"));
        // A Float or Bool where an Int was assumed: the next translation
        // holds the slot as that kind.
        bool other_scalar = top.kind == EntryKind::Float || top.kind == EntryKind::Bool;
        bool wants = found != s.var_of_slot.end() && kind == EntryKind::Int && other_scalar && !reassigns_binding &&
                     !s.slot_kinds.count(ins.a);
        if (wants) s.wants.emplace(ins.a, static_cast<int64_t>(top.kind));
        if (!wants || !s.switch_kinds) {
            exit_here(s, pc);
            return Unit{};
        }
        s.vars[static_cast<size_t>(found->second)].kind = top.kind;
    }
    int var = found->second;
    if (top.var == var) return Unit{};
    detach_readers(s, var);
    SlotRegister& target = s.vars[static_cast<size_t>(var)];
    if (target.kind == EntryKind::Float)
        store_double(s, target.vec, top);
    else if (top.in_vec)
        move_to_word(s, target.reg, top.vec);
    else if (top.lazy && *top.constant == 0)
        s.cc.xor_(target.reg.r32(), target.reg.r32());
    else if (top.lazy)
        s.cc.mov(target.reg, asmjit::imm(*top.constant));
    else
        s.cc.mov(target.reg, entry_value(s, top));
    // Assigned on every path here already: the bit is set.
    bool known = s.defined_before[pc - s.start] >> var & 1;
    if (target.dirty_bit >= 0 && !known) s.cc.bts(s.dirty, asmjit::imm(target.dirty_bit));
    return Unit{};
}

}  // namespace

namespace {

// A loop unit leaves where an inline read or write of a global misses,
// instead of calling the helper that would do it: the VM runs the rest of
// that trip and the next one enters the code again, and the allocator has
// no call to work around there.
bool writes_leave_on_miss(const TranslationState& s) { return s.mode == UnitMode::Loop && !s.calls_on_miss; }

// So does a function unit at a missed read, the VM running the rest of
// that call. Its writes keep their helpers: a write that misses there is
// mostly the first to an array another name shares, met at every call.
bool reads_leave_on_miss(const TranslationState& s) {
    return (s.mode == UnitMode::Loop || s.mode == UnitMode::Function) && !s.calls_on_miss;
}

// What a missed read of global `name` (loaded by `load`) learns on the way
// out; `element`: the read is `name[key]`, whose key `key_load` loads.
std::optional<JitExitPlan::Learn> miss_learning(TranslationState& s, size_t site_pc, const Instruction& load,
                                                EntryKind kind, const Instruction* key_load = nullptr) {
    JitExitPlan::Learn learn;
    learn.site = site_cell(s, site_pc);
    learn.kind = static_cast<int64_t>(kind);
    learn.name = name_of(s, load);
    learn.name_index = load.a;
    learn.global_only = load.op == O::LoadGlobal ? 1 : 0;
    if (!key_load) return learn;
    learn.element = true;
    if (key_load->op == O::LoadLocal) {
        learn.key_slot = key_load->a;
        return learn;
    }
    // A negative constant misses every time: its helper reads it.
    if (key_load->op == O::LoadConst && key_load->a < s.chunk.constants.size() &&
        s.chunk.constants[key_load->a].kind() == Constant::Kind::Int) {
        learn.key = std::get<int64_t>(s.chunk.constants[key_load->a].value);
        if (learn.key >= 0) return learn;
    }
    return std::nullopt;
}

}  // namespace

// The Int key of an element run of a name, its load at `pc`: a local,
// a constant, or a name, whose failed load leaves at `exit` (before the
// run) with nothing changed; nothing when the key is compiled as no Int.
std::optional<StackEntry> run_key(TranslationState& s, size_t pc, asmjit::Label exit) {
    const Instruction& load = s.chunk.instructions[pc];
    if (load.op == O::LoadVar || load.op == O::LoadGlobal) {
        const std::string* name = name_of(s, load);
        if (!name || site_kind(s, pc) != EntryKind::Int) return std::nullopt;
        StackEntry key = new_entry(s, EntryKind::Int);
        // In place where the global's word may be, as a load of it is read.
        asmjit::Label done = s.cc.newLabel();
        KnownSet before = jit_places_before_call(s);
        // Its own exit, like the run's (made just before this load): only
        // the read's miss learns there.
        if (reads_leave_on_miss(s)) {
            asmjit::Label miss = learning_exit(s, pc - 1, *miss_learning(s, pc, load, EntryKind::Int));
            if (emit_global_word_read(s, pc, load, name, EntryKind::Int, key.reg, done, miss)) return key;
            s.exits.pop_back();
        }
        bool fast = emit_global_word_read(s, pc, load, name, EntryKind::Int, key.reg, done);
        KnownSet known = fast ? jit_places_before_call(s) : KnownSet{};
        call_helper(s, reinterpret_cast<const void*>(&jit_load_name_operand_kind),
                    {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(name)), asmjit::imm(load.a),
                     asmjit::imm(load.op == O::LoadGlobal ? 1 : 0),
                     asmjit::imm(reinterpret_cast<uint64_t>(site_cell(s, pc))), asmjit::imm(kWordInt)},
                    &key.reg);
        check_exit_code(s, exit);
        if (!jit_places_kept_by_read(s, before, known, fast)) s.known_places.here = {};
        s.cc.bind(done);
        return key;
    }
    if (load.op == O::LoadLocal) {
        auto var = s.var_of_slot.find(load.a);
        if (var == s.var_of_slot.end() || s.vars[static_cast<size_t>(var->second)].kind != EntryKind::Int)
            return std::nullopt;
    }
    size_t depth = s.stack.size();
    if (auto loaded = translate_instruction(s, pc); !loaded.ok() || s.stack.size() != depth + 1) return std::nullopt;
    StackEntry key = s.stack.back();
    s.stack.pop_back();
    return key;
}

namespace {

// `g[i]` of a name and an Int key: LoadVar g, the key's load, IndexGet,
// read by one helper through the VM's cache of the name.
bool name_element_read(TranslationState& s, size_t pc, const Instruction& ins) {
    if (s.mode == UnitMode::Script || !jit_name_element_at(s.chunk, pc) || !fusable_run(s, pc, 2)) return false;
    // An inner array goes where it lies (translate_place_elements.cpp).
    if (jit_place_element_use_at(s.chunk, pc + 2) || jit_global_element_call_use_at(s.chunk, pc + 2) ||
        jit_global_element_field_at(s.chunk, pc + 2))
        return false;
    asmjit::Label exit = side_exit(s, pc);
    std::optional<StackEntry> key = run_key(s, pc + 1, exit);
    if (!key) {
        s.exits.pop_back();
        return false;
    }
    EntryKind kind = site_kind(s, pc + 2);
    StackEntry out = new_entry(s, kind);
    x86::Gp key_word = entry_value(s, *key);
    asmjit::Label done = s.cc.newLabel();
    std::optional<JitExitPlan::Learn> learn =
        reads_leave_on_miss(s) ? miss_learning(s, pc + 2, ins, kind, &s.chunk.instructions[pc + 1]) : std::nullopt;
    if (learn) {
        asmjit::Label miss = learning_exit(s, pc, *learn);
        if (emit_global_element_read(s, pc, ins, name_of(s, ins), kind, key_word, out.reg, done, miss)) {
            s.stack.push_back(out);
            s.fused = 2;
            return true;
        }
        s.exits.pop_back();
    }
    KnownSet before = jit_places_before_call(s);
    bool fast = emit_global_element_read(s, pc, ins, name_of(s, ins), kind, key_word, out.reg, done);
    KnownSet known = fast ? jit_places_before_call(s) : KnownSet{};
    call_helper(s, reinterpret_cast<const void*>(&jit_name_element_get),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(name_of(s, ins))), asmjit::imm(ins.a),
                 asmjit::imm(ins.op == O::LoadGlobal ? 1 : 0), key_word,
                 asmjit::imm(reinterpret_cast<uint64_t>(site_cell(s, pc + 2))), asmjit::imm(static_cast<int64_t>(kind))},
                &out.reg);
    check_exit_code(s, exit);
    s.stack.push_back(out);
    if (!jit_places_kept_by_read(s, before, known, fast)) jit_places_after_call(s, known, pc + 3);
    s.cc.bind(done);
    s.fused = 2;
    return true;
}

// `g[i] = v` of a name and an Int key (the word v on the stack): LoadVar
// g, the key's load, IndexSet, StoreVar g, Pop, written by one helper as
// the VM's element run writes; anything else leaves before the load of g.
bool name_element_write(TranslationState& s, size_t pc, const Instruction& ins) {
    if (s.mode == UnitMode::Script || s.stack.empty() || !jit_name_element_write_at(s.chunk, pc) || !fusable_run(s, pc, 4))
        return false;
    const StackEntry value = s.stack.back();
    // A Value where it lies (a frame slot's) is written by the place's own path.
    if (value.kind == EntryKind::Callee || value.kind == EntryKind::Slot || value.kind == EntryKind::Place) return false;
    asmjit::Label exit = side_exit(s, pc);
    std::optional<StackEntry> key = run_key(s, pc + 1, exit);
    if (!key) {
        s.exits.pop_back();
        return false;
    }
    s.stack.pop_back();
    x86::Gp key_word = entry_value(s, *key);
    x86::Gp word = entry_value(s, value);
    asmjit::Label stored = s.cc.newLabel();
    std::optional<JitExitPlan::Learn> learn =
        writes_leave_on_miss(s) ? miss_learning(s, pc + 2, ins, value.kind, &s.chunk.instructions[pc + 1])
                                : std::nullopt;
    if (learn && emit_global_element_write(s, pc, ins, name_of(s, ins), value.kind, key_word, word, stored, exit)) {
        learn->site = nullptr;
        learn->write = true;
        learn_at_exit(s, exit, *learn);
        s.cc.bind(stored);
        s.fused = 4;
        return true;
    }
    bool fast = emit_global_element_write(s, pc, ins, name_of(s, ins), value.kind, key_word, word, stored);
    KnownSet known = fast ? jit_places_before_call(s) : KnownSet{};
    x86::Gp done = s.cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_name_element_set),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(name_of(s, ins))), asmjit::imm(ins.a), asmjit::imm(ins.op == O::LoadGlobal ? 1 : 0), key_word,
                 word, asmjit::imm(static_cast<int64_t>(value.kind))},
                &done);
    check_exit_code(s, exit);
    jit_places_after_call(s, known, pc + 5);
    s.cc.bind(stored);
    s.fused = 4;
    return true;
}

// `len(g)` of a global array: measured where the VM's cache of the name
// finds it; anything else, or `len` rebound, leaves before the load. Only
// in a function unit, which would otherwise hand the rest of its run to
// the VM there: a loop unit checks the name again after each call of a
// trip, and with the helper that costs about what the VM's own call does.
bool global_len(TranslationState& s, size_t pc, const Instruction& ins, const std::string& name) {
    if (s.mode != UnitMode::Function || pc + 2 >= s.end || s.blocks.count(pc + 1) || s.blocks.count(pc + 2)) return false;
    std::optional<asmjit::Label> exit = checked_len_call(s, pc);
    if (!exit) return false;
    StackEntry out = new_entry(s, EntryKind::Int);
    call_helper(s, reinterpret_cast<const void*>(&jit_len_global),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(&name)), asmjit::imm(static_cast<int64_t>(ins.a)),
                 asmjit::imm(ins.op == O::LoadGlobal ? 1 : 0)},
                &out.reg);
    check_exit_code(s, *exit);
    s.stack.push_back(out);
    s.fused = 2;
    return true;
}

Status<std::string> load_name(TranslationState& s, size_t pc, const Instruction& ins) {
    const std::string* name = name_of(s, ins);
    if (!name) return fail(std::string("name operand out of range"));
    if (s.mode == UnitMode::Direct) {
        if (direct_value_len(s, pc, *name)) return Unit{};
        if (*name != s.function_name) return fail(std::string("the direct entry reads no name but its own"));
        StackEntry entry;
        entry.kind = EntryKind::Callee;
        entry.self_callee = true;
        entry.reg = s.cc.newInt64();
        s.stack.push_back(entry);
        return Unit{};
    }
    if (emit_builtin_load(s, pc, *name, ins.op == O::LoadGlobal)) return Unit{};
    // A leaf reads no other name but a global array's: the VM runs the call.
    if (s.mode == UnitMode::Leaf) {
        if (emit_leaf_global_place(s, pc, ins)) return Unit{};
        exit_here(s, pc);
        return Unit{};
    }
    if (emit_leaf_load(s, pc, ins)) return Unit{};
    if (emit_native_load(s, pc, *name, ins.op == O::LoadGlobal)) return Unit{};
    if (text_test(s, pc)) return Unit{};
    if (global_len(s, pc, ins, *name)) return Unit{};
    if (name_element_field(s, pc)) return Unit{};
    if (name_element_read(s, pc, ins)) return Unit{};
    if (name_element_write(s, pc, ins)) return Unit{};
    if (emit_global_place_load(s, pc, ins)) return Unit{};
    if (emit_global_call_value(s, pc, ins)) return Unit{};
    if (emit_global_call(s, pc, ins)) return Unit{};
    asmjit::Label exit = side_exit(s, pc);
    bool callee = loads_callee(s.chunk, pc, s.end);
    asmjit::Imm global_only = asmjit::imm(ins.op == O::LoadGlobal ? 1 : 0);
    asmjit::Imm name_word = asmjit::imm(reinterpret_cast<uint64_t>(name));
    StackEntry entry;
    if (callee) {
        entry = new_entry(s, EntryKind::Callee);
        call_helper(s, reinterpret_cast<const void*>(&jit_load_callee),
                    {s.ctx, name_word, global_only, asmjit::imm(static_cast<int64_t>(ins.a))}, &entry.reg);
    } else {
        EntryKind kind = site_kind(s, pc);
        entry = new_entry(s, kind);
        asmjit::Label done = s.cc.newLabel();
        if (reads_leave_on_miss(s) && emit_global_word_read(s, pc, ins, name, kind, entry.reg, done, exit)) {
            learn_at_exit(s, exit, *miss_learning(s, pc, ins, kind));
            s.stack.push_back(entry);
            return Unit{};
        }
        KnownSet before = jit_places_before_call(s);
        bool fast = emit_global_word_read(s, pc, ins, name, kind, entry.reg, done);
        KnownSet known = fast ? jit_places_before_call(s) : KnownSet{};
        call_helper(s, reinterpret_cast<const void*>(&jit_load_name_operand_kind),
                    {s.ctx, name_word, asmjit::imm(ins.a), global_only, asmjit::imm(reinterpret_cast<uint64_t>(site_cell(s, pc))),
                     asmjit::imm(static_cast<int64_t>(kind))},
                    &entry.reg);
        check_exit_code(s, exit);
        s.stack.push_back(entry);
        if (!jit_places_kept_by_read(s, before, known, fast)) jit_places_after_call(s, known, pc + 1);
        s.cc.bind(done);
        return Unit{};
    }
    check_exit_code(s, exit);
    s.stack.push_back(entry);
    return Unit{};
}

Status<std::string> store_name(TranslationState& s, size_t pc, const Instruction& ins) {
    const std::string* name = name_of(s, ins);
    if (!name) return fail(std::string("name operand out of range"));
    if (s.stack.empty()) return fail(std::string("Stack empty"));
    if (s.mode == UnitMode::Direct) return fail(std::string("the direct entry stores no names"));
    const StackEntry& top = s.stack.back();
    if (top.kind == EntryKind::Callee || s.mode == UnitMode::Leaf) {
        exit_here(s, pc);
        return Unit{};
    }
    asmjit::Label exit = side_exit(s, pc);
    asmjit::Label done = s.cc.newLabel();
    x86::Gp word = entry_value(s, top);
    bool fast = emit_global_word_write(s, pc, ins, name, top.kind, word, done);
    KnownSet known = fast ? jit_places_before_call(s) : KnownSet{};
    call_helper(s, reinterpret_cast<const void*>(&jit_store_name_operand_word),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(name)), asmjit::imm(ins.a),
                 asmjit::imm(ins.op == O::StoreGlobal ? 1 : 0), word, asmjit::imm(static_cast<int64_t>(top.kind))},
                nullptr);
    forget_builtin_checks(s);
    check_exit_code(s, exit);
    jit_places_after_call(s, known, pc + 1);
    s.cc.bind(done);
    return Unit{};
}

}  // namespace

Status<std::string> translate_variable(TranslationState& s, size_t pc, const Instruction& ins) {
    switch (ins.op) {
        case O::LoadLocal: {
            auto found = s.var_of_slot.find(ins.a);
            if (found == s.var_of_slot.end()) {
                if (direct_value_load(s, pc, ins)) return Unit{};
                if (s.mode == UnitMode::Direct) return fail(std::string("slot the direct entry cannot read"));
                if (s.mode == UnitMode::Leaf) {
                    if (!leaf_copy_step(s, pc) && !leaf_parameter_field(s, pc)) exit_here(s, pc);
                    return Unit{};
                }
                if (emit_method_leaf_load(s, pc)) return Unit{};
                if (translate_slot_destructuring(s, pc)) return Unit{};
                if (text_test(s, pc) || reversed_character_operand(s, pc)) return Unit{};
                if (slot_field_to_slot(s, pc) || slot_null_test(s, pc) || slot_field_write(s, pc)) return Unit{};
                if (for_item_into_slot(s, pc)) return Unit{};
                if (for_next_fusable(s, pc)) {
                    translate_for_next(s, pc);
                    return Unit{};
                }
                if (field_method_load(s, pc) || field_argument_load(s, pc)) return Unit{};
                if (method_callee_load(s, pc) || emit_slot_call(s, pc)) return Unit{};
                if (slot_field_place(s, pc)) return Unit{};
                if (slot_field_fusable(s, pc)) {
                    translate_slot_field(s, pc);
                    return Unit{};
                }
                if (push_frame_element(s, pc) || push_into_slot(s, pc) || push_call_into_slot(s, pc) ||
                    push_frame_value(s, pc))
                    return Unit{};
                if (translate_slot_into_element(s, pc) || slot_into_global_element(s, pc)) return Unit{};
                if (slot_value_use(s, pc, ins) || slot_return(s, pc)) return Unit{};
                if (slot_entry_load(s, pc) || operator_operand_load(s, pc) || slot_key_load(s, pc)) return Unit{};
                if (frame_word_load(s, pc)) return Unit{};
                exit_here(s, pc);
                return Unit{};
            }
            StackEntry entry;
            entry.kind = s.vars[static_cast<size_t>(found->second)].kind;
            entry.var = found->second;
            s.stack.push_back(entry);
            return Unit{};
        }
        case O::StoreLocal: case O::DefineLocal:
            if (frame_word_store(s, pc)) return Unit{};
            return store_local(s, pc, ins);
        case O::LoadVar: case O::LoadGlobal: return load_name(s, pc, ins);
        default: return store_name(s, pc, ins);
    }
}

bool loads_callee(const BytecodeChunk& chunk, size_t pc, size_t end) {
    int64_t height = 0;  // entries above the loaded one
    for (size_t j = pc + 1; j < end && j < chunk.instructions.size(); ++j) {
        const Instruction& ins = chunk.instructions[j];
        // The callee is loaded after its arguments: on top at the call.
        if (ins.op == Opcode::Call && height == 0) return true;
        if (is_jump(ins.op) || is_return(ins.op)) return false;
        height += stack_effect(chunk, ins);
        if (height < 0) return false;
    }
    return false;
}

}  // namespace zorv
