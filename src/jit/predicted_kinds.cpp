#include "jit/predicted_kinds.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "interpreter/value.hpp"
#include "jit/blocks.hpp"
#include "jit/inline_builtins.hpp"

namespace zorv {

using O = Opcode;

namespace {

// What an operand stack entry surely is: a Float, a Bool, a number held as
// an Int word (what the translation assumes of a plain slot), a row of a
// matrix of Floats (an element of it is a Float), a struct of Floats only
// (a field of it is a Float), or unknown.
enum class Guess : uint8_t { Unknown, Number, Float, Bool, FloatRow, FloatFields };

// Whether every field of the struct is a Float.
bool float_fields(const Value& value) {
    if (!value.is(ValueTag::Struct)) return false;
    const DictMap& fields = value.payload<RecordObject>().fields;
    if (fields.size() == 0) return false;
    for (const auto& entry : fields.entries())
        if (!entry.value.is(ValueTag::Float)) return false;
    return true;
}

Guess constant_guess(const BytecodeChunk& chunk, uint32_t index) {
    if (index >= chunk.constants.size()) return Guess::Unknown;
    switch (chunk.constants[index].kind()) {
        case Constant::Kind::Int: return Guess::Number;
        case Constant::Kind::Float: return Guess::Float;
        case Constant::Kind::Bool: return Guess::Bool;
        default: return Guess::Unknown;
    }
}

Guess site_guess(const BytecodeChunk& chunk, size_t pc, const JitSiteKinds* sites) {
    if (!sites) return Guess::Unknown;
    auto found = sites->find({&chunk, pc});
    if (found == sites->end()) return Guess::Unknown;
    if (found->second == kWordFloat) return Guess::Float;
    if (found->second == kWordBool) return Guess::Bool;
    return found->second == kWordInt ? Guess::Number : Guess::Unknown;
}

// Slots some instruction takes as a container (an element's or a field's
// holder): the translation keeps them in the frame, so arithmetic on them
// is no word arithmetic.
std::vector<bool> container_slots(const BytecodeChunk& chunk, const JitSlotKinds& known) {
    const auto& code = chunk.instructions;
    std::vector<bool> out(chunk.local_names.size() + 1, false);
    auto mark = [&](size_t slot) {
        if (slot >= out.size()) out.resize(slot + 1, false);
        out[slot] = true;
    };
    for (const auto& [slot, kind] : known)
        if (kind == kWordSlot) mark(slot);
    for (size_t pc = 0; pc < code.size(); ++pc) {
        const Instruction& ins = code[pc];
        if (ins.op == O::IndexGetInPlace || ins.op == O::IndexSetInPlace) mark(ins.a);
        if (ins.op != O::LoadLocal || pc + 1 >= code.size()) continue;
        O next = code[pc + 1].op;
        if (next == O::FieldGet || next == O::FieldSet) mark(ins.a);
        // `a[k]` loads the container, then a one-instruction key.
        bool simple_key = next == O::LoadLocal || next == O::LoadConst;
        if (simple_key && pc + 2 < code.size() && (code[pc + 2].op == O::IndexGet || code[pc + 2].op == O::IndexSet))
            mark(ins.a);
    }
    return out;
}

// What a read of the slot's array at a site never met gives: its first
// element's kind.
Guess element_guess(const JitSlotCopies& copies, const JitSlotSamples* samples, size_t slot) {
    const Value* array = samples ? jit_copied_slot_sample(copies, *samples, slot) : nullptr;
    if (!array || !array->is(ValueTag::Array) || array->items().empty()) return Guess::Unknown;
    const Value& first = array->items().front();
    if (first.is(ValueTag::Float)) return Guess::Float;
    if (first.is(ValueTag::Array) && !first.items().empty() && first.items().front().is(ValueTag::Float))
        return Guess::FloatRow;
    if (float_fields(first)) return Guess::FloatFields;
    return first.is(ValueTag::Bool) ? Guess::Bool : Guess::Unknown;
}

struct Simulation {
    const BytecodeChunk& chunk;
    const JitSlotKinds& known;
    const JitSiteKinds* sites;
    const JitSlotSamples* samples;
    std::vector<bool> containers;
    JitSlotKinds found;
    std::vector<Guess> stack;
    std::vector<JitPredictedCall> calls;
    bool last_pass = false;
    std::optional<JitSlotCopies> copies;  // made at the first element read the sites never met

