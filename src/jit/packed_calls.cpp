#include "jit/packed_calls.hpp"

#include <array>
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

// The host numbers of the argument registers, and of rax (the record's
// register in a stub).
constexpr std::array<uint8_t, kPackedCallArgs> kArgNumbers = {7, 6, 2, 1, 8, 9};
constexpr uint8_t kRax = 0;

// `mov to, from` of two 64-bit registers (REX.W 89 /r).
void encode_move(std::vector<uint8_t>& out, uint8_t to, uint8_t from) {
    out.push_back(static_cast<uint8_t>(0x48 | (from >> 3) << 2 | to >> 3));
    out.push_back(0x89);
    out.push_back(static_cast<uint8_t>(0xC0 | (from & 7) << 3 | (to & 7)));
}

// `mov to, qword ptr [rax + offset]` (REX.W 8B /r, an 8-bit offset).
void encode_load(std::vector<uint8_t>& out, uint8_t to, int32_t offset) {
    out.push_back(static_cast<uint8_t>(0x48 | (to >> 3) << 2));
    out.push_back(0x8B);
    out.push_back(static_cast<uint8_t>(0x40 | (to & 7) << 3));
    out.push_back(static_cast<uint8_t>(offset));
}

// The stub's code, as jit_emit_unpacking gives it with rax for the
// record, then `jmp qword ptr [rax]` to the helper, which returns to the
// caller. Encoded here rather than assembled: every layout is made at
// once, in one page, at the cost of copying a few bytes each.
void encode_stub(std::vector<uint8_t>& out, size_t args, uint32_t constant_mask) {
    size_t registers = 0;
    for (size_t i = 0; i < args; ++i) registers += constant_mask >> i & 1 ? 0 : 1;
    encode_move(out, kRax, kArgNumbers[registers]);
    size_t from = registers;
    for (size_t i = args; i-- > 0;) {
        if (constant_mask >> i & 1) continue;
        --from;
        if (from != i) encode_move(out, kArgNumbers[i], kArgNumbers[from]);
    }
    int32_t word = 1;
    for (size_t i = 0; i < args; ++i)
        if (constant_mask >> i & 1) encode_load(out, kArgNumbers[i], 8 * word++);
    out.push_back(0xFF);
    out.push_back(0x20);
}

// Every layout's stub, by its arguments and constant mask (null: none).
struct PackedStubs {
    CodeArena memory;
    std::array<std::array<const void*, size_t{1} << kPackedCallArgs>, kPackedCallArgs + 1> stubs{};
};

// The layouts packed calls use: three constants or more (a cold call's
// stub, cold_calls.hpp, makes its own).
bool packs(size_t args, uint32_t constant_mask) {
    return args <= kPackedCallArgs && constant_mask >> args == 0 && __builtin_popcount(constant_mask) >= 3;
}

PackedStubs* build_stubs() {
    auto* built = new PackedStubs();
    std::vector<uint8_t> bytes;
    bytes.reserve(1024);
    std::array<std::array<size_t, size_t{1} << kPackedCallArgs>, kPackedCallArgs + 1> offsets{};
    for (size_t args = 1; args <= kPackedCallArgs; ++args)
        for (uint32_t mask = 1; mask < (uint32_t{1} << args); ++mask) {
            if (!packs(args, mask)) continue;
            offsets[args][mask] = bytes.size();
            encode_stub(bytes, args, mask);
        }
    asmjit::CodeHolder code;
    if (code.init(asmjit::Environment::host()) != asmjit::kErrorOk) return built;
    x86::Assembler a(&code);
    if (a.embed(bytes.data(), bytes.size()) != asmjit::kErrorOk) return built;
    auto placed = built->memory.add(code);
    if (!placed.ok()) return built;
    auto* base = static_cast<const uint8_t*>(placed.value());
    for (size_t args = 1; args <= kPackedCallArgs; ++args)
        for (uint32_t mask = 1; mask < (uint32_t{1} << args); ++mask)
            if (packs(args, mask)) built->stubs[args][mask] = base + offsets[args][mask];
    return built;
}

// The records, for every module of the process (compiled code of any of
// them may read them; never dropped).
struct PackedRecords {
    std::mutex lock;
    std::set<std::vector<int64_t>> records;
};

PackedRecords& packed_records() {
    static auto* records = new PackedRecords();
    return *records;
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
    if (!host_passes_so || !packs(args, constant_mask)) return nullptr;
    // Made once for the process (a function's static is made under a lock).
    static const PackedStubs* stubs = build_stubs();
    return stubs->stubs[args][constant_mask];
}

const int64_t* jit_packed_call_record(const void* helper, const std::vector<int64_t>& constants) {
    std::vector<int64_t> record;
    record.reserve(constants.size() + 1);
    record.push_back(reinterpret_cast<int64_t>(helper));
    record.insert(record.end(), constants.begin(), constants.end());
    PackedRecords& records = packed_records();
    std::lock_guard<std::mutex> held(records.lock);
    return records.records.insert(std::move(record)).first->data();
}

}  // namespace zorv
