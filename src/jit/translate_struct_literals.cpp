// A struct literal of word fields stored into a frame slot at once
// (`let p = P { x: a, y: b }`, `p = P { ... }`) or returned at once by a
// function unit (`return P { ... }`): one helper call runs the VM's
// MakeStruct on the spilled words, so the struct shares its literal's
// table as the VM's would, then stores it (the slot stays in the frame,
// where the field runs read and write it) or hands it back as the
// unit's return. Anything else leaves before the literal, nothing changed.
//
// A struct run is such a literal, or one pushed onto a slot's array
// (`toks = push(toks, Token { kind: kind, text: word, line: n })`), some
// of whose fields are Values: a frame slot's, read where it lies when the
// helper runs, or a text constant. The other fields are computed as words;
// any exit on the way leaves before the run, with the stack it met.

#include <algorithm>
#include <optional>
#include <vector>

#include "jit/helpers.hpp"
#include "jit/native_calls.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// More fields than the kind bits of the spilled words can tell.
constexpr size_t kMaxWordFields = 32;

bool word_literal(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    return pc < code.size() && code[pc].op == O::MakeStruct && chunk.list(code[pc]).size() <= kMaxWordFields;
}

bool literal_into_slot(const BytecodeChunk& chunk, size_t pc) {
    return word_literal(chunk, pc) && jit_stores_into_slot(chunk, pc);
}

// `MakeStruct; Return`.
bool literal_returned(const BytecodeChunk& chunk, size_t pc) {
    return word_literal(chunk, pc) && pc + 1 < chunk.instructions.size() && chunk.instructions[pc + 1].op == O::Return;
}

// Where a literal goes: into a frame slot, onto the array a slot holds,
// or back as a function unit's return.
enum class LiteralSink : uint8_t { Slot, Returned, Pushed };

// The helper's call on the literal at `literal`, its fields the top
// `count` entries; a refusal jumps to `exit`. A returned literal ends the
// unit as a return does.
void emit_literal(TranslationState& s, size_t literal, size_t count, LiteralSink sink, uint32_t slot,
                  asmjit::Label exit) {
    SpilledArguments fields = spill_call_arguments(s, s.stack.size() - count, count);
    asmjit::Imm chunk = asmjit::imm(reinterpret_cast<uint64_t>(&s.chunk));
    x86::Gp done = s.cc.newInt64();
    if (sink == LiteralSink::Returned) {
        call_helper(s, reinterpret_cast<const void*>(&jit_new_struct_return),
                    {s.ctx, fields.address, asmjit::imm(count), asmjit::imm(fields.kinds), chunk, asmjit::imm(literal)},
                    &done);
        check_exit_code(s, exit);
        return_status(s, kJitDone);
        s.terminated = true;
        return;
    }
    const void* helper = sink == LiteralSink::Pushed ? reinterpret_cast<const void*>(&jit_new_struct_push)
                                                     : reinterpret_cast<const void*>(&jit_new_struct_slot);
    call_helper(s, helper,
                {s.ctx, fields.address, asmjit::imm(count), asmjit::imm(fields.kinds), asmjit::imm(slot), chunk,
                 asmjit::imm(literal)},
                &done);
    check_exit_code(s, exit);
}

// The returned literal of a function unit: the helper holds it in the
// JIT state, and the unit ends as a return does.
void translate_returned_struct(TranslationState& s, size_t pc, size_t count) {
    emit_literal(s, pc, count, LiteralSink::Returned, 0, side_exit(s, pc));
    s.fused = 1;
}

}  // namespace

