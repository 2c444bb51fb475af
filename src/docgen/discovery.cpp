// Source discovery (walk still to come).
#include "docgen/discovery.hpp"

namespace zorv {

bool path_components_less(std::string_view a, std::string_view b) { return a < b; }

Status<std::string> discover_source_tree(std::string_view, std::string_view, uint64_t, const DiscoveryLimits&,
                                         std::vector<std::string>&, std::vector<DiscoveryDiagnostic>&,
                                         DiscoverySkipCounts&) {
    return Unit{};
}

Result<DiscoveryResult, std::string> discover_sources(std::string_view, bool, std::string_view,
                                                     const DiscoveryLimits&) {
    return DiscoveryResult{};
}

}  // namespace zorv
