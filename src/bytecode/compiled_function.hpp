#pragma once
// The payload of a BytecodeFunction value: a compiled chunk with the cells
// of the variables it captured and the binding kind of each captured name.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bytecode/chunk.hpp"
#include "interpreter/environment.hpp"
#include "interpreter/value.hpp"
#include "support/spin_lock.hpp"
#include "interpreter/value_table.hpp"

namespace zorv {

// A shared slot holding one captured value under its own lock. The function
// value, the frames of its running calls and other closures over the same
// variable hold the same cell, so a write through one is seen by all.
struct CaptureCell final : Object {
    SpinLock mutex;  // held only while the value is copied in or out
    Value value;     // guarded by mutex
    explicit CaptureCell(Value v) : value(std::move(v)) {}
};
using CaptureCellRef = Ref<CaptureCell>;

template <typename Mapped>
using NameTable = HashTable<BindingNameTraits, Mapped>;
// Captured cells by name; the kind map holds the BindingKind code per name.
using CaptureMap = NameTable<CaptureCellRef>;
using CaptureKindMap = NameTable<uint8_t>;

struct BytecodeFunction final : CompiledFunction {
    ChunkRef chunk;  // never null
    CaptureMap captures;
    CaptureKindMap capture_kinds;

    explicit BytecodeFunction(ChunkRef c, CaptureMap cells = {}, CaptureKindMap kinds = {})
        : chunk(std::move(c)), captures(std::move(cells)), capture_kinds(std::move(kinds)) {}
    // A copy shares the immutable chunk and every cell.
    BytecodeFunction(const BytecodeFunction&) = default;

    std::optional<std::string_view> chunk_name() const override;
    size_t instruction_count() const override { return chunk->instructions.size(); }
    size_t captured_count() const override { return captures.size(); }
    bool same_function(const CompiledFunction& other) const override;
};

// A BytecodeFunction value over the given parts.
Value value_bytecode_function(ChunkRef chunk, CaptureMap captures = {}, CaptureKindMap kinds = {});
Value value_bytecode_function(BytecodeChunk chunk, CaptureMap captures = {}, CaptureKindMap kinds = {});

}  // namespace zorv
