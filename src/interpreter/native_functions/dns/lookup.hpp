#pragma once
// One DNS lookup as the worker thread runs it: what it is asked, the
// records it collects and what it answers.
#include <cstdint>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace zorv {

// In builtin order: dns_lookup_a ... dns_lookup_tlsa.
enum class DnsRecordType : uint8_t { A, Aaaa, Mx, Txt, Ptr, Tlsa };

// "A", "AAAA", ... as results and worker messages show them.
const char* dns_type_upper(DnsRecordType type);
// "a", "aaaa", ... as builtin and thread names end.
const char* dns_type_lower(DnsRecordType type);
// The numeric record type of the wire.
uint16_t dns_type_code(DnsRecordType type);

struct DnsLookupRequest {
    // A fully qualified ASCII name ending in one dot; for PTR the address's
    // canonical text.
    std::string query;
    DnsRecordType type = DnsRecordType::A;
    uint64_t timeout_ms = 5000;
    uint64_t attempts = 2;
    uint64_t max_records = 64;
    bool dnssec = true;
};

enum class DnssecProof : uint8_t { Indeterminate, Bogus, Insecure, Secure };

const char* dnssec_proof_name(DnssecProof proof);

// One answer record of the asked type. Fields a kind does not use stay
// zero or empty; comparison is kind first, then field by field.
struct DnsRecordItem {
    enum class Kind : uint8_t { AddressValue, Mx, Txt, Ptr, Tlsa };
    Kind kind = Kind::AddressValue;
    uint16_t preference = 0;    // Mx
    uint8_t usage = 0;          // Tlsa certificate_usage
    uint8_t selector = 0;       // Tlsa
    uint8_t matching_type = 0;  // Tlsa
    // value (AddressValue, Txt, Ptr), exchange (Mx) or the association
    // data in lower-case hexadecimal (Tlsa).
    std::string text;
    uint32_t ttl = 0;
    DnssecProof proof = DnssecProof::Indeterminate;

    auto operator<=>(const DnsRecordItem&) const = default;
};

struct DnsLookupOutcome {
    std::vector<DnsRecordItem> items;  // sorted, each once
    bool nxdomain = false;
    bool no_records = false;
};

// Runs the lookup: a resolver context of its own, configured afresh from
// the host's resolver configuration and hosts file.
Result<DnsLookupOutcome, std::string> run_dns_lookup_worker(const DnsLookupRequest& request);

}  // namespace zorv
