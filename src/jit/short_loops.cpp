#include "jit/short_loops.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "interpreter/value.hpp"

namespace zorv {

namespace {

using O = Opcode;

// Instructions the VM runs (counted once per trip of each loop around
// them) per instruction of the function, below which a first call does
// not pay for its compilation, which costs about as much per instruction
// as the VM's run of thousands.
constexpr uint64_t kShortRunPerInstruction = 32;
// Bounds past this are not short whatever the function.
constexpr int64_t kLongestBound = 1 << 20;

// A loop: its head, its last jump back, its counter slot and trip bound.
struct CountedLoop {
    size_t head = 0;
    size_t last = 0;
    uint32_t counter = 0;
    uint64_t trips = 0;
};

std::optional<int64_t> int_constant(const BytecodeChunk& chunk, const Instruction& ins) {
    if (ins.op != O::LoadConst || ins.a >= chunk.constants.size()) return std::nullopt;
    const Constant& constant = chunk.constants[ins.a];
    if (constant.kind() != Constant::Kind::Int) return std::nullopt;
    return std::get<int64_t>(constant.value);
}

bool stores_slot(const Instruction& ins, uint32_t slot) {
    return (ins.op == O::StoreLocal || ins.op == O::DefineLocal) && ins.a == slot;
}

// The bound the head `i < n` (or `<=`) compares with: an Int argument of
// a parameter no instruction stores, or an Int constant.
std::optional<int64_t> bound_of(const BytecodeChunk& chunk, const Instruction& ins, const JitSlotSamples& samples) {
    if (std::optional<int64_t> constant = int_constant(chunk, ins)) return constant;
    if (ins.op != O::LoadLocal) return std::nullopt;
    auto sample = samples.find(ins.a);
    if (sample == samples.end() || !sample->second || sample->second->tag() != ValueTag::Int) return std::nullopt;
    for (const Instruction& other : chunk.instructions)
        if (stores_slot(other, ins.a)) return std::nullopt;
    return sample->second->as_int();
}

// Whether the value the counter starts from, stored just before the head,
// is no negative number: a constant, or the counter of an enclosing loop
// plus a constant (itself never below its own start).
bool starts_at_zero_or_more(const BytecodeChunk& chunk, const CountedLoop& loop, const std::vector<CountedLoop>& outer) {
    const auto& code = chunk.instructions;
    if (loop.head < 2 || !stores_slot(code[loop.head - 2], loop.counter) || code[loop.head - 1].op != O::Pop)
        return false;
    size_t store = loop.head - 2;
    if (std::optional<int64_t> start = store >= 1 ? int_constant(chunk, code[store - 1]) : std::nullopt)
        return *start >= 0;
    if (store < 3 || code[store - 1].op != O::Add || code[store - 3].op != O::LoadLocal) return false;
    std::optional<int64_t> offset = int_constant(chunk, code[store - 2]);
    if (!offset || *offset < 0) return false;
    for (const CountedLoop& around : outer)
        if (around.counter == code[store - 3].a && around.head < loop.head && around.last > loop.last) return true;
    return false;
}

bool loads(const Instruction& ins) {
    return ins.op == O::LoadLocal || ins.op == O::LoadVar || ins.op == O::LoadGlobal;
}

bool local_op(Opcode op) { return op == O::LoadLocal || op == O::StoreLocal || op == O::DefineLocal; }

// Whether instructions `x` and `y` (loads or stores) take one variable:
// the same slot, or names of the same text.
bool same_variable(const BytecodeChunk& chunk, const Instruction& x, const Instruction& y) {
    if (local_op(x.op) || local_op(y.op)) return local_op(x.op) && local_op(y.op) && x.a == y.a;
    return x.a < chunk.names.size() && y.a < chunk.names.size() && chunk.text(x) == chunk.text(y);
}

// Whether `store` writes the variable `load` reads.
bool stores_what_loads(const BytecodeChunk& chunk, const Instruction& store, const Instruction& load) {
    bool stores = store.op == O::StoreLocal || store.op == O::DefineLocal || store.op == O::StoreVar ||
                  store.op == O::StoreGlobal || store.op == O::DefineGlobal;
    return stores && same_variable(chunk, store, load);
}

// Whether the counter `counter` loads has one store in [head, last], of
// `i = i + k` with k >= 1, and the bound `bound` none there.
bool counts_up_to(const BytecodeChunk& chunk, size_t head, size_t last, const Instruction& counter,
                  const Instruction& bound) {
    const auto& code = chunk.instructions;
    size_t stores = 0;
    for (size_t j = head; j <= last; ++j) {
        if (loads(bound) && stores_what_loads(chunk, code[j], bound)) return false;
        if (!stores_what_loads(chunk, code[j], counter)) continue;
        ++stores;
        std::optional<int64_t> step = j >= 3 ? int_constant(chunk, code[j - 2]) : std::nullopt;
        bool add = j >= 3 && code[j - 1].op == O::Add && loads(code[j - 3]) && same_variable(chunk, code[j - 3], counter);
        if (!add || !step || *step < 1 || code[j].op == O::DefineLocal) return false;
    }
    return stores == 1;
}

// The loop headed at `head` if it counts as above (its head `LoadLocal i;
// bound; LessThan|LessEqual; JumpIfFalse`).
std::optional<CountedLoop> counted_loop(const BytecodeChunk& chunk, size_t head, size_t last,
                                        const JitSlotSamples& samples) {
    const auto& code = chunk.instructions;
    if (head + 3 >= code.size() || code[head].op != O::LoadLocal || code[head + 3].op != O::JumpIfFalse) return std::nullopt;
    bool below = code[head + 2].op == O::LessThan, up_to = code[head + 2].op == O::LessEqual;
    if (!below && !up_to) return std::nullopt;
    std::optional<int64_t> bound = bound_of(chunk, code[head + 1], samples);
    if (!bound || *bound >= kLongestBound) return std::nullopt;
    CountedLoop loop;
    loop.head = head;
    loop.last = last;
    loop.counter = code[head].a;
    loop.trips = *bound < 0 ? 0 : static_cast<uint64_t>(*bound) + (up_to ? 1 : 0);
    if (!counts_up_to(chunk, head, last, code[head], code[head + 1])) return std::nullopt;
    return loop;
}

// Instructions the VM runs per instruction compiled, below which the
// rest of a loop run once is left to it.
constexpr uint64_t kEndingRunPerInstruction = 128;
// What compiling a loop's own region costs at least, in instructions the
// VM runs meanwhile: a floor every unit pays (its function, frame, entry
// and exits, about 40 thousand of them for a loop of a few lines), and a
// share per instruction of the region; a little under both, since the
// compiled trips are not free either.
constexpr uint64_t kUnitRun = 32768;
constexpr uint64_t kUnitRunPerInstruction = 1024;

// Whether instructions [start, end] call out: a trip then runs more than
// its own instructions, and only the chunk's size bounds what is left.
bool calls_in(const BytecodeChunk& chunk, size_t start, size_t end) {
    for (size_t j = start; j <= end; ++j)
        if (chunk.instructions[j].op == O::Call || chunk.instructions[j].op == O::CallNative) return true;
    return false;
}

// The trips left of a loop headed `i < n` (or `<=`), counted up as
// counts_up_to checks, by the values `current` reads now.
std::optional<uint64_t> counted_trips_left(const BytecodeChunk& chunk, size_t head, size_t last,
                                           const JitCurrentInt& current) {
    const auto& code = chunk.instructions;
    const Instruction& counter = code[head];
    const Instruction& bound = code[head + 1];
    bool below = code[head + 2].op == O::LessThan, up_to = code[head + 2].op == O::LessEqual;
    if (!loads(counter) || (!below && !up_to) || code[head + 3].op != O::JumpIfFalse) return std::nullopt;
    if (!counts_up_to(chunk, head, last, counter, bound)) return std::nullopt;
    std::optional<int64_t> at = current(counter);
    std::optional<int64_t> to = int_constant(chunk, bound);
    if (!to && loads(bound)) to = current(bound);
    if (!at || !to) return std::nullopt;
    if (*at > *to) return uint64_t{0};
    return static_cast<uint64_t>(*to) - static_cast<uint64_t>(*at) + (up_to ? 1 : 0);
}

// Whether an instruction changes the variable `load` reads in place: a
// slot's in-place operations name it as a store does.
bool changes_in_place(const BytecodeChunk& chunk, const Instruction& ins, const Instruction& load) {
    switch (ins.op) {
        case O::AddInPlace:
        case O::AppendConstStringInPlace:
        case O::AppendConstCharInPlace:
        case O::AppendConstCharUntilLocalInPlace:
        case O::IndexSetInPlace: return load.op == O::LoadLocal && ins.a == load.a;
        case O::EnsureMutableGlobalForMutation: return !local_op(load.op) && same_variable(chunk, ins, load);
        default: return false;
    }
}

// The trips left of a `for v in items` loop over an array (its head `load
// items; load index; ForNext`), its index counted up by one store of
// `index = index + k` inside and its items changed nowhere in it: the
// array's length `length` reads now, less the index `current` reads.
std::optional<uint64_t> walked_trips_left(const BytecodeChunk& chunk, size_t head, size_t last,
                                          const JitCurrentInt& current, const JitCurrentInt& length) {
    const auto& code = chunk.instructions;
    const Instruction& items = code[head];
    const Instruction& index = code[head + 1];
    if (!length || !loads(items) || !loads(index) || code[head + 2].op != O::ForNext) return std::nullopt;
    if (!counts_up_to(chunk, head, last, index, items)) return std::nullopt;
    for (size_t j = head + 1; j <= last; ++j)
        if (changes_in_place(chunk, code[j], items)) return std::nullopt;
    std::optional<int64_t> at = current(index);
    std::optional<int64_t> size = length(items);
    if (!at || !size) return std::nullopt;
    return *at >= *size ? uint64_t{0} : static_cast<uint64_t>(*size - *at);
}

}  // namespace

std::optional<uint64_t> jit_loop_ends_soon(const BytecodeChunk& chunk, size_t head, size_t last,
                                           const JitCurrentInt& current, const JitCurrentInt& length,
                                           bool runs_once) {
    const auto& code = chunk.instructions;
    if (head + 3 >= code.size() || last >= code.size() || last < head + 3) return std::nullopt;
    bool holds_loops = false;
    for (size_t j = 0; j < code.size(); ++j) {
        if (code[j].op != O::JumpBack) continue;
        size_t target = code[j].target();
        holds_loops = holds_loops || (j >= head && j <= last && target != head);
        if (j > last && target <= head) return std::nullopt;
    }
    bool walks = code[head + 2].op == O::ForNext;
    std::optional<uint64_t> trips = walks ? walked_trips_left(chunk, head, last, current, length)
                                          : counted_trips_left(chunk, head, last, current);
    if (!trips) return std::nullopt;
    // None left: the loop ends at its next test, whatever it holds, when
    // it runs once; one of a call is put off, and its samples would differ.
    if (*trips == 0 && (runs_once || !holds_loops)) return trips;
    if (holds_loops || *trips >= static_cast<uint64_t>(kLongestBound)) return std::nullopt;
    uint64_t body = last - head + 1;
    uint64_t compile_run = kEndingRunPerInstruction * code.size();
    if (runs_once && !calls_in(chunk, head, last))
        compile_run = std::max(compile_run, kUnitRun + kUnitRunPerInstruction * body);
    if (*trips * body >= compile_run) return std::nullopt;
    return trips;
}

bool jit_loops_run_short(const BytecodeChunk& chunk, const JitSlotSamples& samples) {
    const auto& code = chunk.instructions;
    std::vector<size_t> last(code.size(), 0);
    std::vector<size_t> heads;
    for (size_t j = 0; j < code.size(); ++j) {
        if (code[j].op != O::JumpBack) continue;
        size_t head = code[j].target();
        if (head >= code.size()) return false;
        if (last[head] == 0) heads.push_back(head);
        last[head] = std::max(last[head], j);
    }
    if (heads.empty()) return false;
    std::vector<CountedLoop> loops;
    for (size_t head : heads) {
        std::optional<CountedLoop> loop = counted_loop(chunk, head, last[head], samples);
        if (!loop) return false;
        loops.push_back(*loop);
    }
    for (const CountedLoop& loop : loops)
        if (!starts_at_zero_or_more(chunk, loop, loops)) return false;
    // Each instruction once per trip of every loop around it.
    uint64_t run = 0;
    const uint64_t short_run = kShortRunPerInstruction * code.size();
    for (size_t j = 0; j < code.size(); ++j) {
        uint64_t times = 1;
        for (const CountedLoop& loop : loops) {
            if (loop.head <= j && j <= loop.last) times *= loop.trips + 1;
            if (times >= short_run) return false;
        }
        run += times;
        if (run >= short_run) return false;
    }
    return true;
}

}  // namespace zorv
