/*
 * Checks a script's requested receive size before a body is read: sizes below 1 or above
 * kMaxNetworkBodyBytes become a message starting with `op`, others come back unsigned.
 */
#include "net/network_body_size.hpp"

namespace zorv {

Result<uint64_t, std::string> validate_network_body_size(int64_t size, std::string_view op) {
    if (size < 1) return fail(std::string(op) + " size must be positive");
    // The cast is safe from wrap-around only because values below 1 have already returned.
    if (static_cast<uint64_t>(size) > kMaxNetworkBodyBytes) {
        return fail(std::string(op) + " size exceeds maximum network body size (" + std::to_string(size) + " bytes > " +
                    std::to_string(kMaxNetworkBodyBytes) + " bytes)");
    }
    return static_cast<uint64_t>(size);
}

}  // namespace zorv
