#include "jit/packed_calls.hpp"

#include <array>
#include <map>
#include <mutex>
#include <set>

#include <asmjit/x86.h>

#include "jit/code_arena.hpp"

namespace zorv {

namespace x86 = asmjit::x86;

namespace {

// The host's word argument registers, in order.
constexpr std::array<x86::Gp, kPackedCallArgs> kArgRegs = {x86::rdi, x86::rsi, x86::rdx,
                                                           x86::rcx, x86::r8,  x86::r9};

// Makes the call's moves and jumps to the helper, which returns to the caller.
void emit_stub(x86::Assembler& a, size_t args, uint32_t constant_mask) {
    jit_emit_unpacking(a, args, constant_mask, x86::rax);
    a.jmp(x86::qword_ptr(x86::rax));
}

// The stubs made so far, and the records, for every module of the
// process (compiled code of any of them may call them; never dropped).
struct PackedCalls {
    std::mutex lock;
    CodeArena memory;
    std::map<std::pair<size_t, uint32_t>, const void*> stubs;
    std::set<std::vector<int64_t>> records;
};

PackedCalls& packed_calls() {
    static auto* calls = new PackedCalls();
    return *calls;
}

const void* build_stub(PackedCalls& calls, size_t args, uint32_t constant_mask) {
    asmjit::CodeHolder code;
    if (code.init(asmjit::Environment::host()) != asmjit::kErrorOk) return nullptr;
    x86::Assembler a(&code);
    emit_stub(a, args, constant_mask);
    auto placed = calls.memory.add(code);
    return placed.ok() ? placed.value() : nullptr;
}

}  // namespace

// The register arguments (passed first, in order) move up to their
// positions from the last down, so none is overwritten before it moves.
void jit_emit_unpacking(x86::Assembler& a, size_t args, uint32_t constant_mask, x86::Gp record) {
    size_t registers = 0;
    for (size_t i = 0; i < args; ++i) registers += constant_mask >> i & 1 ? 0 : 1;
    a.mov(record, kArgRegs[registers]);
    size_t from = registers;
    for (size_t i = args; i-- > 0;) {
        if (constant_mask >> i & 1) continue;
        --from;
        if (from != i) a.mov(kArgRegs[i], kArgRegs[from]);
    }
    int32_t word = 1;
    for (size_t i = 0; i < args; ++i)
        if (constant_mask >> i & 1) a.mov(kArgRegs[i], x86::qword_ptr(record, 8 * word++));
}

const void* jit_packed_call_stub(size_t args, uint32_t constant_mask) {
    static const bool host_passes_so = !asmjit::Environment::host().isPlatformWindows();
    // The record takes the position after the register arguments.
    if (!host_passes_so || args > kPackedCallArgs || constant_mask == 0 || constant_mask >> args) return nullptr;
    PackedCalls& calls = packed_calls();
    std::lock_guard<std::mutex> held(calls.lock);
    auto [at, fresh] = calls.stubs.try_emplace({args, constant_mask}, nullptr);
    if (fresh) at->second = build_stub(calls, args, constant_mask);
    return at->second;
}

const int64_t* jit_packed_call_record(const void* helper, const std::vector<int64_t>& constants) {
    std::vector<int64_t> record;
    record.reserve(constants.size() + 1);
    record.push_back(reinterpret_cast<int64_t>(helper));
    record.insert(record.end(), constants.begin(), constants.end());
    PackedCalls& calls = packed_calls();
    std::lock_guard<std::mutex> held(calls.lock);
    return calls.records.insert(std::move(record)).first->data();
}

}  // namespace zorv
