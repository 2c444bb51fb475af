// The records of one answer as the lookup reports them: only those of the
// asked type, each rendered from its wire data, sorted and each once.
#include <algorithm>
#include <array>

#include <arpa/inet.h>

#include "support/ascii_case.hpp"
#include "interpreter/native_functions/dns/lookup.hpp"
#include "interpreter/native_functions/dns/packet.hpp"
#include "interpreter/native_functions/dns/records.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

using Packet = std::span<const uint8_t>;
using Item = Result<DnsRecordItem, std::string>;

// Renders the answer records of the asked type into sorted, distinct result items.
// collect_dns_items has the packet split into records, drops those of other types and passes each
// of the rest through record_item to the renderer for its type. A renderer checks the data's shape
// and fills only its own fields; TTL and proof are added afterwards, in one place. One failure
// ends the whole collection with a message, so a caller gets a full list or none. The name and
// code table serves both the filter and the messages.
struct TypeNames {
    const char* upper;
    const char* lower;
    uint16_t code;
};

// The rows must stay in the order of DnsRecordType, since its value is the index:
// DnsRecordType::Tlsa is 5 and finds the row with code 52.
constexpr std::array<TypeNames, 6> kTypeNames{{
    {"A", "a", 1},
    {"AAAA", "aaaa", 28},
    {"MX", "mx", 15},
    {"TXT", "txt", 16},
    {"PTR", "ptr", 12},
    {"TLSA", "tlsa", 52},
}};

// Gives only the reason; collect_dns_items puts its prefix in front, as in "dns MX lookup failed:
// malformed MX record data".
Failure<std::string> bad_data(DnsRecordType type) {
    return fail(std::string("malformed ") + dns_type_upper(type) + " record data");
}

// A name as results show it: no trailing dot, ASCII letters lower-cased.
std::string dns_name_text(std::string text) {
    while (!text.empty() && text.back() == '.') text.pop_back();
    // Lower-casing happens before items are compared, so names that differ only in ASCII letter
    // case count as duplicates.
    return ascii_lower_text(text);
}

Item address_item(Packet packet, const DnsAnswerRecord& record, DnsRecordType type) {
    bool v4 = type == DnsRecordType::A;
    // inet_ntop takes no input length and reads 4 or 16 bytes by family, so the size must be exact
    // before the call.
    if (record.rdata_length != (v4 ? 4u : 16u)) return bad_data(type);
    char text[INET6_ADDRSTRLEN];
    if (inet_ntop(v4 ? AF_INET : AF_INET6, packet.data() + record.rdata_offset, text, sizeof text) == nullptr) {
        return bad_data(type);
    }
    return DnsRecordItem{.kind = DnsRecordItem::Kind::AddressValue, .text = text};
}

Item mx_item(Packet packet, const DnsAnswerRecord& record) {
    // Two bytes of preference and at least one of name: the root name is a single zero byte.
    if (record.rdata_length < 3) return bad_data(DnsRecordType::Mx);
    std::optional<std::string> exchange = dns_wire_name_text(packet, record.rdata_offset + 2);
    if (!exchange) return bad_data(DnsRecordType::Mx);
    auto preference = static_cast<uint16_t>((packet[record.rdata_offset] << 8) | packet[record.rdata_offset + 1]);
    return DnsRecordItem{.kind = DnsRecordItem::Kind::Mx, .preference = preference,
                         .text = dns_name_text(std::move(*exchange))};
}

// The character-strings joined with nothing between them.
Item txt_item(Packet packet, const DnsAnswerRecord& record) {
    std::string joined;
    size_t at = record.rdata_offset;
    size_t end = record.rdata_offset + record.rdata_length;
    // Each string has a length byte in front: 3 "abc" 2 "de" gives "abcde". Empty data gives an
    // empty text.
    while (at < end) {
        size_t length = packet[at];
        // Measured against the end of this record, not of the packet, so a wrong length cannot
        // pull in bytes of the next record.
        if (at + 1 + length > end) return bad_data(DnsRecordType::Txt);
        joined.append(reinterpret_cast<const char*>(packet.data() + at + 1), length);
        at += 1 + length;
    }
    // Converted only after joining, so a UTF-8 character split across two strings reaches the
    // conversion whole.
    return DnsRecordItem{.kind = DnsRecordItem::Kind::Txt, .text = lossy_utf8_text(joined)};
}

