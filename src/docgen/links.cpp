// Doc-link validation: the kinds' labels and codes; no link is checked yet,
// so the report is empty.
#include "docgen/links.hpp"

#include <array>

namespace zorv {

namespace {

constexpr std::array<std::string_view, kBrokenLinkKindCount> kLabels = {
    "local-file", "local-anchor", "external", "external-redirect-allowlist", "external-private-address",
};

constexpr std::array<std::string_view, kBrokenLinkKindCount> kCodes = {
    "DOCGEN_LINK_BROKEN_LOCAL_FILE",
    "DOCGEN_LINK_BROKEN_LOCAL_ANCHOR",
    "DOCGEN_LINK_BROKEN_EXTERNAL",
    "DOCGEN_LINK_BROKEN_EXTERNAL_REDIRECT_ALLOWLIST",
    "DOCGEN_LINK_BROKEN_EXTERNAL_PRIVATE_ADDRESS",
};

}  // namespace

std::string_view broken_link_label(BrokenLinkKind kind) { return kLabels[static_cast<size_t>(kind)]; }
std::string_view broken_link_code(BrokenLinkKind kind) { return kCodes[static_cast<size_t>(kind)]; }

LinkValidationReport validate_doc_links(std::string_view, const std::vector<DocSymbol>&,
                                        const LinkValidationOptions&) {
    return {};
}

}  // namespace zorv
