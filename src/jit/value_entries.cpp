// Values borrowed from frame slots: a struct, array or text a call takes
// as an argument is read where it lies, never copied into compiled code;
// a text constant it takes is a Value kept as long as the code.
// The entry stands for the slot until the call takes it, so it is made
// only where nothing between the load and that call can write the slot
// or jump; an exit in between pushes a copy of the slot's Value.
#include <algorithm>

#include "interpreter/native_functions/collections/in_place_items.hpp"
#include "jit/helpers.hpp"
#include "jit/native_calls.hpp"
#include "jit/payoff.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// Runs longer than this between the load and its call are left alone.
constexpr size_t kMostScanned = 48;

// Whether the Call at `pc` is a plain call by name of a function that runs
// compiled code on the caller's context.
bool compiled_plain_call(const TranslationState& s, size_t pc) {
    if (!s.callee_lookup || !s.callee_compiled) return false;
    ChunkRef callee = jit_named_callee(s.chunk, pc, *s.callee_lookup);
    return callee && (*s.callee_compiled)(*callee);
}

// Whether the Call at `pc` is one of a builtin the unit calls through its
// native entry (translate_natives.cpp), which takes a Value where it lies.
// Not one the VM grows or takes from in place (`push`, `pop`): the Value
// a borrowed argument copies shares the collection, which the builtin
// would then copy whole at each call. A take whose pair a pattern binds
// (`let [rest, x] = pop(a)`) the VM never takes in place: it copies too.
bool builtin_call(const TranslationState& s, size_t pc) {
    static const JitCalleeLookup kNoLookup;
    if (!s.natives || !jit_native_call_site(s.chunk, pc, s.callee_lookup ? *s.callee_lookup : kNoLookup)) return false;
    const std::string& name = s.chunk.names[s.chunk.instructions[pc - 1].a]->text;
    if (growing_builtin(name) != Growing::None) return false;
    return taking_builtin(name) == Taking::None ||
           (pc + 1 < s.chunk.instructions.size() && s.chunk.instructions[pc + 1].op == O::Dup);
}

// Whether the value the LoadLocal at `pc` pushes is next taken as an
// argument of a method call inside the same block, past only loads, field
// reads, arithmetic and other calls above it: nothing there stores a slot.
// Plain calls are left out unless their callee runs compiled code on the
// caller's context: else it runs through the VM's nested entry, which for
// a long callee costs more than the VM's own call (chaos's
// transform_point).
bool taken_by_call(const TranslationState& s, size_t pc) {
    std::optional<size_t> call = jit_call_taking(s, pc, kMostScanned, true);
    return call && (method_call_at(s.chunk, *call) || (*call >= 3 && jit_slot_field_method_at(s.chunk, *call - 3)) ||
                    compiled_plain_call(s, *call));
}

// In any unit: a builtin's call costs compiled code what it costs the VM.
bool taken_by_builtin(const TranslationState& s, size_t pc) {
    std::optional<size_t> call = jit_call_taking(s, pc, kMostScanned, true);
    return call && builtin_call(s, *call);
}

// A function unit's call before its loops: any call, since leaving there
// would hand the loops to the VM as well; in them, one of a looping callee.
bool taken_in_function(const TranslationState& s, size_t pc) {
    if (s.mode != UnitMode::Function) return false;
    std::optional<size_t> call = jit_call_taking(s, pc, kMostScanned, true);
    return call && (jit_before_loop(s, pc) || jit_calls_looping_callee(s, *call));
}

// Whether the value pushed at `pc` is an argument worth borrowing for the
// call that takes it.
bool taken_as_argument(const TranslationState& s, size_t pc) {
    return (framed(s.mode) && taken_by_call(s, pc)) || taken_in_function(s, pc) || taken_by_builtin(s, pc);
}

// Whether a Call of the unit calls its own function by name.
bool calls_own_function(const TranslationState& s) {
    const auto& code = s.chunk.instructions;
    for (size_t pc = s.start + 1; pc < s.end; ++pc) {
        const Instruction& load = code[pc - 1];
        bool named = (load.op == O::LoadVar || load.op == O::LoadGlobal) && load.a < s.chunk.names.size();
        bool own = named && s.chunk.name && s.chunk.names[load.a]->text == *s.chunk.name;
        if (code[pc].op == O::Call && own) return true;
    }
    return false;
}

