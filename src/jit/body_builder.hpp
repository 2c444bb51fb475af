#pragma once
// The builder of a unit's body: asmjit's, with its registers named by a
// plain constant. asmjit formats every name it is given and numbers every
// unnamed register through snprintf, which was a twentieth of each
// compilation; names only matter to a listing, so only then are they made.
#include <asmjit/x86.h>

#include <utility>

namespace zorv {

class BodyBuilder : public asmjit::x86::Compiler {
public:
    // Set while the body's listing is wanted (DEBUG_JIT_IR).
    bool names_listed = false;

    template <typename... Args>
    asmjit::x86::Gp newInt64(Args&&... name) {
        return reg<asmjit::x86::Gp>(asmjit::TypeId::kInt64, std::forward<Args>(name)...);
    }
    template <typename... Args>
    asmjit::x86::Gp newIntPtr(Args&&... name) {
        return reg<asmjit::x86::Gp>(asmjit::TypeId::kIntPtr, std::forward<Args>(name)...);
    }
    template <typename... Args>
    asmjit::x86::Xmm newXmmSd(Args&&... name) {
        return reg<asmjit::x86::Xmm>(asmjit::TypeId::kFloat64x1, std::forward<Args>(name)...);
    }
    asmjit::x86::Mem newStack(uint32_t size, uint32_t alignment, const char* name = nullptr) {
        asmjit::x86::Mem slot;
        _newStack(&slot, size, alignment, names_listed ? name : kPlainName);
        return slot;
    }

private:
    static constexpr const char* kPlainName = "v";

    // A register of the type, named as asked only for a listing.
    template <typename Reg, typename... Args>
    Reg reg(asmjit::TypeId type, Args&&... name) {
        Reg out(asmjit::Globals::NoInit);
        if (!names_listed)
            _newReg(&out, type, kPlainName);
        else if constexpr (sizeof...(Args) == 0)
            _newReg(&out, type);
        else
            _newRegFmt(&out, type, std::forward<Args>(name)...);
        return out;
    }
};

}  // namespace zorv
