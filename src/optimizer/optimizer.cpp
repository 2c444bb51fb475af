// The three optimizer passes. Each is one left-to-right scan building a new
// instruction list and an old-to-new index map, which then renumbers every
// instruction index the chunk holds.
#include "optimizer/optimizer.hpp"

#include <memory>
#include <optional>

#include "bytecode/constant_index.hpp"
#include "optimizer/fold.hpp"

namespace zorv {

// The fused counted loops fall back to the plain loop two instructions on
// (past the jump that follows them) when their operands do not fit.
static bool may_skip_next(Opcode op) {
    // Keep this list in step with the same three opcodes in mark_reachable, which follows their
    // skip to i + 2.
    switch (op) {
        case Opcode::AppendConstCharUntilLocalInPlace: case Opcode::SumIntMapUntilLocalInPlace:
        case Opcode::FillIntMapWithDoubleUntilLocalInPlace: return true;
        default: return false;
    }
}

bool has_jump_target(Opcode op) {
    switch (op) {
        // An opcode that holds an instruction index but is not listed here would keep its old
        // index after a pass moves code, and its target would go unmarked.
        case Opcode::Jump: case Opcode::JumpIfFalse: case Opcode::ForNext: case Opcode::JumpIfTrue:
        case Opcode::JumpBack: case Opcode::BeginTry: return true;
        default: return false;
    }
}

std::vector<bool> find_jump_targets(const BytecodeChunk& chunk) {
    size_t n = chunk.instructions.size();
    // The extra slot is for the end position, which a handler's try_end may name when its range
    // runs to the last instruction.
    std::vector<bool> marks(n + 1, false);
    auto mark = [&](size_t i) {
        if (i <= n) marks[i] = true;
    };
    for (size_t i = 0; i < n; ++i) {
        const Instruction& ins = chunk.instructions[i];
        if (has_jump_target(ins.op)) mark(ins.target());
        // This target is implied by the instruction's position and stored in no operand, so it has
        // to be marked separately.
        if (may_skip_next(ins.op)) mark(i + 2);
    }
    // Handler bounds count as targets so that a rewrite does not merge instructions across the
    // edge of a try range.
    for (const ExceptionHandler& h : chunk.exception_handlers) {
        mark(h.try_start);
        mark(h.try_end);
        mark(h.catch_start);
    }
    return marks;
}

// Iterative, so deeply branching code cannot exhaust the native stack.
void mark_reachable(const BytecodeChunk& chunk, std::vector<bool>& marks, size_t start) {
    size_t n = chunk.instructions.size();
    // Holds the branch starts still to be walked; the inner loop follows one straight path at a
    // time.
    std::vector<size_t> pending{start};
    while (!pending.empty()) {
        size_t i = pending.back();
        pending.pop_back();
        // Stopping at a marked instruction ends loops and lets several calls share one set of
        // marks. A target at or past the end is dropped here too.
        while (i < n && !marks[i]) {
            marks[i] = true;
            const Instruction& ins = chunk.instructions[i];
            switch (ins.op) {
                case Opcode::JumpIfFalse: case Opcode::ForNext: case Opcode::JumpIfTrue: case Opcode::BeginTry:
                    // Both ways are possible: the target waits in the list while the walk goes on
                    // with the next instruction.
                    pending.push_back(ins.target());
                    i += 1;
                    break;
                case Opcode::Jump: case Opcode::JumpBack: i = ins.target(); break;
                case Opcode::AppendConstCharUntilLocalInPlace: case Opcode::SumIntMapUntilLocalInPlace:
                case Opcode::FillIntMapWithDoubleUntilLocalInPlace:
                    pending.push_back(i + 2);
                    i += 1;
                    break;
                // Nothing follows these in sequence; setting i to n ends this path.
                case Opcode::Return: case Opcode::ReturnNone: case Opcode::Throw: i = n; break;
                default: i += 1; break;
            }
        }
    }
}

// Targets in `code` must still be old indices, since this is where they are renumbered. The map
// has one entry per old instruction plus the end. Dropping the third of four instructions gives 0,
// 1, 2, 2, 3, so a jump to the dropped one lands on its successor.
void apply_index_map(BytecodeChunk& chunk, std::vector<Instruction> code, const std::vector<size_t>& map) {
    size_t m = map.size();
    for (Instruction& ins : code) {
        if (has_jump_target(ins.op) && ins.target() < m) ins.set_target(map[ins.target()]);
    }
    for (ExceptionHandler& h : chunk.exception_handlers) {
        if (h.try_start < m) h.try_start = map[h.try_start];
        if (h.try_end < m) h.try_end = map[h.try_end];
        if (h.catch_start < m) h.catch_start = map[h.catch_start];
    }
    if (!chunk.source_map.empty()) {
        SourceMap rebuilt;
        for (const auto& [j, position] : chunk.source_map) {
            // Equal neighbours mean old instruction j produced no code of its own. Its position is
            // dropped, or it would be recorded against the instruction that follows.
            if (j + 1 < m && map[j] < map[j + 1]) rebuilt[map[j]] = position;
        }
        chunk.source_map = std::move(rebuilt);
    }
    chunk.instructions = std::move(code);
}

namespace {

const Constant* load_const(const BytecodeChunk& chunk, const Instruction& ins) {
    if (ins.op != Opcode::LoadConst || ins.operand(0) >= chunk.constants.size()) return nullptr;
    // Points into the chunk's constant table, so use it before adding a constant, which may move
    // the table.
    return &chunk.constants[ins.operand(0)];
}

// The new list and index map of a pass, started only at the pass's first
// rewrite: most chunks have nothing to fold or drop, and those are left
// untouched without a copy.
struct PassOutput {
    // Refers to the chunk's own list, so the chunk must keep that list unchanged until finish().
    const std::vector<Instruction>& old;
    std::vector<Instruction> code;
    std::vector<size_t> map;
    bool started = false;

