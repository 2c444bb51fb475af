#pragma once
// The two checks behind validate_doc_links that touch the outside: the
// anchors of a local file and the request loop of a web link.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "docgen/links.hpp"
#include "docgen/options.hpp"
#include "net/whatwg_url.hpp"

namespace zorv {

// The anchors of a regular UTF-8 text file of at most `max_bytes`;
// nothing when the file is anything else.
std::optional<std::set<std::string>> read_file_anchors(const std::string& path, uint64_t max_bytes);

// Why a web link is broken: its kind and message.
struct LinkFault {
    BrokenLinkKind kind = BrokenLinkKind::External;
    std::string message;
};

// Follows the link through allowlisted redirects; nothing when it answers
// with a success status.
std::optional<LinkFault> check_web_link(std::string_view target, const WhatwgUrl& url,
                                        const LinkValidationOptions& options);

}  // namespace zorv