Item ptr_item(Packet packet, const DnsAnswerRecord& record) {
    std::optional<std::string> target = dns_wire_name_text(packet, record.rdata_offset);
    if (!target) return bad_data(DnsRecordType::Ptr);
    return DnsRecordItem{.kind = DnsRecordItem::Kind::Ptr, .text = dns_name_text(std::move(*target))};
}

Item tlsa_item(Packet packet, const DnsAnswerRecord& record) {
    // The three one-byte fields must be there; with exactly three bytes the association data is
    // empty and so is the text.
    if (record.rdata_length < 3) return bad_data(DnsRecordType::Tlsa);
    const uint8_t* data = packet.data() + record.rdata_offset;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 3; i < record.rdata_length; ++i) {
        // High half first, so byte 0xAF becomes "af".
        hex += kHex[data[i] >> 4];
        hex += kHex[data[i] & 0x0F];
    }
    return DnsRecordItem{.kind = DnsRecordItem::Kind::Tlsa, .usage = data[0], .selector = data[1],
                         .matching_type = data[2], .text = std::move(hex)};
}

Item record_item(Packet packet, const DnsAnswerRecord& record, DnsRecordType type) {
    switch (type) {
        case DnsRecordType::A:
        case DnsRecordType::Aaaa: return address_item(packet, record, type);
        case DnsRecordType::Mx: return mx_item(packet, record);
        case DnsRecordType::Txt: return txt_item(packet, record);
        case DnsRecordType::Ptr: return ptr_item(packet, record);
        case DnsRecordType::Tlsa: return tlsa_item(packet, record);
    }
    return bad_data(type);
}

}  // namespace

const char* dns_type_upper(DnsRecordType type) { return kTypeNames[static_cast<size_t>(type)].upper; }
const char* dns_type_lower(DnsRecordType type) { return kTypeNames[static_cast<size_t>(type)].lower; }
uint16_t dns_type_code(DnsRecordType type) { return kTypeNames[static_cast<size_t>(type)].code; }

const char* dnssec_proof_name(DnssecProof proof) {
    switch (proof) {
        case DnssecProof::Bogus: return "BOGUS";
        case DnssecProof::Insecure: return "INSECURE";
        case DnssecProof::Secure: return "SECURE";
        case DnssecProof::Indeterminate: break;
    }
    return "INDETERMINATE";
}

// Records of other types (the CNAMEs ahead of the addresses) are skipped
// and do not count toward max_records; more records of the asked type
// than max_records fail the lookup rather than truncate it.
Result<std::vector<DnsRecordItem>, std::string> collect_dns_items(Packet packet, const DnsLookupRequest& request,
                                                                  DnssecProof proof) {
    std::string failed = std::string("dns ") + dns_type_upper(request.type) + " lookup failed: ";
    auto records = dns_answer_records(packet);
    if (!records) return fail(failed + records.error());
    std::vector<DnsRecordItem> items;
    for (const DnsAnswerRecord& record : *records) {
        if (record.type != dns_type_code(request.type)) continue;
        // Tested before the item is added and before duplicates are removed: with a limit of 2, a
        // third matching record fails the lookup even if it repeats the first.
        if (items.size() == request.max_records) {
            return fail(std::string("dns ") + dns_type_upper(request.type) + " lookup exceeded max_records limit " +
                        std::to_string(request.max_records));
        }
        Item item = record_item(packet, record, request.type);
        if (!item) return fail(failed + item.error());
        // TTL and proof take part in the item comparison, so they must be set before the sort.
        // Records with the same text but different TTLs both stay.
        item->ttl = record.ttl;
        item->proof = proof;
        items.push_back(std::move(item).value());
    }
    // std::unique drops only neighbours that are equal, so the sort has to come first. Items here
    // share one kind, so MX records order by preference: 5 before 10.
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    return items;
}

}  // namespace zorv
