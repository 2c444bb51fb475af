#pragma once
// The records of the asked type in a resolver's answer packet.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "interpreter/native_functions/dns/lookup.hpp"
#include "support/result.hpp"

namespace zorv {

// The items, sorted and each once, every one carrying `proof`; or the
// lookup's failure message ("dns {TYPE} lookup exceeded max_records limit
// {n}", "dns {TYPE} lookup failed: {why}").
Result<std::vector<DnsRecordItem>, std::string> collect_dns_items(std::span<const uint8_t> packet,
                                                                  const DnsLookupRequest& request, DnssecProof proof);

}  // namespace zorv
