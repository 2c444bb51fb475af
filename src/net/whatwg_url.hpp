#pragma once
// URLs as browsers parse them: the basic URL parser of the WHATWG URL
// Standard, with or without a base URL, and its host parser (IPv4 number
// forms, IPv6 compression, percent-decoding, IDNA through ICU's UTS #46).
// The destination checks need the scheme, host and port; the rest of the
// URL is kept so that it serialises back the way browsers write it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace zorv {

struct UrlHost {
    enum class Kind : uint8_t { Domain, Ipv4, Ipv6, Opaque, Empty };
    Kind kind = Kind::Empty;
    // The ASCII domain, or the percent-encoded opaque host.
    std::string name;
    uint32_t ipv4 = 0;
    std::array<uint16_t, 8> ipv6{};
};

struct WhatwgUrl {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<UrlHost> host;
    // Absent when not given or when it is the scheme's default.
    std::optional<uint16_t> port;
    // The segments of a hierarchical path, or the whole of an opaque one.
    std::vector<std::string> path;
    bool opaque_path = false;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    std::string href() const;
    // The explicit port, else the scheme's default.
    std::optional<uint16_t> effective_port() const;
};

// The default port of a special scheme (80 for http, 443 for https, ...).
std::optional<uint16_t> default_port_for_scheme(std::string_view scheme);

// Parses an absolute URL; the error describes why it is not one.
Result<WhatwgUrl, std::string> parse_whatwg_url(std::string_view input);

// The host parser alone: `special` for the schemes with domains.
Result<UrlHost, std::string> parse_url_host(std::string_view input, bool special);

// A host as a URL writes it: IPv6 in brackets.
std::string serialize_url_host(const UrlHost& host);

// Eight pieces in lower-case hex, the first longest run of two or more
// zero pieces written as "::".
std::string format_ipv6_pieces(const std::array<uint16_t, 8>& pieces);

}  // namespace zorv
