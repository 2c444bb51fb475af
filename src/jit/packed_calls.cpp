#include "jit/packed_calls.hpp"

#include <array>
#include <mutex>
#include <set>

#include <asmjit/x86.h>

#include "jit/codegen.hpp"

namespace zorv {

namespace x86 = asmjit::x86;

namespace {

// The host's word argument registers, in order.
constexpr std::array<x86::Gp, kPackedCallArgs> kArgRegs = {x86::rdi, x86::rsi, x86::rdx,
                                                           x86::rcx, x86::r8,  x86::r9};

// The layouts packed calls use: three constants or more (a cold call's
// stub, cold_calls.hpp, makes its own).
bool packs(size_t args, uint32_t constant_mask) {
    return args <= kPackedCallArgs && constant_mask >> args == 0 && __builtin_popcount(constant_mask) >= 3;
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

// A layout's stub is made on first use in the module's code: while a unit
// is built, in the unit's own pages.
const void* jit_packed_call_stub(JitModule& module, size_t args, uint32_t constant_mask) {
    static const bool host_passes_so = !asmjit::Environment::host().isPlatformWindows();
    if (!host_passes_so || !packs(args, constant_mask)) return nullptr;
    uint64_t key = uint64_t{kPackedStubFamily} << 56 | uint64_t{args} << 8 | constant_mask;
    return module.stub(key, [&](x86::Assembler& a) {
        jit_emit_unpacking(a, args, constant_mask, x86::rax);
        return a.jmp(x86::qword_ptr(x86::rax)) == asmjit::kErrorOk;
    });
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
