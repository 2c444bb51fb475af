// IP classification without any network traffic: CIDR membership and the
// scope of an address.
#include <charconv>
#include <cstdint>

#include "interpreter/native_functions/net/internal.hpp"
#include "net/socket_address.hpp"

namespace zorv {

namespace {

// Only the exact text "global" counts as publicly routable, so a new or renamed scope is
// non-routable unless it keeps that word. The result holds a view of `scope`, which is why callers
// pass string literals.
IpClassification scoped(std::string_view scope) { return IpClassification{scope, scope == "global"}; }

// Reads four bytes in network order, first octet first. The tests overlap and the first match
// wins, so narrow ranges must stay ahead of the wide ones that contain them; what matches no test
// is global.
IpClassification classify_ipv4(const uint8_t* o) {
    uint32_t a = o[0], b = o[1], c = o[2];
    bool zero = a == 0 && b == 0 && c == 0 && o[3] == 0;
    // Tested ahead of the reserved line below, which takes every other address whose first octet
    // is 0.
    if (zero) return scoped("unspecified");
    if (a == 10) return scoped("private");
    if (a == 127) return scoped("loopback");
    if (a == 172 && b >= 16 && b <= 31) return scoped("private");
    if (a == 192 && b == 168) return scoped("private");
    if (a == 169 && b == 254) return scoped("link_local");
    if (a >= 224 && a <= 239) return scoped("multicast");
    if (a == 255 && b == 255 && c == 255 && o[3] == 255) return scoped("broadcast");
    if (a == 100 && b >= 64 && b <= 127) return scoped("shared");
    if ((a == 192 && b == 0 && c == 2) || (a == 198 && b == 51 && c == 100) || (a == 203 && b == 0 && c == 113)) {
        return scoped("documentation");
    }
    if (a == 0 || (a == 192 && b == 0 && c == 0) || a >= 240) return scoped("reserved");
    if (a == 198 && (b == 18 || b == 19)) return scoped("benchmark");
    return scoped("global");
}

// As with IPv4, the first match wins. The documentation test has to run before the global one,
// because 2001:db8::/32 lies inside 2000::/3.
IpClassification classify_ipv6(const std::array<uint8_t, 16>& x) {
    // The first 15 bytes are tested together because :: and ::1 differ only in the last one.
    bool zero_head = true;
    for (int i = 0; i < 15; ++i) zero_head = zero_head && x[i] == 0;
    if (zero_head && x[15] == 0) return scoped("unspecified");
    if (zero_head && x[15] == 1) return scoped("loopback");
    if (x[0] == 0xff) return scoped("multicast");
    // The mask drops the lowest bit, so first bytes 0xfc and 0xfd both match: fc00::/7.
    if ((x[0] & 0xfe) == 0xfc) return scoped("private");
    // fe80::/10 fixes only the top two bits of the second byte, so fe80 to febf match: 0xbf & 0xc0
    // is 0x80.
    if (x[0] == 0xfe && (x[1] & 0xc0) == 0x80) return scoped("link_local");
    if (x[0] == 0x20 && x[1] == 0x01 && x[2] == 0x0d && x[3] == 0xb8) return scoped("documentation");
    bool mapped = x[10] == 0xff && x[11] == 0xff;
    for (int i = 0; i < 10; ++i) mapped = mapped && x[i] == 0;
    if (mapped) return scoped("ipv4_mapped");
    // 2000::/3, that is first bytes 0x20 to 0x3f; what is left over counts as reserved.
    if ((x[0] & 0xe0) == 0x20) return scoped("global");
    return scoped("reserved");
}

// Every group as four lower-case hexadecimal digits.
std::string expanded_text(const IpAddress& ip) {
    if (!ip.v6) return format_ip_address(ip);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // A colon goes before each even byte but the first, which makes eight groups: bytes 20 01
        // 0d b8 start the text as 2001:0db8.
        if (i > 0 && i % 2 == 0) out.push_back(':');
        out.push_back(kHex[ip.bytes[i] >> 4]);
        out.push_back(kHex[ip.bytes[i] & 0xf]);
    }
    return out;
}

// A decimal prefix with at most one leading '+'.
std::optional<uint32_t> parse_prefix(std::string_view text) {
    // `from_chars` takes no plus sign, so one is removed here; "+24" gives 24, while "++24" and a
    // lone "+" are refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint32_t prefix = 0;
    // The whole text must be consumed: "24x" stops early and fails, as do "-1" and a number too
    // large for 32 bits.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), prefix);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return prefix;
}

// Compares the whole bytes first, then the leading bits of the next one. `bits` must not exceed
// the width of the family, and both addresses must be of the same family.
bool same_prefix(const IpAddress& a, const IpAddress& b, uint32_t bits) {
    uint32_t whole = bits / 8;
    for (uint32_t i = 0; i < whole; ++i) {
        if (a.bytes[i] != b.bytes[i]) return false;
    }
    uint32_t rest = bits % 8;
    // Returning here also keeps a full-width IPv6 prefix of 128 from reading byte 16, one past the
    // end.
    if (rest == 0) return true;
    // For a /20 prefix two bytes are whole and 4 bits remain: 0xff << 4 is 0xff0, which the cast
    // cuts to 0xf0.
    uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
    return (a.bytes[whole] & mask) == (b.bytes[whole] & mask);
}

}  // namespace