    // Copies the instructions before position h unchanged; h maps to the
    // next new instruction.
    void start(size_t h) {
        if (started) return;
        started = true;
        code.reserve(old.size());
        code.assign(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(h));
        map.resize(old.size() + 1, 0);
        // Nothing has moved before h, so old and new indices agree up to and including it.
        for (size_t i = 0; i <= h; ++i) map[i] = i;
    }
    void at(size_t h) {
        // Before the first rewrite this and keep() do nothing, because start() fills in the whole
        // prefix at once.
        if (started) map[h] = code.size();
    }
    void keep(size_t h) {
        if (started) code.push_back(old[h]);
    }
    // Installs the result when anything changed.
    void finish(BytecodeChunk& chunk) {
        if (!started) return;
        // Keeps targets and try ranges that name the end position pointing at the new end.
        map[old.size()] = code.size();
        std::vector<Instruction> result = std::move(code);
        apply_index_map(chunk, std::move(result), map);
    }
};

// One fold per position: a folded result is not examined again.
void fold_constants(BytecodeChunk& chunk) {
    const std::vector<bool> targets = find_jump_targets(chunk);
    ConstantIndex pool;
    const std::vector<Instruction>& old = chunk.instructions;  // replaced only by finish()
    PassOutput out{old, {}, {}};
    size_t n = old.size();
    auto emit_folded = [&](size_t h, Constant folded) {
        out.start(h);
        out.at(h);
        out.code.emplace_back(Opcode::LoadConst, pool.add(chunk, std::move(folded)));
    };
    size_t h = 0;
    while (h < n) {
        out.at(h);
        const Constant* left = load_const(chunk, old[h]);
        // Position h itself may be a target, since a jump there finds the folded load with the
        // same effect. A jump to h + 1 or h + 2 relies on operands already on the stack, so it
        // forbids the fold.
        if (left && h + 2 < n && !targets[h + 1] && !targets[h + 2]) {
            if (const Constant* right = load_const(chunk, old[h + 1])) {
                if (auto folded = fold_binary(*left, *right, old[h + 2].op)) {
                    emit_folded(h, std::move(*folded));
                    // The swallowed positions map past the new load. With 2, 3 and Add at 4 to 6
                    // as the first rewrite, 4 maps to 4, while 5 and 6 map to 5.
                    out.map[h + 1] = out.map[h + 2] = out.code.size();
                    // The scan moves on over the old list, so 1 + 2 + 3 becomes a load of 3, a
                    // load of 3 and an Add that stays.
                    h += 3;
                    continue;
                }
            }
        }
        if (left && h + 1 < n && !targets[h + 1]) {
            if (auto folded = fold_unary(*left, old[h + 1].op)) {
                emit_folded(h, std::move(*folded));
                out.map[h + 1] = out.code.size();
                h += 2;
                continue;
            }
        }
        out.keep(h);
        h += 1;
    }
    out.finish(chunk);
}

// Roots: the entry and every handler's catch block.
void remove_unreachable(BytecodeChunk& chunk) {
    size_t n = chunk.instructions.size();
    std::vector<bool> reached(n, false);
    mark_reachable(chunk, reached, 0);
    // A catch block is entered by a throw, which the walk from the entry does not follow, so each
    // one is kept as a root.
    for (const ExceptionHandler& h : chunk.exception_handlers) mark_reachable(chunk, reached, h.catch_start);
    bool all = true;
    for (size_t i = 0; i < n && all; ++i) all = reached[i];
    if (all) return;
    std::vector<Instruction> code;
    code.reserve(n);
    std::vector<size_t> map(n + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        // Recorded before the test, so a dropped instruction maps to the next one kept.
        map[i] = code.size();
        if (reached[i]) code.push_back(chunk.instructions[i]);
    }
    map[n] = code.size();
    apply_index_map(chunk, std::move(code), map);
}

void peephole(BytecodeChunk& chunk) {
    const std::vector<bool> targets = find_jump_targets(chunk);
    const std::vector<Instruction>& old = chunk.instructions;  // replaced only by finish()
    PassOutput out{old, {}, {}};
    size_t n = old.size();
    size_t k = 0;
    while (k < n) {
        out.at(k);
        const Instruction& ins = old[k];
        if (k + 1 == n) {
            out.keep(k);
            break;
        }
        const Instruction& next = old[k + 1];
        if (!targets[k + 1]) {
            // Storing a variable and loading it straight back becomes Dup then the store: one copy
            // goes into the variable and the other stays on the stack, which saves the lookup by
            // name.
            if (ins.op == Opcode::StoreVar && next.op == Opcode::LoadVar && chunk.text(ins) == chunk.text(next)) {
                out.start(k);
                out.code.emplace_back(Opcode::Dup);
                out.map[k + 1] = out.code.size();
                out.code.push_back(ins);
                k += 2;
                continue;
            }
            // The pushed constant is discarded at once, so both go, and a jump to k continues with
            // whatever comes after the pair.
            if (ins.op == Opcode::LoadConst && next.op == Opcode::Pop) {
                out.start(k);
                out.map[k] = out.map[k + 1] = out.code.size();
                k += 2;
                continue;
            }
        }
        // A jump to a jump goes straight to the second target: Jump 10 with Jump 25 at 10 becomes
        // Jump 25. Targets are read from the old list, so a pass shortens a chain by one hop. A
        // jump that targets itself is excluded because the rewrite would change nothing.
        if (ins.op == Opcode::Jump && ins.target() < n && old[ins.target()].op == Opcode::Jump &&
            old[ins.target()].target() != ins.target()) {
            out.start(k);
            out.code.emplace_back(Opcode::Jump, old[ins.target()].target());
        } else {
            out.keep(k);
        }
        k += 1;
    }
    out.finish(chunk);
}

}  // namespace

// Each pass works out its own marks, because the pass before it may have renumbered the code.
void optimize_chunk(BytecodeChunk& chunk) {
    fold_constants(chunk);
    remove_unreachable(chunk);
    peephole(chunk);
    for (Constant& constant : chunk.constants) {
        auto* shared = std::get_if<ChunkRef>(&constant.value);
        // Only function constants hold a nested chunk; other kinds and null references are passed
        // over.
        if (!shared || !*shared) continue;
        if (shared->use_count() == 1) {
            // Sole owner of a chunk made by Constant::function: rewrite it
            // where it is instead of copying it.
            optimize_chunk(const_cast<BytecodeChunk&>(**shared));
            continue;
        }
        // Others still refer to this chunk, so they keep the unoptimized one. Copying also shares
        // its nested function references, so deeper functions are then seen as shared and copied
        // in turn.
        BytecodeChunk copy = **shared;
        optimize_chunk(copy);
        constant = Constant::function(std::move(copy));
    }
}

}  // namespace zorv
