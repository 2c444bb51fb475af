// What the value layer asks of a compiled function: its name and counts for
// the debug text, and equality by chunk, cell identity and kinds.
#include "bytecode/compiled_function.hpp"

namespace zorv {

namespace {

// Same names, each with an equal mapped value (cells compare by identity).
template <typename Mapped, typename Same>
bool same_tables(const NameTable<Mapped>& a, const NameTable<Mapped>& b, Same same) {
    if (a.size() != b.size()) return false;
    for (const auto& entry : a) {
        const Mapped* other = b.find_hashed(entry.key, entry.hash);
        if (!other || !same(entry.value, *other)) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string_view> BytecodeFunction::chunk_name() const {
    if (!chunk->name) return std::nullopt;
    return std::string_view(*chunk->name);
}

// A function is always itself, even when its constants hold a NaN that makes
// the chunk unequal to a copy of itself.
bool BytecodeFunction::same_function(const CompiledFunction& other) const {
    if (this == &other) return true;
    const auto* that = dynamic_cast<const BytecodeFunction*>(&other);
    if (!that) return false;
    return same_tables(captures, that->captures,
                       [](const CaptureCellRef& x, const CaptureCellRef& y) { return x.get() == y.get(); }) &&
           same_tables(capture_kinds, that->capture_kinds, [](uint8_t x, uint8_t y) { return x == y; }) &&
           (chunk == that->chunk || *chunk == *that->chunk);
}

Value value_bytecode_function(ChunkRef chunk, CaptureMap captures, CaptureKindMap kinds) {
    return value_compiled_function(
        Ref<BytecodeFunction>::make(std::move(chunk), std::move(captures), std::move(kinds)));
}

Value value_bytecode_function(BytecodeChunk chunk, CaptureMap captures, CaptureKindMap kinds) {
    return value_bytecode_function(std::make_shared<const BytecodeChunk>(std::move(chunk)), std::move(captures),
                                   std::move(kinds));
}

}  // namespace zorv