namespace {

// The longest run looked at.
constexpr size_t kMostRunLength = 64;

// `MakeStruct; LoadVar push; Call(2); StoreLocal a; Pop` of the slot `a`.
bool literal_pushed(const BytecodeChunk& chunk, size_t pc, uint32_t slot) {
    const auto& code = chunk.instructions;
    if (!word_literal(chunk, pc) || pc + 4 >= code.size()) return false;
    const Instruction& name = code[pc + 1];
    bool push = (name.op == O::LoadVar || name.op == O::LoadGlobal) && name.a < chunk.names.size() &&
                chunk.names[name.a]->text == "push";
    return push && code[pc + 2].op == O::Call && code[pc + 2].a == 2 && code[pc + 3].op == O::StoreLocal &&
           code[pc + 3].a == slot && mutable_slot_binding(chunk, slot) && code[pc + 4].op == O::Pop;
}

// One field of a run: its instructions [first, end), and whether it is a
// single load.
struct RunField {
    size_t first = 0;
    size_t end = 0;
    bool leaf = false;
};

struct StructRun {
    std::vector<RunField> fields;
    size_t literal = 0;  // the MakeStruct
    LiteralSink sink = LiteralSink::Slot;
    size_t last = 0;     // the run's last instruction
};

// The fields from `pc` to the MakeStruct that takes exactly them: loads,
// field and element reads, and word operators, followed entry by entry.
std::optional<StructRun> run_fields(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    StructRun run;
    std::vector<RunField>& stack = run.fields;
    for (size_t at = pc; at < code.size() && at < pc + kMostRunLength; ++at) {
        const Instruction& ins = code[at];
        switch (ins.op) {
            case O::LoadLocal: case O::LoadConst: case O::LoadVar: case O::LoadGlobal:
                stack.push_back({at, at + 1, true});
                break;
            case O::FieldGet: case O::Not: case O::Negate: case O::IndexGetInPlace:
                if (stack.empty()) return std::nullopt;
                stack.back().end = at + 1;
                stack.back().leaf = false;
                break;
            case O::Call: {
                // The arguments, then the callee on top: one result.
                size_t taken = static_cast<size_t>(ins.a) + 1;
                if (stack.size() < taken) return std::nullopt;
                size_t first = stack[stack.size() - taken].first;
                stack.resize(stack.size() - taken + 1);
                stack.back() = {first, at + 1, false};
                break;
            }
            case O::MakeStruct:
                if (stack.size() != chunk.list(ins).size() || stack.empty()) return std::nullopt;
                run.literal = at;
                return run;
            default:
                if (!jit_word_operator(ins.op) || stack.size() < 2) return std::nullopt;
                stack.pop_back();
                stack.back().end = at + 1;
                stack.back().leaf = false;
        }
    }
    return std::nullopt;
}

// A field the helper takes as a Value: a text or null constant.
bool value_constant(const BytecodeChunk& chunk, const Instruction& ins) {
    if (ins.op != O::LoadConst || ins.a >= chunk.constants.size()) return false;
    Constant::Kind kind = chunk.constants[ins.a].kind();
    return kind == Constant::Kind::String || kind == Constant::Kind::None;
}

// The run starting at `pc` as the chunk shows it: its fields, then where
// the literal goes; a pushed literal's run starts at the array's load.
std::optional<StructRun> struct_run(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    if (pc >= code.size()) return std::nullopt;
    // Asked at many instructions: most have no literal ahead to parse for.
    size_t ahead = std::min(code.size(), pc + kMostRunLength + 1);
    if (std::none_of(code.begin() + static_cast<std::ptrdiff_t>(pc), code.begin() + static_cast<std::ptrdiff_t>(ahead),
                     [](const Instruction& ins) { return ins.op == O::MakeStruct; }))
        return std::nullopt;
    if (code[pc].op == O::LoadLocal) {
        std::optional<StructRun> pushed = run_fields(chunk, pc + 1);
        if (pushed && literal_pushed(chunk, pushed->literal, code[pc].a)) {
            pushed->sink = LiteralSink::Pushed;
            pushed->last = pushed->literal + 4;
            return pushed;
        }
    }
    std::optional<StructRun> run = run_fields(chunk, pc);
    if (!run) return std::nullopt;
    if (literal_into_slot(chunk, run->literal)) {
        run->last = run->literal + 2;
        return run;
    }
    if (literal_returned(chunk, run->literal)) {
        run->sink = LiteralSink::Returned;
        run->last = run->literal + 1;
        return run;
    }
    return std::nullopt;
}

}  // namespace