    const JitSlotCopies& slot_copies() {
        if (!copies) copies = jit_slot_copies(chunk);
        return *copies;
    }

    Guess slot_guess(size_t slot) const {
        if (auto it = known.find(slot); it != known.end()) {
            if (it->second == kWordFloat) return Guess::Float;
            if (it->second == kWordBool) return Guess::Bool;
            return it->second == kWordInt ? Guess::Number : Guess::Unknown;
        }
        if (auto it = found.find(slot); it != found.end())
            return it->second == kWordFloat ? Guess::Float : it->second == kWordBool ? Guess::Bool : Guess::Unknown;
        return slot < containers.size() && containers[slot] ? Guess::Unknown : Guess::Number;
    }

    Guess pop() {
        if (stack.empty()) return Guess::Unknown;
        Guess top = stack.back();
        stack.pop_back();
        return top;
    }

    void store(size_t slot) {
        if (stack.empty() || known.count(slot)) return;
        Guess top = stack.back();
        // A slot stored both kinds is left to the translation.
        auto it = found.find(slot);
        if (top == Guess::Float || top == Guess::Bool) {
            int64_t kind = top == Guess::Float ? kWordFloat : kWordBool;
            if (it == found.end()) found.emplace(slot, kind);
            else if (it->second != kind) it->second = -1;
        }
    }

    // The arguments lie below the callee, the first deepest.
    void note_call(size_t pc, uint32_t argc) {
        if (stack.size() < argc + 1) return;
        JitPredictedCall call{pc, {}};
        for (size_t i = stack.size() - 1 - argc; i + 1 < stack.size(); ++i) {
            Guess arg = stack[i];
            if (arg == Guess::Unknown || arg == Guess::FloatRow || arg == Guess::FloatFields) return;
            call.kinds.push_back(arg == Guess::Float ? kWordFloat : arg == Guess::Bool ? kWordBool : kWordInt);
        }
        calls.push_back(std::move(call));
    }

    // Arithmetic is a Float's when one side is and the other is a number.
    Guess arithmetic(Guess a, Guess b) const {
        bool numbers = (a == Guess::Float || a == Guess::Number) && (b == Guess::Float || b == Guess::Number);
        return numbers && (a == Guess::Float || b == Guess::Float) ? Guess::Float : Guess::Unknown;
    }

