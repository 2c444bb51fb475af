#include "jit/blocks.hpp"

#include <algorithm>
#include <string>

#include "jit/trace.hpp"

namespace zorv {

namespace {

using O = Opcode;

// The last instruction translated: the furthest jump target or return,
// carried on to the first return at or after it, so a body whose jumps
// end before its final return still ends there.
size_t body_extent(const std::vector<Instruction>& code) {
    size_t furthest = 0;
    for (size_t i = 0; i < code.size(); ++i) {
        if (is_jump(code[i].op)) furthest = std::max<size_t>(furthest, code[i].target());
        if (is_return(code[i].op)) furthest = std::max(furthest, i);
    }
    if (furthest >= code.size()) return furthest + 1;
    for (size_t i = furthest; i < code.size(); ++i)
        if (is_return(code[i].op)) return i + 1;
    return furthest + 1;
}

// Stack depth at each backward jump, the later jump winning per target.
std::map<size_t, int32_t> loop_depths(const BytecodeChunk& chunk, size_t extent) {
    const auto& code = chunk.instructions;
    std::map<size_t, int32_t> depths;
    int32_t depth = 0;
    bool trace = jit_switch_set("DEBUG_JIT");
    for (size_t j = 0; j < extent && j < code.size(); ++j) {
        depth = std::max(0, depth + stack_effect(chunk, code[j]));
        if (!is_jump(code[j].op) || code[j].target() > j) continue;
        size_t target = code[j].target();
        depths[target] = depth;
        if (!trace) continue;
        bool conditional = code[j].op == O::JumpIfFalse || code[j].op == O::JumpIfTrue;
        jit_trace(std::string(conditional ? "JIT: Found conditional loop header at PC " : "JIT: Found loop header at PC ") +
                  std::to_string(target) + " with stack depth " + std::to_string(depth) + "\n");
    }
    return depths;
}

std::string index_list(const std::map<size_t, BlockStart>& blocks) {
    std::string out = "[";
    for (const auto& [index, block] : blocks) {
        if (out.size() > 1) out += ", ";
        out += std::to_string(index);
    }
    return out + "]";
}

}  // namespace

size_t first_loop_header(const BytecodeChunk& chunk, size_t end) noexcept {
    size_t first = end;
    for (size_t pc = 0; pc < end && pc < chunk.instructions.size(); ++pc)
        if (chunk.instructions[pc].op == O::JumpBack) first = std::min<size_t>(first, chunk.instructions[pc].a);
    return first;
}

int32_t stack_effect(const BytecodeChunk& chunk, const Instruction& instruction) noexcept {
    switch (instruction.op) {
        case O::LoadConst: case O::LoadVar: case O::LoadLocal: case O::LoadGlobal: case O::Dup:
            return 1;
        case O::Pop:
        case O::Add: case O::Sub: case O::Mul: case O::Div: case O::Mod:
        case O::Equal: case O::NotEqual: case O::LessThan: case O::GreaterThan: case O::LessEqual:
        case O::GreaterEqual: case O::And: case O::Or: case O::IndexGet: case O::IndexSetInPlace:
            return -1;
        case O::ForNext:
            // the iterable and position in, the item out (on the path that stays)
            return -1;
        case O::Call:
            return -static_cast<int32_t>(instruction.a);
        case O::MakeDict:
            return 1 - 2 * static_cast<int32_t>(instruction.a);
        case O::MakeDictWithKeys:
        case O::MakeStruct:
            return 1 - static_cast<int32_t>(chunk.list(instruction).size());
        case O::IndexSet:
            // container, index and value in; the updated container out
            return -2;
        case O::FieldSet:
            // value and object in; the updated object out
            return -1;
        case O::MakeArray:
            return 1 - static_cast<int32_t>(instruction.a);
        case O::CallNative:
            // its arguments in, the result out (a pattern's item, say)
            return 1 - static_cast<int32_t>(instruction.b);
        default:
            return 0;
    }
}

BlockLayout analyze_blocks(const BytecodeChunk& chunk) {
    const auto& code = chunk.instructions;
    BlockLayout layout;
    layout.extent = body_extent(code);
    std::map<size_t, int32_t> depths = loop_depths(chunk, layout.extent);
    bool trace = jit_switch_set("DEBUG_JIT");
    uint32_t next = 0;
    for (size_t j = 0; j < layout.extent && j < code.size(); ++j) {
        if (!is_jump(code[j].op)) continue;
        size_t target = code[j].target();
        // A block starts only where an instruction stands: a target past the
        // end gets none, and translating its jump fails instead.
        if (target < layout.extent && target < code.size() && !layout.blocks.count(target)) {
            BlockStart block{next++, 0};
            if (auto depth = depths.find(target); depth != depths.end()) {
                block.params = static_cast<uint32_t>(depth->second);
                layout.loop_headers.insert(target);
                layout.block_depths[target] = block.params;
                if (trace)
                    jit_trace("JIT: Created loop header block at PC " + std::to_string(target) + " with " +
                              std::to_string(block.params) + " params\n");
            }
            layout.blocks[target] = block;
        }
        if (j + 1 < layout.extent && j + 1 < code.size() && !layout.blocks.count(j + 1))
            layout.blocks[j + 1] = BlockStart{next++, 0};
    }
    if (trace)
        jit_trace("JIT: Function body extent: 0.." + std::to_string(layout.extent) +
                  ", blocks created: " + index_list(layout.blocks) + "\n");
    return layout;
}

}  // namespace zorv
