// A bounds-checked reader of DNS wire names and resource records.
#include "interpreter/native_functions/dns/packet.hpp"

namespace zorv {
namespace {

// Turns a raw DNS response into record positions and readable names, working purely on offsets
// into one packet. dns_answer_records checks the header, steps over the questions and walks the
// answers, with skip_name finding where each owner name ends; it copies no record data, only its
// offset and length. A caller passes such an offset back to dns_wire_name_text along with the
// whole packet, because compression pointers count from the packet's start.
constexpr size_t kHeaderBytes = 12;
constexpr size_t kMaxNameBytes = 255;

// Big-endian, so the bytes 0x01 0x2C give 300. There is no bounds check here: the caller makes
// sure that at + 1 lies inside the packet.
uint16_t read_u16(std::span<const uint8_t> packet, size_t at) {
    return static_cast<uint16_t>((packet[at] << 8) | packet[at + 1]);
}

uint32_t read_u32(std::span<const uint8_t> packet, size_t at) {
    return (uint32_t{read_u16(packet, at)} << 16) | read_u16(packet, at + 2);
}

// The offset just past the name at `offset` as it is written in place
// (a compression pointer ends it), or nothing when it runs off the end.
std::optional<size_t> skip_name(std::span<const uint8_t> packet, size_t offset) {
    while (offset < packet.size()) {
        uint8_t length = packet[offset];
        if ((length & 0xC0) == 0xC0) return offset + 2 <= packet.size() ? std::optional(offset + 2) : std::nullopt;
        if (length == 0) return offset + 1;
        offset += 1 + length;
    }
    return std::nullopt;
}

// A label byte as presentation text writes it: dots, backslashes and
// bytes outside printable ASCII are escaped.
void append_label_byte(std::string& out, uint8_t byte) {
    if (byte == '.' || byte == '\\') {
        out += '\\';
        out += static_cast<char>(byte);
    } else if (byte < 0x21 || byte > 0x7E) {
        // Three decimal digits, padded with zeros: a space (32) becomes \032 and byte 200 becomes
        // \200.
        char escaped[5];
        escaped[0] = '\\';
        escaped[1] = static_cast<char>('0' + byte / 100);
        escaped[2] = static_cast<char>('0' + byte / 10 % 10);
        escaped[3] = static_cast<char>('0' + byte % 10);
        escaped[4] = '\0';
        out += escaped;
    } else {
        out += static_cast<char>(byte);
    }
}

}  // namespace

std::optional<std::string> dns_wire_name_text(std::span<const uint8_t> packet, size_t offset) {
    std::string out;
    size_t wire_bytes = 0;
    // Each pointer must point backwards, so a name cannot loop.
    size_t limit = offset;
    while (offset < packet.size()) {
        uint8_t length = packet[offset];
        if ((length & 0xC0) == 0xC0) {
            if (offset + 2 > packet.size()) return std::nullopt;
            // The low 14 bits are the target: 0xC0 0x0C gives 12, the first byte after the header.
            size_t target = read_u16(packet, offset) & 0x3FFF;
            if (target >= limit) return std::nullopt;
            // The limit drops to the target itself: after a jump to 12, a pointer met at 20 must
            // aim below 12.
            offset = limit = target;
            continue;
        }
        // The top bits 01 and 10 mark neither a label nor a pointer; refusing them keeps length at
        // 63 or less below.
        if ((length & 0xC0) != 0) return std::nullopt;
        // The root name gives an empty string, which differs from the nothing of an unreadable
        // name.
        if (length == 0) return out;
        wire_bytes += 1 + length;
        if (wire_bytes > kMaxNameBytes || offset + 1 + length > packet.size()) return std::nullopt;
        if (!out.empty()) out += '.';
        for (size_t i = 0; i < length; ++i) append_label_byte(out, packet[offset + 1 + i]);
        offset += 1 + length;
    }
    return std::nullopt;
}

Result<std::vector<DnsAnswerRecord>, std::string> dns_answer_records(std::span<const uint8_t> packet) {
    if (packet.size() < kHeaderBytes) return fail(std::string("answer packet is shorter than its header"));
    size_t questions = read_u16(packet, 4);
    size_t answers = read_u16(packet, 6);
    size_t offset = kHeaderBytes;
    for (size_t i = 0; i < questions; ++i) {
        std::optional<size_t> end = skip_name(packet, offset);
        if (!end || *end + 4 > packet.size()) return fail(std::string("answer packet question is truncated"));
        offset = *end + 4;
    }
    std::vector<DnsAnswerRecord> records;
    records.reserve(answers);
    for (size_t i = 0; i < answers; ++i) {
        std::optional<size_t> end = skip_name(packet, offset);
        // Ten fixed bytes follow the name: type at 0, class at 2, TTL at 4 and data length at 8.
        if (!end || *end + 10 > packet.size()) return fail(std::string("answer packet record is truncated"));
        DnsAnswerRecord record;
        record.type = read_u16(packet, *end);
        record.ttl = read_u32(packet, *end + 4);
        record.rdata_length = read_u16(packet, *end + 8);
        record.rdata_offset = *end + 10;
        // The renderers index the data by rdata_offset and rely on this check.
        if (record.rdata_offset + record.rdata_length > packet.size()) {
            return fail(std::string("answer packet record data is truncated"));
        }
        offset = record.rdata_offset + record.rdata_length;
        records.push_back(record);
    }
    return records;
}

}  // namespace zorv
