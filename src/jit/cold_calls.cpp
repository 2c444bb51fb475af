#include "jit/cold_calls.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

#include <asmjit/x86.h>

#include "jit/codegen.hpp"
#include "jit/helpers.hpp"
#include "jit/packed_calls.hpp"

namespace zorv {

namespace x86 = asmjit::x86;

namespace {

constexpr size_t kColdHelpers = 7;
// The host passes this many word arguments in registers.
constexpr size_t kRegisterArgs = 6;

// The helpers whose calls sit on seldom-taken paths.
const std::array<const void*, kColdHelpers>& cold_helpers() {
    static const std::array<const void*, kColdHelpers> helpers = {
        reinterpret_cast<const void*>(&jit_index_get_slot_kind),
        reinterpret_cast<const void*>(&jit_index_set_slot),
        reinterpret_cast<const void*>(&jit_nested_element_get),
        reinterpret_cast<const void*>(&jit_slot_field_get),
        reinterpret_cast<const void*>(&jit_slot_field_place),
        reinterpret_cast<const void*>(&jit_element_field_get_packed),
        reinterpret_cast<const void*>(&jit_element_field_set_packed),
    };
    return helpers;
}

// The registers a call may change besides rax: saved around the helper.
constexpr std::array<x86::Gp, 8> kSavedGp = {x86::rcx, x86::rdx, x86::rsi, x86::rdi,
                                             x86::r8,  x86::r9,  x86::r10, x86::r11};
constexpr int32_t kVecBytes = 16 * 16;
// Eight pushes leave the stack as the call found it modulo 16, which is
// off by 8; the vector area and 8 more align it for the helper's call.
constexpr int32_t kFrameBytes = kVecBytes + 8;

// Saves the registers, makes the call `call` emits with the arguments as
// they came, restores them; rax holds the helper's result.
template <typename Call>
void emit_saving(x86::Assembler& a, Call call) {
    for (const x86::Gp& reg : kSavedGp) a.push(reg);
    a.sub(x86::rsp, kFrameBytes);
    for (uint32_t i = 0; i < 16; ++i) a.movups(x86::xmmword_ptr(x86::rsp, static_cast<int32_t>(16 * i)), x86::xmm(i));
    call();
    for (uint32_t i = 0; i < 16; ++i) a.movups(x86::xmm(i), x86::xmmword_ptr(x86::rsp, static_cast<int32_t>(16 * i)));
    a.add(x86::rsp, kFrameBytes);
    for (auto reg = kSavedGp.rbegin(); reg != kSavedGp.rend(); ++reg) a.pop(*reg);
    a.ret();
}

void emit_stub(x86::Assembler& a, const void* helper) {
    emit_saving(a, [&]() {
        a.mov(x86::rax, asmjit::imm(reinterpret_cast<uint64_t>(helper)));
        a.call(x86::rax);
    });
}

bool is_cold(const void* helper) {
    for (const void* cold : cold_helpers())
        if (cold == helper) return true;
    return false;
}

}  // namespace

// Each stub is made on first use in the module's code: while a unit is
// built, in the unit's own pages.
const void* jit_cold_packed_stub(JitModule& module, const void* helper, size_t args, uint32_t constant_mask) {
    static const bool host_passes_so = !asmjit::Environment::host().isPlatformWindows();
    bool fits = args <= kPackedCallArgs && constant_mask != 0 && constant_mask >> args == 0;
    if (!host_passes_so || !fits || !is_cold(helper)) return nullptr;
    // The record names the helper: one stub serves every cold helper of the layout.
    uint64_t key = uint64_t{kColdPackedStubFamily} << 56 | uint64_t{args} << 8 | constant_mask;
    return module.stub(key, [&](x86::Assembler& a) {
        emit_saving(a, [&]() {
            jit_emit_unpacking(a, args, constant_mask, x86::r11);
            a.call(x86::qword_ptr(x86::r11));
        });
        return true;
    });
}

const void* jit_cold_stub(JitModule& module, const void* helper, size_t args) {
    if (args > kRegisterArgs) return nullptr;
    for (size_t i = 0; i < kColdHelpers; ++i) {
        if (cold_helpers()[i] != helper) continue;
        return module.stub(uint64_t{kColdStubFamily} << 56 | i, [&](x86::Assembler& a) {
            emit_stub(a, helper);
            return true;
        });
    }
    return nullptr;
}

}  // namespace zorv
