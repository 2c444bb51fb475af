#include "interpreter/native_functions/dns/packet.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zorv {
namespace {

using Bytes = std::vector<uint8_t>;

// A response header with one question and `answers` answer records.
Bytes header(uint8_t answers) { return {0x12, 0x34, 0x81, 0x80, 0, 1, 0, answers, 0, 0, 0, 0}; }

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// "a.example." in wire form, then QTYPE A and QCLASS IN.
const Bytes kQuestion = {1, 'a', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 0, 0, 1, 0, 1};

// Faults a resolver's packet could hold: names or data that run past the
// end, pointers that loop, a header cut short.
TEST(DnsPacket, RefusesDamagedPackets) {
    struct Case {
        const char* what;
        Bytes packet;
    };
    Bytes cut_record = header(1);
    append(cut_record, kQuestion);
    append(cut_record, {0xC0, 12, 0, 1, 0, 1, 0, 0});
    Bytes long_rdata = header(1);
    append(long_rdata, kQuestion);
    append(long_rdata, {0xC0, 12, 0, 1, 0, 1, 0, 0, 1, 44, 0, 9, 192, 0, 2, 1});
    Bytes cut_question = header(0);
    append(cut_question, {1, 'a', 7, 'e', 'x'});
    const Case cases[] = {
        {"short header", {0x12, 0x34, 0x81}},
        {"question past the end", cut_question},
        {"record past the end", cut_record},
        {"data past the end", long_rdata},
    };
    for (const Case& c : cases) EXPECT_FALSE(dns_answer_records(c.packet)) << c.what;
}

TEST(DnsPacket, ReadsRecordsInOrder) {
    Bytes packet = header(2);
    append(packet, kQuestion);
    // A CNAME to b.example (compressed), then its address.
    append(packet, {0xC0, 12, 0, 5, 0, 1, 0, 0, 0, 60, 0, 4, 1, 'b', 0xC0, 14});
    append(packet, {0xC0, 12, 0, 1, 0, 1, 0, 0, 1, 44, 0, 4, 192, 0, 2, 1});
    auto records = dns_answer_records(packet);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0].type, 5);
    EXPECT_EQ((*records)[0].ttl, 60u);
    EXPECT_EQ((*records)[1].type, 1);
    EXPECT_EQ((*records)[1].ttl, 300u);
    EXPECT_EQ((*records)[1].rdata_length, 4u);
    EXPECT_EQ(dns_wire_name_text(packet, (*records)[0].rdata_offset), std::optional<std::string>("b.example"));
}

TEST(DnsPacket, NameTextTable) {
    struct Case {
        const char* what;
        Bytes packet;
        size_t offset;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"plain", {3, 'M', 'x', '0', 0}, 0, "Mx0"},
        {"root", {0}, 0, ""},
        {"escaped bytes", {3, 'a', '.', ' ', 0}, 0, "a\\.\\032"},
        {"pointer back", {1, 'z', 0, 1, 'y', 0xC0, 0}, 3, "y.z"},
        {"pointer to itself", {1, 'y', 0xC0, 0}, 0, std::nullopt},
        {"pointer forward", {0xC0, 2, 1, 'y', 0}, 0, std::nullopt},
        {"label past the end", {5, 'a', 'b'}, 0, std::nullopt},
        {"no end", {1, 'a'}, 0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(dns_wire_name_text(c.packet, c.offset), c.expected) << c.what;
}

}  // namespace
}  // namespace zorv
