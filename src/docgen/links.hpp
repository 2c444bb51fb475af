#pragma once
// Checking the links written in doc comments: local files and their
// anchors, and web links to allowlisted hosts under the private-address
// guard and the run's budgets.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "docgen/options.hpp"
#include "docgen/records.hpp"
#include "net/network_policy.hpp"

namespace zorv {

enum class BrokenLinkKind : uint8_t {
    LocalFile,
    LocalAnchor,
    External,
    ExternalRedirectAllowlist,
    ExternalPrivateAddress,
};
inline constexpr size_t kBrokenLinkKindCount = 5;
std::string_view broken_link_label(BrokenLinkKind kind);
std::string_view broken_link_code(BrokenLinkKind kind);

struct BrokenDocLink {
    std::string symbol;  // qualified name
    std::string message;
    uint64_t line = 0;  // 1-based among the symbol's doc lines
    BrokenLinkKind kind = BrokenLinkKind::LocalFile;
};

struct LinkValidationReport {
    std::vector<BrokenDocLink> broken_links;
    uint64_t skipped_by_max_link_checks = 0;
    uint64_t skipped_by_max_external_link_checks = 0;
    uint64_t skipped_by_total_time = 0;
};

// Checks every inline link of every symbol's doc lines, in order. Anchor
// targets larger than `max_anchor_file_bytes` count as unreadable.
LinkValidationReport validate_doc_links(std::string_view root, const std::vector<DocSymbol>& symbols,
                                        const LinkValidationOptions& options, uint64_t max_anchor_file_bytes);

// Adds every non-empty value of `attribute="..."` in the line, as written.
void collect_attribute_anchors(std::string_view line, std::string_view attribute, std::set<std::string>& anchors);

// Lower-case ASCII letters and digits, every other run of characters one
// "-", none at either end.
std::string heading_slug(std::string_view heading);

// An address a doc link must not make this host reach: loopback, private,
// link-local, unspecified and multicast, IPv4-mapped IPv6 judged as IPv4.
bool is_blocked_link_address(const IpAddress& ip);

}  // namespace zorv
