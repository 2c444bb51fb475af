#include "jit/leaf_calls.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "jit/blocks.hpp"
#include "jit/inline_builtins.hpp"
#include "jit/site_kinds.hpp"
#include "jit/translation.hpp"

namespace zorv {

bool jit_word_instruction(const BytecodeChunk& chunk, const Instruction& ins) {
    using O = Opcode;
    switch (ins.op) {
        case O::LoadConst: {
            if (ins.a >= chunk.constants.size()) return false;
            Constant::Kind kind = chunk.constants[ins.a].kind();
            return kind == Constant::Kind::Int || kind == Constant::Kind::Float || kind == Constant::Kind::Bool;
        }
        case O::LoadLocal: case O::StoreLocal: case O::DefineLocal: case O::Pop: case O::Dup: case O::Add:
        case O::Sub: case O::Mul: case O::Div: case O::Mod: case O::Negate: case O::Equal: case O::NotEqual:
        case O::LessThan: case O::GreaterThan: case O::LessEqual: case O::GreaterEqual: case O::Not: case O::And:
        case O::Or: case O::Jump: case O::JumpIfFalse: case O::JumpIfTrue: case O::Return:
            return true;
        default:
            return false;
    }
}

namespace {

using O = Opcode;

// A body longer than this gains little from a frameless call.
constexpr size_t kLeafInstructions = 64;
// The words a leaf's kinds key can tell the kinds of (3 bits each above
// the count's 8): parameters, then a closure's captures.
constexpr size_t kLeafBlockWords = 18;
// The fields a returned literal's words can tell the kinds of.
constexpr size_t kLeafStructFields = 32;

// Instructions a leaf has code for; any other fails back to the VM. A
// struct literal returned at once is a leaf's result where `structs`; a
// closure leaf's captures are words of its block where `captures`.
bool leaf_code(const BytecodeChunk& chunk, size_t i, bool structs, bool captures = false) {
    const Instruction& ins = chunk.instructions[i];
    switch (ins.op) {
        case O::LoadCapture: case O::StoreCapture:
            return captures && ins.a < chunk.upvalues.size();
        case O::MakeStruct:
            return structs && i + 1 < chunk.instructions.size() && chunk.instructions[i + 1].op == O::Return &&
                   chunk.list(ins).size() <= kLeafStructFields;
        case O::LoadVar: case O::LoadGlobal:
            // An element of a global array, read where it lies.
            if (jit_global_element_read(chunk, i)) return true;
            return i + 1 < chunk.instructions.size() && jit_inlines_call(chunk, i + 1) &&
                   inline_builtin_name(chunk.text(ins));
        case O::IndexGet:
            return jit_global_place_index_at(chunk, i);
        case O::Call:
            return jit_inlines_call(chunk, i) && inline_builtin_name(chunk.text(chunk.instructions[i - 1]));
        // A field of a struct argument or of a global array's struct
        // element, which the leaf reads where it lies.
        case O::FieldGet:
            return i > 0 && ins.a < chunk.names.size() &&
                   (chunk.instructions[i - 1].op == O::LoadLocal || jit_global_element_field_read_at(chunk, i - 1));
        // A field of the receiver's copy, held in a word (leaf_copies below).
        case O::FieldSet:
            return i > 0 && structs && chunk.instructions[i - 1].op == O::LoadLocal && ins.a < chunk.names.size() &&
                   static_cast<int64_t>(chunk.instructions[i - 1].a) == jit_leaf_copy_slot(chunk);
        default:
            return jit_word_instruction(chunk, ins);
    }
}

// Whether some path from the start reaches a Return through such
// instructions alone: otherwise every call would fail back.
bool returns_by_code(const BytecodeChunk& chunk, size_t end, bool structs, bool captures = false) {
    std::vector<bool> seen(end, false);
    std::vector<size_t> work{0};
    while (!work.empty()) {
        size_t i = work.back();
        work.pop_back();
        if (i >= end || seen[i] || !leaf_code(chunk, i, structs, captures)) continue;
        seen[i] = true;
        const Instruction& ins = chunk.instructions[i];
        if (ins.op == O::Return) return true;
        if (is_jump(ins.op)) work.push_back(ins.target());
        if (ins.op != O::Jump) work.push_back(i + 1);
    }
    return false;
}

// The instructions up to the return that ends the body: past every
// forward jump's target (the layout's own measure traces under DEBUG_JIT).
// A body found longer than `limit` is `code.size() + 1` long as well: the
// leaf rule asks only whether it fits, and a long callee is scanned at
// every call site.
size_t leaf_extent(const std::vector<Instruction>& code, size_t limit = SIZE_MAX) {
    size_t reach = 0;
    for (size_t i = 0; i < code.size() && i < limit; ++i) {
        if (is_jump(code[i].op)) reach = std::max<size_t>(reach, code[i].target());
        if (is_return(code[i].op) && i >= reach) return i + 1;
    }
    return code.size() + 1;
}

// The rule of both kinds of leaves; a closure's may hold captures.
bool leaf_body(const BytecodeChunk& chunk, bool structs, bool captures) {
    if (chunk.is_generator || chunk.is_async || chunk.lexical_self) return false;
    if (!captures && !chunk.upvalues.empty()) return false;
    if (chunk.params.size() + chunk.upvalues.size() > kLeafBlockWords) return false;
    size_t end = leaf_extent(chunk.instructions, kLeafInstructions);
    if (end > kLeafInstructions || end > chunk.instructions.size()) return false;
    for (size_t i = 0; i < end; ++i) {
        // Any instruction the leaf's translation has no code for fails
        // back to the VM before it runs, and the code it has changes
        // nothing outside the callee's slots; only a loop is kept out.
        const Instruction& ins = chunk.instructions[i];
        if (ins.op == O::JumpBack || (is_jump(ins.op) && ins.target() <= i)) return false;
        // A builtin's name must not be one of the callee's own.
        if (ins.op == O::LoadVar || ins.op == O::LoadGlobal)
            for (const std::string& local : chunk.local_names)
                if (local == chunk.text(ins)) return false;
        if (ins.op == O::LoadVar || ins.op == O::LoadGlobal)
            for (const std::string& captured : chunk.upvalues)
                if (captured == chunk.text(ins)) return false;
    }
    return returns_by_code(chunk, end, structs, captures);
}

// The receiver's slot: the first of the first parameter's name.
std::optional<uint32_t> receiver_slot(const BytecodeChunk& chunk) {
    if (chunk.params.empty()) return std::nullopt;
    auto self = std::find(chunk.local_names.begin(), chunk.local_names.end(), chunk.params[0]);
    if (self == chunk.local_names.end()) return std::nullopt;
    return static_cast<uint32_t>(self - chunk.local_names.begin());
}

// Whether slot `copy` is only read for a field, has a field written as
// `p.f = v` (LoadLocal p, FieldSet f, StoreLocal p, Pop) or is returned,
// past its definition at `from`.
bool copy_uses_fit(const BytecodeChunk& chunk, uint32_t copy, size_t from) {
    const auto& code = chunk.instructions;
    for (size_t i = from; i < code.size(); ++i) {
        bool touches = (code[i].op == O::LoadLocal || code[i].op == O::StoreLocal || code[i].op == O::DefineLocal) &&
                       code[i].a == copy;
        if (!touches) continue;
        if (code[i].op != O::LoadLocal || i + 1 >= code.size()) return false;
        const Instruction& next = code[i + 1];
        if (next.op == O::FieldGet || next.op == O::Return) continue;
        bool written = next.op == O::FieldSet && i + 3 < code.size() && code[i + 2].op == O::StoreLocal &&
                       code[i + 2].a == copy && code[i + 3].op == O::Pop;
        if (!written) return false;
        i += 2;
    }
    return true;
}

}  // namespace

int64_t jit_leaf_copy_slot(const BytecodeChunk& chunk) {
    const auto& code = chunk.instructions;
    std::optional<uint32_t> self = receiver_slot(chunk);
    if (!self || code.size() < 4 || code[0].op != O::LoadLocal || code[0].a != *self ||
        code[1].op != O::DefineLocal || code[1].a == *self || code[2].op != O::Pop)
        return -1;
    uint32_t copy = code[1].a;
    for (const std::string& param : chunk.params)
        if (copy < chunk.local_names.size() && chunk.local_names[copy] == param) return -1;
    return copy_uses_fit(chunk, copy, 3) ? copy : -1;
}

bool jit_leaf_body(const BytecodeChunk& chunk, bool structs) { return leaf_body(chunk, structs, false); }

bool jit_closure_leaf_body(const BytecodeChunk& chunk) { return leaf_body(chunk, false, true); }

bool jit_method_leaf_body(const BytecodeChunk& chunk) {
    if (chunk.params.empty() || !jit_leaf_body(chunk, true)) return false;
    std::optional<uint32_t> self = receiver_slot(chunk);
    if (!self) return false;
    uint32_t slot = *self;
    const auto& code = chunk.instructions;
    // The copy `mut p = self` at the start reads the receiver as a whole.
    for (size_t i = jit_leaf_copy_slot(chunk) >= 0 ? 1 : 0; i < code.size(); ++i) {
        bool touches = (code[i].op == O::LoadLocal || code[i].op == O::StoreLocal || code[i].op == O::DefineLocal) &&
                       code[i].a == slot;
        if (touches && (code[i].op != O::LoadLocal || i + 1 >= code.size() || code[i + 1].op != O::FieldGet))
            return false;
    }
    return true;
}

size_t jit_leaf_extent(const BytecodeChunk& chunk) { return leaf_extent(chunk.instructions); }

std::optional<int64_t> jit_leaf_parameter_kind(const JitLeafCode& leaf, size_t i) {
    const BytecodeChunk& chunk = *leaf.chunk;
    auto slot = std::find(chunk.local_names.begin(), chunk.local_names.end(), chunk.params[i]);
    if (slot == chunk.local_names.end()) return std::nullopt;
    auto held = leaf.slot_kinds.find(static_cast<size_t>(slot - chunk.local_names.begin()));
    return held == leaf.slot_kinds.end() ? kWordInt : held->second;
}

std::vector<std::string> jit_leaf_builtins(const BytecodeChunk& chunk) {
    std::vector<std::string> names;
    for (const Instruction& ins : chunk.instructions)
        if ((ins.op == O::LoadVar || ins.op == O::LoadGlobal) && inline_builtin_name(chunk.text(ins)) &&
            std::find(names.begin(), names.end(), chunk.text(ins)) == names.end())
            names.push_back(chunk.text(ins));
    return names;
}

bool jit_leaf_call_site(const BytecodeChunk& chunk, size_t index, const JitCalleeLookup& lookup) {
    const auto& code = chunk.instructions;
    if (!lookup || index == 0 || index >= code.size() || code[index].op != O::Call) return false;
    const Instruction& load = code[index - 1];
    if ((load.op != O::LoadVar && load.op != O::LoadGlobal) || load.a >= chunk.names.size()) return false;
    ChunkRef callee = lookup(chunk.names[load.a]->text);
    // A struct the callee returns is pushed as `a = push(a, f(x))` pushes it.
    bool pushed = false;
    for (size_t back = 2; !pushed && back <= 18 && back <= index; ++back)
        pushed = jit_push_call_end(chunk, index - back) == index - 1;
    return callee && callee->params.size() == code[index].a && jit_leaf_body(*callee, pushed);
}

}  // namespace zorv
