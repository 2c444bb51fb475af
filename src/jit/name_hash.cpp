/*
 * Hashes a name with a fresh hasher on each call.
 */
#include "jit/name_hash.hpp"

#include "support/sip_hash.hpp"

namespace zorv {

uint64_t jit_name_hash(std::string_view name) noexcept {
    SipHasher13 hasher;
    hasher.write(name);
    // UTF-8 text never contains 0xFF, so it marks the name's end.
    hasher.write_byte(0xFF);
    return hasher.finish();
}

}  // namespace zorv
