/*
 * Walks a stretch of bytecode for calls whose callee is loaded by name just before, resolves each
 * name to the function it holds now, and records element kinds in the compiler's `site_kinds`
 * under the leaf's own chunk. Seeding runs before compilation, since the kinds depend on the
 * globals' values at that moment.
 */
#include "vm/jit_leaf_seeds.hpp"

#include <optional>

#include "jit/leaf_calls.hpp"
#include "jit/site_kinds.hpp"

namespace zorv {

namespace {

// The bytecode function without captures the global `name` holds now.
ChunkRef global_function(Vm& vm, const std::string& name) {
    std::optional<Value> bound = vm.lookup_global(name);
    if (!bound || !bound->is(ValueTag::BytecodeFunction)) return {};
    const BytecodeFunction& function = bound->payload<BytecodeFunction>();
    return function.captures.empty() ? function.chunk : ChunkRef{};
}

// Each read of a global array's element in the leaf's body, seeded with
// the kind of the array's first element.
void seed_reads(Vm& vm, JitCompiler& compiler, const ChunkRef& leaf) {
    const auto& code = leaf->instructions;
    for (size_t i = 0; i < code.size(); ++i) {
        std::optional<size_t> read = jit_global_element_read(*leaf, i);
        if (!read) continue;
        std::optional<Value> array = vm.lookup_global(leaf->text(code[i]));
        // The emptiness test must come before `front()` below; an empty array leaves its read
        // unseeded.
        if (!array || !array->is(ValueTag::Array) || array->items().empty()) continue;
        int64_t kind = jit_word_kind_of(array->items().front());
        // `try_emplace` keeps a kind the site already has, so a guess never replaces it.
        if (kind != kSiteMixed) compiler.site_kinds.try_emplace({leaf.get(), *read}, kind);
    }
}

}  // namespace

void seed_leaf_global_kinds(Vm& vm, JitCompiler& compiler, const BytecodeChunk& chunk, size_t start, size_t end) {
    const auto& code = chunk.instructions;
    // Starting one past `start` keeps `i - 1` inside the region and from wrapping at zero.
    for (size_t i = start + 1; i <= end && i < code.size(); ++i) {
        const Instruction& load = code[i - 1];
        bool named = (load.op == Opcode::LoadVar || load.op == Opcode::LoadGlobal) && load.a < chunk.names.size();
        if (code[i].op != Opcode::Call || !named) continue;
        ChunkRef callee = global_function(vm, chunk.names[load.a]->text);
        // `Call` carries its argument count in `a`: with `a` = 2, only a two-parameter callee is
        // seeded.
        if (callee && callee->params.size() == code[i].a && jit_leaf_body(*callee)) seed_reads(vm, compiler, callee);
    }
}

}  // namespace zorv
