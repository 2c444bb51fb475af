#include "jit/payoff.hpp"

#include <vector>

#include "jit/blocks.hpp"
#include "jit/frameless_callees.hpp"
#include "jit/inline_builtins.hpp"
#include "jit/native_calls.hpp"
#include "jit/translation.hpp"
#include "vm/data_ops.hpp"

namespace zorv {

namespace {

// Instructions compiled code must run itself to earn back one call, and
// one call of a callee that runs compiled throughout: that call enters
// its code on the caller's context, with no dispatch and no nested run.
constexpr size_t kInstructionsPerCall = 24;
constexpr size_t kInstructionsPerCompiledCall = 12;
// The same for such a callee that runs with no frame of its own (see
// frameless_callees.hpp): only its slots are made.
constexpr size_t kInstructionsPerFramelessCall = 4;

// A call compiled code makes itself or through a cheap entry.
bool costs_nothing(const BytecodeChunk& chunk, size_t i, const JitCalleeLookup& lookup) {
    return jit_inlines_call(chunk, i) || jit_leaf_call_site(chunk, i, lookup) || jit_native_call_site(chunk, i, lookup);
}

// Where control may go after instruction `i` (a jump's target, and the
// next instruction unless the jump is always taken), for the walks of
// the paths through a body below.
void push_successors(std::vector<size_t>& work, const Instruction& ins, size_t i) {
    if (is_jump(ins.op)) work.push_back(ins.target());
    if (ins.op != Opcode::Jump && ins.op != Opcode::JumpBack) work.push_back(i + 1);
}

// What a walk of the paths does at an instruction it reaches: go on past
// it, end that path there, or stop the whole walk.
enum class PathStep { Follow, End, Stop };

// Walks the paths from `from` through [lo, hi], each instruction once, as
// `step` says at each; true when a step stopped the walk.
template <typename Step>
bool walk_paths(const BytecodeChunk& chunk, size_t from, size_t lo, size_t hi, Step step) {
    const auto& code = chunk.instructions;
    std::vector<bool> seen(code.size(), false);
    std::vector<size_t> work{from};
    while (!work.empty()) {
        size_t i = work.back();
        work.pop_back();
        if (i < lo || i > hi || i >= code.size() || seen[i]) continue;
        seen[i] = true;
        PathStep next = step(i, code[i]);
        if (next == PathStep::Stop) return true;
        if (next == PathStep::Follow) push_successors(work, code[i], i);
    }
    return false;
}

// The function a Call's load names or reads from a slot now, when a
// lookup finds one.
ChunkRef callee_at(const BytecodeChunk& chunk, size_t index, const JitCalleeLookup& lookup,
                   const JitSlotCalleeLookup& slots) {
    if (index == 0) return {};
    const Instruction& load = chunk.instructions[index - 1];
    if (load.op == Opcode::LoadLocal) return slots ? slots(load.a) : ChunkRef{};
    return jit_named_callee(chunk, index, lookup);
}

// The method `r.m(...)` at `index` calls on the struct slot r holds now
// (`a[i].m(...)`: on the first element of the array slot a holds, and
// `g[k].m(...)` on that of the global array g): the global its type names
// "T.m", unless the struct has a field m (which FieldGet reads first).
ChunkRef method_at(const BytecodeChunk& chunk, size_t index, const JitCalleeLookup& lookup,
                   const JitSlotSamples* receivers, const JitGlobalValueLookup& globals) {
    const auto& code = chunk.instructions;
    bool element = index >= 2 && index < code.size() && code[index].op == Opcode::Call &&
                   code[index - 1].op == Opcode::FieldGet && code[index - 2].op == Opcode::IndexGetInPlace;
    bool global_element = globals && index >= 4 && index < code.size() && code[index].op == Opcode::Call &&
                          jit_global_element_method_at(chunk, index - 2);
    bool field = index >= 3 && jit_slot_field_method_at(chunk, index - 3);
    if (!lookup || (!receivers && !global_element) ||
        (!method_call_at(chunk, index) && !element && !global_element && !field))
        return {};
    const Instruction& read = chunk.instructions[index - 1];
    const Value* receiver = nullptr;
    std::optional<Value> array;
    if (global_element) {
        array = globals(chunk.names[code[index - 4].a]->text);
        receiver = array ? &*array : nullptr;
    } else {
        auto found = receivers->find(chunk.instructions[index - (field ? 3 : 2)].a);
        receiver = found == receivers->end() ? nullptr : found->second;
    }
    // `r.f.m(...)`: on the struct r's struct holds in the field f.
    if (field && receiver && receiver->is(ValueTag::Struct))
        receiver = record_field(receiver->payload<RecordObject>().fields, chunk.names[code[index - 2].a]);
    if ((element || global_element) && receiver && receiver->is(ValueTag::Array))
        receiver = receiver->items().empty() ? nullptr : &receiver->items().front();
    if (read.a >= chunk.names.size() || !receiver || !receiver->is(ValueTag::Struct)) return {};
    const RecordObject& record = receiver->payload<RecordObject>();
    const std::string& method = chunk.names[read.a]->text;
    if (record.fields.find(method)) return {};
    return lookup(record.name + "." + method);
}

// A straight-line callee whose every instruction compiled code runs, on
// words only: it calls nothing but what compiled code computes itself or
// enters cheaply. Compiled from its compiled callers' calls with the kinds
// its globals hold then, and again when a site learns another kind, it
// never dispatches.
bool runs_compiled_throughout(const BytecodeChunk& callee, const JitCalleeLookup& lookup) {
    const auto& code = callee.instructions;
    if (code.empty()) return false;
    for (size_t i = 0; i < code.size(); ++i) {
        if (code[i].op == Opcode::JumpBack) return false;
        if (code[i].op == Opcode::Call && !costs_nothing(callee, i, lookup)) return false;
        // A field of a global's element translates in loop regions only.
        if (jit_loop_region_only(callee, i)) return false;
    }
    return !jit_first_left_to_vm(callee, 0, code.size() - 1);
}

// A straight-line callee every instruction of which compiled code runs:
// compiled for its compiled callers, it runs its body as compiled code
// only when called from compiled code (the VM's calls run it as
// bytecode), so a compiled caller gains its body's instructions too.
bool compiled_for_callers(const BytecodeChunk& callee) {
    const auto& code = callee.instructions;
    if (code.empty() || callee.is_generator || callee.is_async || callee.lexical_self) return false;
    for (const Instruction& ins : code)
        if (ins.op == Opcode::JumpBack) return false;
    return !jit_first_left_to_vm(callee, 0, code.size() - 1);
}

// Whether each call the callee makes costs compiled code next to nothing:
// one compiled code makes itself, or of a callee compiled for its callers
// that runs with no frame of its own.
bool calls_cheaply(const BytecodeChunk& callee, const JitCalleeLookup& lookup) {
    for (size_t i = 0; i < callee.instructions.size(); ++i) {
        if (callee.instructions[i].op != Opcode::Call || costs_nothing(callee, i, lookup)) continue;
        ChunkRef inner = jit_named_callee(callee, i, lookup);
        if (!inner || inner.get() == &callee || !compiled_for_callers(*inner) || !jit_frameless_body(*inner))
            return false;
    }
    return true;
}

}  // namespace

ChunkRef jit_named_callee(const BytecodeChunk& chunk, size_t call, const JitCalleeLookup& lookup) {
    if (!lookup || call == 0 || call >= chunk.instructions.size()) return {};
    const Instruction& load = chunk.instructions[call - 1];
    if ((load.op != Opcode::LoadVar && load.op != Opcode::LoadGlobal) || load.a >= chunk.names.size()) return {};
    return lookup(chunk.names[load.a]->text);
}

namespace {

// The calls of a range by what each costs compiled code, and its other
// instructions, which compiled code runs itself.
struct CallTally {
    size_t calls = 0, compiled_calls = 0, frameless_calls = 0, others = 0;
};

void tally_calls(const BytecodeChunk& chunk, size_t start, size_t end, const JitCalleeLookup& lookup,
                 bool self_compiled, const JitSlotSamples* receivers, const JitSlotCalleeLookup& slots,
                 const JitGlobalValueLookup& globals, bool open_callees, CallTally& tally) {
    for (size_t i = start; i <= end && i < chunk.instructions.size(); ++i) {
        if (chunk.instructions[i].op != Opcode::Call || costs_nothing(chunk, i, lookup)) {
            ++tally.others;
            continue;
        }
        ChunkRef callee = callee_at(chunk, i, lookup, slots);
        bool method = false;
        if (!callee) {
            callee = method_at(chunk, i, lookup, receivers, globals);
            method = static_cast<bool>(callee);
        }
        // A method whose body can be a leaf runs as one from compiled code.
        if (method && jit_method_leaf_body(*callee)) {
            ++tally.others;
            continue;
        }
        bool compiled =
            callee && ((self_compiled && callee.get() == &chunk) || runs_compiled_throughout(*callee, lookup));
        // Such a callee's body runs compiled for compiled callers alone: when
        // its own calls are cheap, its instructions and those calls (their
        // callees not opened in turn) count as the range's.
        if (!compiled && open_callees && callee && callee.get() != &chunk && compiled_for_callers(*callee) &&
            calls_cheaply(*callee, lookup)) {
            compiled = true;
            tally_calls(*callee, 0, callee->instructions.size() - 1, lookup, false, nullptr, {}, {}, false, tally);
        }
        bool frameless = compiled && callee.get() != &chunk && jit_frameless_body(*callee);
        ++(frameless ? tally.frameless_calls : compiled ? tally.compiled_calls : tally.calls);
    }
}

}  // namespace

bool jit_calls_dominate(const BytecodeChunk& chunk, size_t start, size_t end, const JitCalleeLookup& lookup,
                        bool self_compiled, const JitSlotSamples* receivers, const JitSlotCalleeLookup& slots,
                        const JitGlobalValueLookup& globals) {
    CallTally tally;
    tally_calls(chunk, start, end, lookup, self_compiled, receivers, slots, globals, true, tally);
    return tally.calls + tally.compiled_calls + tally.frameless_calls > 0 &&
           tally.others < tally.calls * kInstructionsPerCall + tally.compiled_calls * kInstructionsPerCompiledCall +
                              tally.frameless_calls * kInstructionsPerFramelessCall;
}

std::optional<size_t> jit_first_left_to_vm(const BytecodeChunk& chunk, size_t start, size_t end) {
    for (size_t i = start; i <= end && i < chunk.instructions.size(); ++i)
        if (!translates_at(chunk, i) && !jit_exit_only(chunk, i, start, end)) return i;
    return std::nullopt;
}

bool jit_leaves_to_vm(const BytecodeChunk& chunk, size_t start, size_t end) {
    return jit_first_left_to_vm(chunk, start, end).has_value();
}

namespace {

// Whether some path from loop header `head` reaches the loop's JumpBack
// at `back` without passing `at`.
bool trip_avoids(const BytecodeChunk& chunk, size_t head, size_t back, size_t at) {
    return walk_paths(chunk, head, head, back, [&](size_t i, const Instruction& ins) {
        if (i == at || ins.op == Opcode::Throw || is_return(ins.op)) return PathStep::End;
        return i == back ? PathStep::Stop : PathStep::Follow;
    });
}

// The JumpBack of the innermost loop inside [start, end] holding `at`.
std::optional<size_t> innermost_loop(const BytecodeChunk& chunk, size_t at, size_t start, size_t end) {
    std::optional<size_t> found;
    for (size_t j = at; j <= end && j < chunk.instructions.size(); ++j) {
        const Instruction& ins = chunk.instructions[j];
        if (ins.op != Opcode::JumpBack || ins.target() > at || ins.target() < start) continue;
        if (!found || ins.target() > chunk.instructions[*found].target()) found = j;
    }
    return found;
}

}  // namespace

bool jit_leaves_every_trip(const BytecodeChunk& chunk, size_t start, size_t end) {
    for (size_t i = start; i <= end && i < chunk.instructions.size(); ++i) {
        if (translates_at(chunk, i) || jit_exit_only(chunk, i, start, end)) continue;
        std::optional<size_t> back = innermost_loop(chunk, i, start, end);
        if (!back || !trip_avoids(chunk, chunk.instructions[*back].target(), *back, i)) return true;
    }
    return false;
}

bool jit_stores_element_back(const BytecodeChunk& chunk, size_t pc) {
    return pc >= 3 && jit_name_element_write_at(chunk, pc - 3);
}

namespace {

// Whether every path from `at` inside [start, end] ends (a throw, a jump
// out, or a return where `returns_end`) before it comes back to `at`.
bool paths_end(const BytecodeChunk& chunk, size_t at, size_t start, size_t end, bool returns_end) {
    return !walk_paths(chunk, at, start, end, [&](size_t, const Instruction& ins) {
        if (ins.op == Opcode::JumpBack && ins.target() <= at) return PathStep::Stop;
        if (ins.op == Opcode::Throw) return PathStep::End;
        // A yield ends the generator's step: the VM resumes it later.
        if (is_return(ins.op) || ins.op == Opcode::Yield) return returns_end ? PathStep::End : PathStep::Stop;
        return PathStep::Follow;
    });
}

}  // namespace

bool jit_exit_only(const BytecodeChunk& chunk, size_t at, size_t start, size_t end) {
    return paths_end(chunk, at, start, end, true);
}

std::optional<size_t> jit_work_before_yield(const BytecodeChunk& chunk, size_t start, size_t end) {
    const auto& code = chunk.instructions;
    bool yields = false;
    for (size_t i = start; i <= end && i < code.size(); ++i) yields = yields || code[i].op == Opcode::Yield;
    if (!yields) return std::nullopt;
    size_t count = 0;
    walk_paths(chunk, start, start, end, [&](size_t, const Instruction& ins) {
        if (ins.op == Opcode::Yield || ins.op == Opcode::Throw || is_return(ins.op)) return PathStep::End;
        ++count;
        return PathStep::Follow;
    });
    return count;
}

bool jit_raises_only(const BytecodeChunk& chunk, size_t at) {
    return !chunk.instructions.empty() && paths_end(chunk, at, 0, chunk.instructions.size() - 1, false);
}

}  // namespace zorv