bool jit_new_struct_at(const BytecodeChunk& chunk, size_t pc) {
    if (literal_into_slot(chunk, pc) || literal_returned(chunk, pc)) return true;
    for (size_t back = 1; back <= kMostRunLength && back <= pc; ++back) {
        std::optional<StructRun> run = struct_run(chunk, pc - back);
        if (run && run->literal == pc && run->sink == LiteralSink::Pushed) return true;
    }
    return false;
}

bool jit_struct_pushed_at(const BytecodeChunk& chunk, size_t pc) {
    std::optional<StructRun> run = struct_run(chunk, pc);
    return run && run->sink == LiteralSink::Pushed;
}

bool jit_in_struct_run(const BytecodeChunk& chunk, size_t pc) {
    if (!value_constant(chunk, chunk.instructions[pc])) return false;
    for (size_t back = 0; back <= kMostRunLength && back <= pc; ++back) {
        std::optional<StructRun> run = struct_run(chunk, pc - back);
        if (!run) continue;
        for (const RunField& field : run->fields)
            if (field.leaf && field.first == pc) return true;
    }
    return false;
}

void plan_struct_literal_slots(const TranslationState& s, std::set<size_t>& containers) {
    if (frameless(s.mode) || s.mode == UnitMode::Script) return;
    const auto& code = s.chunk.instructions;
    for (size_t pc = s.start; pc < s.end; ++pc) {
        if (literal_into_slot(s.chunk, pc)) containers.insert(code[pc + 1].a);
        if (code[pc].op == O::LoadLocal && jit_struct_pushed_at(s.chunk, pc)) containers.insert(code[pc].a);
    }
}

namespace {

// Whether the field is one the helper reads as a Value: a text or null
// constant, or a slot kept in the frame.
bool value_field(const TranslationState& s, const RunField& field) {
    if (!field.leaf) return false;
    const Instruction& load = s.chunk.instructions[field.first];
    if (value_constant(s.chunk, load)) return true;
    return load.op == O::LoadLocal && !s.var_of_slot.count(load.a) && jit_in_frame_slot(s, load.a);
}

// The entry of a Value field: the slot's, borrowed, or the constant's
// Value kept for the code.
StackEntry value_entry(TranslationState& s, const Instruction& load) {
    if (load.op == O::LoadLocal) return lazy_slot_entry(load.a);
    return jit_kept_constant_entry(s, s.chunk.constants[load.a]);
}

// A field a builtin declared to give a text, array or struct computes:
// its result is held as a Value while temporaries are free.
bool value_call(const TranslationState& s, const RunField& field) {
    const auto& code = s.chunk.instructions;
    size_t call = field.end - 1;
    if (call <= field.first || code[call].op != O::Call) return false;
    static const JitCalleeLookup kNoLookup;
    if (!jit_native_call_site(s.chunk, call, s.callee_lookup ? *s.callee_lookup : kNoLookup)) return false;
    return jit_temps_held(s) < kJitTemps && jit_builtin_gives_value(s.chunk.names[code[call - 1].a]->text);
}

// The fields' entries, each a Value or one word; false when some field's
// code gave no word (the stack is then the caller's to restore).
bool compute_fields(TranslationState& s, const StructRun& run) {
    for (const RunField& field : run.fields) {
        if (value_field(s, field)) {
            s.stack.push_back(value_entry(s, s.chunk.instructions[field.first]));
            continue;
        }
        size_t base = s.stack.size();
        if (!field.leaf) {
            if (translate_held_text(s, field.first, field.end)) continue;
            if (s.terminated) return false;
            s.stack.resize(base);
        }
        s.value_call_at = value_call(s, field) ? static_cast<int64_t>(field.end - 1) : -1;
        for (size_t at = field.first; at < field.end; ++at) {
            s.current_pc = at;
            if (!translate_instruction(s, at).ok() || s.terminated || at + s.fused >= field.end) break;
            at += s.fused;
            s.fused = 0;
        }
        s.value_call_at = -1;
        if (s.terminated || s.stack.size() != base + 1) return false;
        const StackEntry& made = s.stack.back();
        if (!scalar_kind(made.kind) && made.temp < 0) return false;
    }
    return true;
}

// Whether the run can be made here: its instructions one block, its
// slots in the frame, and one field at least a Value (a literal of words
// alone is the plain literal's).
bool fits_unit(const TranslationState& s, size_t pc, const StructRun& run) {
    const auto& code = s.chunk.instructions;
    if (run.last >= s.end || !fusable_run(s, pc, run.last - pc)) return false;
    if (run.sink == LiteralSink::Returned && s.mode != UnitMode::Function) return false;
    if (run.sink == LiteralSink::Pushed && (s.var_of_slot.count(code[pc].a) || !jit_in_frame_slot(s, code[pc].a)))
        return false;
    if (run.sink == LiteralSink::Slot && s.var_of_slot.count(code[run.literal + 1].a)) return false;
    bool values = false;
    for (const RunField& field : run.fields) values = values || value_field(s, field);
    return values || run.sink == LiteralSink::Pushed;
}

}  // namespace

