#pragma once
// How compiled code names a variable: a 64-bit hash fixed at compile time,
// which the calling tier's name table turns back into the name. 0 never
// names a variable.
#include <cstdint>
#include <string_view>

namespace zorv {

// SipHash with `c` compression and `d` finalization rounds and a 128-bit
// key (k0, k1) over the bytes.
uint64_t siphash(int c, int d, uint64_t k0, uint64_t k1, std::string_view bytes) noexcept;

// SipHash-1-3 under the zero key over the name's bytes and one 0xFF byte.
uint64_t jit_name_hash(std::string_view name) noexcept;

}  // namespace zorv
