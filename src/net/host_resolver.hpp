#pragma once
// The seam behind resolve_host_port: unit tests put a stub in place of the
// system resolver so that no test depends on the machine's DNS.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/network_policy.hpp"
#include "support/result.hpp"

namespace zorv {

using HostResolver = Result<std::vector<SocketAddress>, std::string> (*)(std::string_view host, uint16_t port);

// Installs `resolver` (nullptr: the system's again) and answers the previous one.
HostResolver replace_host_resolver(HostResolver resolver);

}  // namespace zorv
