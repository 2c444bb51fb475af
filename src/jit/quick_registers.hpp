#pragma once
// A register assignment of our own for a unit's body, in place of the
// generator's allocator, which spends nine tenths of a compilation on its
// control-flow graph, liveness and local allocation. Every virtual register
// gets one home for its whole life (a register, or a frame slot its uses
// reach through a scratch register), found by first fit over its exact
// live ranges, busiest values first; registers a call clobbers are saved
// around each call the value lives across. Only this folder includes it.
#include <asmjit/x86.h>

#include <memory>
#include <string>

#include "support/result.hpp"

namespace zorv {

enum class QuickEmit : uint8_t {
    Emitted,   // the body's machine code is in the code holder
    Declined,  // nothing emitted: a body this assignment does not handle
};

// The assignment, with its working memory kept from one body to the next:
// a later body reuses pages already touched instead of faulting in more.
class QuickRegisters {
public:
    QuickRegisters();
    ~QuickRegisters();
    QuickRegisters(const QuickRegisters&) = delete;
    QuickRegisters& operator=(const QuickRegisters&) = delete;

    // Assigns homes to the virtual registers of the one function `cc`
    // holds (endFunc already called) and emits it through an assembler
    // into the code holder `cc` is attached to.
    Result<QuickEmit, std::string> emit(asmjit::x86::Compiler& cc);

    struct Buffers;

private:
    std::unique_ptr<Buffers> buffers_;
};

}  // namespace zorv
