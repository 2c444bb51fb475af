#pragma once
// Links from rendered symbols to their definitions through a URL template
// with {path} and {line}.
#include <optional>
#include <string>

#include "docgen/records.hpp"

namespace zorv {

// The template in force: only with --source-links and a non-blank
// template, trimmed.
std::optional<std::string> active_source_link_template(bool source_links,
                                                       const std::optional<std::string>& template_text);

// Nothing without a template or for a path that is not clean and relative.
std::optional<std::string> expand_source_link(const DocSymbol& symbol, const std::optional<std::string>& link_template);

}  // namespace zorv
