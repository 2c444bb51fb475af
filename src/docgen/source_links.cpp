// Source link templates (bodies still to come).
#include "docgen/source_links.hpp"

namespace zorv {

std::optional<std::string> active_source_link_template(bool, const std::optional<std::string>&) {
    return std::nullopt;
}

std::optional<std::string> expand_source_link(const DocSymbol&, const std::optional<std::string>&) {
    return std::nullopt;
}

}  // namespace zorv