bool translate_struct_run(TranslationState& s, size_t pc) {
    if (!framed(s.mode) || s.in_text_run || s.in_struct_run || !s.literal_constants) return false;
    const auto& code = s.chunk.instructions;
    Opcode first = code[pc].op;
    if (first != O::LoadLocal && first != O::LoadConst && first != O::LoadVar && first != O::LoadGlobal) return false;
    std::optional<StructRun> run = struct_run(s.chunk, pc);
    if (!run || !fits_unit(s, pc, *run)) return false;
    asmjit::Label exit = side_exit(s, pc);
    if (run->sink == LiteralSink::Pushed) {
        const Instruction& name = code[run->literal + 1];
        if (!emit_builtin_check(s, s.chunk.names[name.a]->text, name.op == O::LoadGlobal, exit)) {
            s.exits.pop_back();
            return false;
        }
    }
    std::vector<StackEntry> met = s.stack;
    auto outer = s.exit_before;
    s.exit_before = std::make_pair(pc, met);
    // The array's load, as the VM's: an exit after a field's call hands
    // the VM the stack it would have there.
    if (run->sink == LiteralSink::Pushed) s.stack.push_back(lazy_slot_entry(code[pc].a));
    s.in_struct_run = true;
    bool computed = compute_fields(s, *run);
    s.in_struct_run = false;
    s.current_pc = run->literal;
    if (computed) {
        uint32_t slot = run->sink == LiteralSink::Pushed ? code[pc].a : code[run->literal + 1].a;
        emit_literal(s, run->literal, run->fields.size(), run->sink, slot, exit);
    } else if (!s.terminated) {
        exit_here(s, pc);
    }
    if (!s.terminated) s.stack = met;
    s.exit_before = outer;
    s.fused = run->last - pc;
    return true;
}

void translate_new_struct(TranslationState& s, size_t pc, const Instruction& ins) {
    const auto& code = s.chunk.instructions;
    size_t count = s.chunk.list(ins).size();
    if (s.mode == UnitMode::Leaf && literal_returned(s.chunk, pc) && fusable_run(s, pc, 1) && top_scalars(s, count)) {
        leaf_struct_return(s, pc, count);
        return;
    }
    if (s.mode == UnitMode::Function && literal_returned(s.chunk, pc) && fusable_run(s, pc, 1) &&
        top_scalars(s, count)) {
        translate_returned_struct(s, pc, count);
        return;
    }
    if (frameless(s.mode) || s.mode == UnitMode::Script || !literal_into_slot(s.chunk, pc) || !fusable_run(s, pc, 2) ||
        !top_scalars(s, count) || s.var_of_slot.count(code[pc + 1].a)) {
        exit_here(s, pc);
        return;
    }
    emit_literal(s, pc, count, LiteralSink::Slot, code[pc + 1].a, side_exit(s, pc));
    s.fused = 2;
}

}  // namespace zorv
