#pragma once
// Helper calls whose constant arguments lie in a record instead of the
// code: the call passes its register arguments first and the record's
// address after them, and a stub moves each to the position the helper
// takes and jumps to it. A constant argument costs the allocator a
// register of its own per call; a record costs one, however many
// constants it holds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <asmjit/x86.h>

namespace zorv {

// The most arguments a packed call has (those the host passes in registers).
constexpr size_t kPackedCallArgs = 6;

class JitModule;

// The families of stubs a module makes (JitModule::stub keys them by
// family in the top byte).
constexpr uint32_t kPackedStubFamily = 1;
constexpr uint32_t kColdStubFamily = 2;
constexpr uint32_t kColdPackedStubFamily = 3;

// The module's stub for a call of `args` arguments whose positions in
// `constant_mask` (bit i: argument i) come from the record, or null
// where there is none (another calling convention, too many arguments,
// fewer than three constants).
const void* jit_packed_call_stub(JitModule& module, size_t args, uint32_t constant_mask);

// Moves a packed call's register arguments to their positions and loads
// its constants, the record's address kept in `record` (which then holds
// the helper's address at offset 0).
void jit_emit_unpacking(asmjit::x86::Assembler& a, size_t args, uint32_t constant_mask, asmjit::x86::Gp record);

// A record of the helper's address and the constants in order, kept for
// the process (one per distinct content), or null.
const int64_t* jit_packed_call_record(const void* helper, const std::vector<int64_t>& constants);

}  // namespace zorv