// Where the unit's last loop starts (a JumpBack's furthest target), or 0
// when no instruction counts as before a loop.
size_t before_loop_bound(const TranslationState& s) {
    if (s.mode != UnitMode::Function || calls_own_function(s)) return 0;
    size_t bound = 0;
    for (size_t pc = s.start; pc < s.end; ++pc) {
        const Instruction& ins = s.chunk.instructions[pc];
        if (ins.op == O::JumpBack) bound = std::max<size_t>(bound, ins.target());
    }
    return bound;
}

}  // namespace

bool jit_word_operator(Opcode op) {
    switch (op) {
        case O::Add: case O::Sub: case O::Mul: case O::Div: case O::Mod: case O::Equal: case O::NotEqual:
        case O::LessThan: case O::GreaterThan: case O::LessEqual: case O::GreaterEqual:
            return true;
        default: return false;
    }
}

std::optional<size_t> jit_call_taking(const TranslationState& s, size_t pc, size_t most, bool past_calls) {
    return jit_call_taking_in(s.chunk, pc, s.end, most, past_calls, &s.blocks);
}

std::optional<size_t> jit_call_taking_in(const BytecodeChunk& chunk, size_t pc, size_t end, size_t most,
                                         bool past_calls, const std::map<size_t, BlockState>* blocks,
                                         size_t* above_at_call) {
    const auto& code = chunk.instructions;
    size_t above = 0;  // entries pushed over the one at `pc`
    for (size_t j = pc + 1; j < end && j < code.size() && j <= pc + most; ++j) {
        if (blocks && blocks->count(j)) return std::nullopt;
        const Instruction& ins = code[j];
        switch (ins.op) {
            case O::LoadLocal: case O::LoadConst: case O::LoadVar: case O::LoadGlobal: ++above; break;
            case O::FieldGet: case O::Not: case O::Negate: case O::IndexGetInPlace:
                if (above < 1) return std::nullopt;
                break;
            case O::Call:
                // The callee on top, then `a` arguments: ours among them.
                if (above >= 1 && above <= ins.a) {
                    if (above_at_call) *above_at_call = above;
                    return j;
                }
                if (!past_calls || above <= ins.a) return std::nullopt;
                above -= ins.a;
                break;
            default:
                if (!jit_word_operator(ins.op) || above < 2) return std::nullopt;
                --above;
        }
    }
    return std::nullopt;
}

bool jit_before_loop(const TranslationState& s, size_t pc) {
    if (!s.before_loop_bound) s.before_loop_bound = before_loop_bound(s);
    return pc < *s.before_loop_bound;
}

bool jit_calls_looping_callee(const TranslationState& s, size_t call) {
    if (s.mode != UnitMode::Function || !s.callee_lookup || !jit_in_loop(s, call)) return false;
    ChunkRef callee = jit_named_callee(s.chunk, call, *s.callee_lookup);
    if (!callee || callee.get() == &s.chunk) return false;
    const auto& code = callee->instructions;
    return std::any_of(code.begin(), code.end(), [](const Instruction& ins) { return ins.op == O::JumpBack; });
}

// In a loop unit, which would leave at the load and come back each time
// round. A function unit that leaves there hands its frame to the VM for
// good, whose own calls cost less than a call from compiled code and reach
// the callee's compiled code: only its calls before a loop, and those of
// callees that run compiled on its context, are made here.
bool slot_entry_load(TranslationState& s, size_t pc) {
    uint32_t slot = s.chunk.instructions[pc].a;
    if (!jit_in_frame_slot(s, slot)) return false;
    if (!taken_as_argument(s, pc)) return false;
    s.stack.push_back(lazy_slot_entry(slot));
    return true;
}

bool slot_key_load(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (!framed(s.mode) || !fusable_run(s, pc, 1) || !jit_in_frame_slot(s, code[pc].a)) return false;
    const Instruction& access = code[pc + 1];
    bool keyed = access.op == O::IndexGetInPlace || access.op == O::IndexSetInPlace;
    if (!keyed || access.a == code[pc].a || !jit_in_frame_slot(s, access.a)) return false;
    s.stack.push_back(lazy_slot_entry(code[pc].a));
    return true;
}

