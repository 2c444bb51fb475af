#pragma once
// The runtime helpers by name: the address the module resolves each name
// to, the signature compiled code declares it with, and which compilation
// entries declare it.
#include <cstdint>
#include <span>

namespace zorv {

enum JitEntryKind : uint8_t {
    kJitEntryScript = 1,
    kJitEntryFunction = 2,
    kJitEntryLoop = 4,
};

struct HelperSymbol {
    const char* name;
    const void* address;  // null for a name declared but never registered
    const char* params;   // one letter a parameter: w word, d double
    char result;          // w, d, or '-' for none
    uint8_t entries;      // JitEntryKind bits
};

// The registered helpers, in registration order.
std::span<const HelperSymbol> runtime_helper_symbols();
// Names the script entry declares that no helper stands behind: a
// declaration alone needs no symbol, a call would fail to resolve.
std::span<const HelperSymbol> unregistered_script_declarations();

}  // namespace zorv
