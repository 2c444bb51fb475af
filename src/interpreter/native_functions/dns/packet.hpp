#pragma once
// Reads the answer section of a DNS response in wire form, the resolver's
// answer packet, which keeps every record in the order it came.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace zorv {

struct DnsAnswerRecord {
    uint16_t type = 0;
    uint32_t ttl = 0;
    size_t rdata_offset = 0;  // into the packet
    size_t rdata_length = 0;
};

// The answer records in order, or what makes the packet unreadable.
Result<std::vector<DnsAnswerRecord>, std::string> dns_answer_records(std::span<const uint8_t> packet);

// The presentation text of the (possibly compressed) name at `offset`,
// with no trailing dot; nothing when it runs past the packet or loops.
std::optional<std::string> dns_wire_name_text(std::span<const uint8_t> packet, size_t offset);

}  // namespace zorv
