#pragma once
// The one bound on a body read from the network into a value, so no
// script can make the process hold unbounded network data.
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

inline constexpr uint64_t kMaxNetworkBodyBytes = 8388608;

// A requested receive size of 1 to kMaxNetworkBodyBytes, or the message
// naming `op`.
Result<uint64_t, std::string> validate_network_body_size(int64_t size, std::string_view op);

}  // namespace zorv
