#pragma once
// Checking the links written in doc comments. Until link checking lands the
// report is always empty.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "docgen/options.hpp"
#include "docgen/records.hpp"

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

LinkValidationReport validate_doc_links(std::string_view root, const std::vector<DocSymbol>& symbols,
                                        const LinkValidationOptions& options);

}  // namespace zorv
