#pragma once
// The resolver's table: libunbound is loaded only for a DNS lookup.
#include "interpreter/native_functions/dns/lookup.hpp"

namespace zorv {

struct DnsLibrary {
    Result<DnsLookupOutcome, std::string> (*run_lookup)(const DnsLookupRequest& request);
};

}  // namespace zorv

extern "C" const void* zorv_lazy_dns() __attribute__((weak));