IpClassification classify_ip(const IpAddress& ip) { return ip.v6 ? classify_ipv6(ip.bytes) : classify_ipv4(ip.bytes.data()); }

NativeOutcome net_ip_cidr_contains(NetArgs args) {
    if (args.size() != 2 || !args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Str)) {
        return native_failure("ip_cidr_contains requires string address and CIDR arguments");
    }
    auto address = parse_ip_literal(args[0].text());
    if (!address) return native_failure("ip_cidr_contains requires a valid IP literal address");
    std::string_view cidr = args[1].text();
    // A bare address is not taken as a single-host network. A second slash ends up in the prefix
    // text and is refused there.
    size_t slash = cidr.find('/');
    if (slash == std::string_view::npos) {
        return native_failure("ip_cidr_contains requires CIDR notation with an explicit prefix");
    }
    auto network = parse_ip_literal(cidr.substr(0, slash));
    if (!network) return native_failure("ip_cidr_contains requires a valid CIDR network address");
    auto prefix = parse_prefix(cidr.substr(slash + 1));
    if (!prefix) return native_failure("ip_cidr_contains requires a numeric CIDR prefix");
    // Mixed families are answered before the width check, so an IPv4 address against ::/200 gives
    // false and not a failure.
    if (address->v6 != network->v6) return Value::from_bool(false);
    if (*prefix > (address->v6 ? 128u : 32u)) {
        return native_failure("ip_cidr_contains prefix exceeds the address-family width");
    }
    return Value::from_bool(same_prefix(*address, *network, *prefix));
}

// For IPv4 `address` and `expanded_address` carry the same text; they can differ only for IPv6,
// where the second one is never shortened.
NativeOutcome net_ip_classify(NetArgs args) {
    if (args.size() != 1 || !args[0].is(ValueTag::Str)) {
        return native_failure("ip_classify requires a string IP literal argument");
    }
    auto ip = parse_ip_literal(args[0].text());
    if (!ip) return native_failure("ip_classify requires a valid IP literal");
    IpClassification kind = classify_ip(*ip);
    DictMap fields;
    dict_insert(fields, "schema_version", value_string_from_str("zorv.net.ip-classification.v1"));
    dict_insert(fields, "address", value_string_from_owned(format_ip_address(*ip)));
    dict_insert(fields, "expanded_address", value_string_from_owned(expanded_text(*ip)));
    dict_insert(fields, "family", value_string_from_str(ip->v6 ? "ipv6" : "ipv4"));
    dict_insert(fields, "scope", value_string_from_str(kind.scope));
    dict_insert(fields, "publicly_routable", Value::from_bool(kind.publicly_routable));
    return Value::new_dict(std::move(fields));
}

}  // namespace zorv
