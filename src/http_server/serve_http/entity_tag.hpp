#pragma once
// Weak entity tags of served files and If-None-Match matching.
#include <cstdint>
#include <string>
#include <string_view>

namespace zorv {

// W/"{size}-{mtime}" in lower-case hex; the time is 0 when unknown or
// before the epoch.
std::string weak_etag(uint64_t size, int64_t mtime_seconds);

// "*" or any comma-separated element equal to the tag, byte for byte.
bool etag_matches(std::string_view if_none_match, std::string_view etag);

}  // namespace zorv