bool character_entry_load(TranslationState& s, size_t pc) {
    const Instruction& ins = s.chunk.instructions[pc];
    if (!framed(s.mode) || s.stack.empty() || s.stack.back().kind != EntryKind::Int || !jit_in_frame_slot(s, ins.a)) return false;
    const Value* sample = slot_sample(s, ins.a);
    if (!sample || !sample->is(ValueTag::Str)) return false;
    if (!taken_as_argument(s, pc)) return false;
    asmjit::Label exit = side_exit(s, pc);
    x86::Gp key = entry_value(s, s.stack.back());
    s.stack.pop_back();
    StackEntry character;
    character.kind = EntryKind::Place;
    character.reg = s.cc.newIntPtr("character");
    call_helper(s, reinterpret_cast<const void*>(&jit_character_place), {s.ctx, asmjit::imm(ins.a), key},
                &character.reg);
    s.cc.test(character.reg, character.reg);
    s.cc.jz(exit);
    s.stack.push_back(character);
    return true;
}

StackEntry jit_kept_constant_entry(TranslationState& s, const Constant& constant) {
    Value& kept = s.literal_constants->emplace_back(constant.kind() == Constant::Kind::String
                                                        ? value_string_from_str(std::get<std::string>(constant.value))
                                                        : Value::null());
    StackEntry entry = new_entry(s, EntryKind::Place);
    s.cc.mov(entry.reg, asmjit::imm(reinterpret_cast<uint64_t>(&kept)));
    return entry;
}

bool jit_text_argument_at(const BytecodeChunk& chunk, size_t pc) {
    return jit_text_constant(chunk, chunk.instructions[pc]) &&
           jit_call_taking_in(chunk, pc, chunk.instructions.size(), kMostScanned, true, nullptr);
}

bool text_argument_load(TranslationState& s, size_t pc) {
    const Instruction& load = s.chunk.instructions[pc];
    if (!framed(s.mode) || !s.literal_constants || !jit_text_constant(s.chunk, load)) return false;
    if (!jit_call_taking(s, pc, kMostScanned, true)) return false;
    s.stack.push_back(jit_kept_constant_entry(s, s.chunk.constants[load.a]));
    return true;
}

x86::Gp slot_entry_address(TranslationState& s, const StackEntry& entry, asmjit::Label exit) {
    auto& cc = s.cc;
    int64_t slot = *entry.constant;
    cc.cmp(context_word(s, context_offset_local_slot_count()), asmjit::imm(slot));
    cc.jbe(exit);
    x86::Gp address = cc.newIntPtr("borrowed");
    cc.mov(address, context_word(s, context_offset_local_slots()));
    cc.add(address, asmjit::imm(slot * static_cast<int64_t>(sizeof(Value))));
    return address;
}

// `p = p.shifted(1)`: the struct a call returns goes straight into the
// slot, as StoreLocal and Pop put it there, instead of leaving the code.
// Only for a method call in a loop unit, as for the borrowed entries above.
bool call_into_slot(TranslationState& s, size_t pc, const StackEntry& callee, SpilledArguments args) {
    const auto& code = s.chunk.instructions;
    if (s.mode != UnitMode::Loop || !method_call_at(s.chunk, pc) || !fusable_run(s, pc, 2)) return false;
    const Instruction& store = code[pc + 1];
    bool stores = store.op == O::DefineLocal || (store.op == O::StoreLocal && mutable_slot_binding(s.chunk, store.a));
    if (!stores || code[pc + 2].op != O::Pop || !jit_in_frame_slot(s, store.a)) return false;
    asmjit::Label outcome = call_outcome_exit(s, pc);
    x86::Gp stored = s.cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_call_into_slot),
                {s.ctx, entry_value(s, callee), asmjit::imm(static_cast<int64_t>(code[pc].a)), args.address,
                 asmjit::imm(args.kinds), asmjit::imm(static_cast<int64_t>(store.a))},
                &stored);
    // The callee may have rebound any name.
    forget_builtin_checks(s);
    check_exit_code(s, outcome);
    s.fused = 2;
    return true;
}

}  // namespace zorv