    void step(size_t pc) {
        const auto& code = chunk.instructions;
        const Instruction& ins = code[pc];
        switch (ins.op) {
            case O::LoadConst: stack.push_back(constant_guess(chunk, ins.a)); return;
            case O::LoadLocal: stack.push_back(slot_guess(ins.a)); return;
            case O::LoadVar: case O::LoadGlobal: stack.push_back(site_guess(chunk, pc, sites)); return;
            case O::StoreLocal: case O::DefineLocal: store(ins.a); return;
            case O::Add: case O::Sub: case O::Mul: case O::Div: case O::Mod: {
                Guess b = pop(), a = pop();
                stack.push_back(arithmetic(a, b));
                return;
            }
            case O::Negate: {
                Guess a = pop();
                stack.push_back(a == Guess::Float ? Guess::Float : Guess::Unknown);
                return;
            }
            case O::Equal: case O::NotEqual: case O::LessThan: case O::GreaterThan: case O::LessEqual:
            case O::GreaterEqual:
                pop(), pop();
                stack.push_back(Guess::Bool);
                return;
            case O::Not:
                pop();
                stack.push_back(Guess::Bool);
                return;
            case O::IndexGetInPlace: {
                pop();
                bool met = sites && sites->count({&chunk, pc});
                stack.push_back(met ? site_guess(chunk, pc, sites) : element_guess(slot_copies(), samples, ins.a));
                return;
            }
            case O::IndexGet: {
                pop();
                bool row = pop() == Guess::FloatRow;
                stack.push_back(row ? Guess::Float : site_guess(chunk, pc, sites));
                return;
            }
            case O::Call: {
                // The callee is loaded last, just before the Call.
                const Instruction& load = code[pc - (pc > 0 ? 1 : 0)];
                bool named = pc > 0 && (load.op == O::LoadVar || load.op == O::LoadGlobal) &&
                             load.a < chunk.names.size();
                bool floats = named && jit_float_result_builtin(chunk.names[load.a]->text);
                if (named && last_pass) note_call(pc, ins.a);
                for (uint32_t i = 0; i <= ins.a; ++i) pop();
                stack.push_back(floats ? Guess::Float : Guess::Unknown);
                return;
            }
            case O::FieldGet:
                stack.push_back(pop() == Guess::FloatFields ? Guess::Float : Guess::Unknown);
                return;
            case O::Pop: pop(); return;
            // The condition stays for the Pop after the jump.
            case O::JumpIfFalse: case O::JumpIfTrue: case O::Jump: case O::JumpBack: return;
            default: {
                // Any other instruction: what it takes goes, what it gives is unknown.
                int32_t effect = stack_effect(chunk, ins);
                if (effect < 0)
                    for (int32_t i = 0; i < -effect; ++i) pop();
                else if (effect == 0 && !stack.empty())
                    stack.back() = Guess::Unknown;
                for (int32_t i = 0; i < effect; ++i) stack.push_back(Guess::Unknown);
                if (effect < 0 && !stack.empty()) stack.back() = Guess::Unknown;
            }
        }
    }
};

}  // namespace

// A copy of a copy (`let b = a`, `let c = b`) is followed this far back.
constexpr int kMostCopySteps = 4;

JitSlotCopies jit_slot_copies(const BytecodeChunk& chunk) {
    const auto& code = chunk.instructions;
    JitSlotCopies copies;
    for (size_t pc = 0; pc + 1 < code.size(); ++pc) {
        bool store = code[pc + 1].op == O::DefineLocal || code[pc + 1].op == O::StoreLocal;
        if (store && code[pc].op == O::LoadLocal && code[pc].a != code[pc + 1].a)
            copies.emplace_back(code[pc + 1].a, code[pc].a);
    }
    return copies;
}

const Value* jit_copied_slot_sample(const JitSlotCopies& copies, const JitSlotSamples& samples, size_t slot) {
    for (int step = 0; step <= kMostCopySteps; ++step) {
        if (auto found = samples.find(slot); found != samples.end()) return found->second;
        // A copy from a slot with a sample answers; else the first copy is followed.
        std::optional<size_t> source;
        for (const auto& [into, from] : copies) {
            if (into != slot) continue;
            if (auto sampled = samples.find(from); sampled != samples.end()) return sampled->second;
            if (!source) source = from;
        }
        if (!source) return nullptr;
        slot = *source;
    }
    return nullptr;
}

JitPrediction jit_predict_kinds(const BytecodeChunk& chunk, size_t start, size_t end, const JitSlotKinds& known,
                                const JitSiteKinds* sites, const JitSlotSamples* samples) {
    const auto& code = chunk.instructions;
    end = std::min(end, code.size());
    std::vector<bool> target(code.size() + 1, false);
    for (size_t pc = start; pc < end; ++pc)
        if (is_jump(code[pc].op) && code[pc].target() < target.size()) target[code[pc].target()] = true;
    Simulation sim{chunk, known, sites, samples, container_slots(chunk, known), {}, {}, {}, false};
    // Twice over: a loop's later stores decide what its earlier loads read.
    for (int pass = 0; pass < 2; ++pass) {
        sim.stack.clear();
        sim.last_pass = pass == 1;
        bool dead = false;  // past a jump or a return, until a target
        for (size_t pc = start; pc < end; ++pc) {
            // What comes in from a jump is not followed: its entries are unknown.
            if (target[pc]) {
                dead = false;
                for (Guess& entry : sim.stack) entry = Guess::Unknown;
            }
            if (dead) continue;
            sim.step(pc);
            O op = code[pc].op;
            dead = op == O::Jump || op == O::JumpBack || op == O::Throw || is_return(op);
        }
    }
    JitPrediction out;
    for (const auto& [slot, kind] : sim.found)
        if (kind >= 0) out.slots.emplace(slot, kind);
    out.calls = std::move(sim.calls);
    return out;
}

}  // namespace zorv
