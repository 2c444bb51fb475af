#pragma once
// Everything the self-upgrade reads from the network: one HTTPS-only client
// per run and one bounded download with messages the user can act on.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http_client/http_request_utils.hpp"
#include "support/result.hpp"

namespace zorv {

inline constexpr uint64_t kReleaseRecordLimit = 2097152;
inline constexpr uint64_t kChecksumFileLimit = 4096;
inline constexpr uint64_t kReleaseArchiveLimit = 134217728;

// The releases collection of the maker's repository on the release host's
// API; ZORV_RELEASES_API_URL overrides it (https only).
std::string releases_api_url();
// The repository's web address, under which assets are downloaded;
// ZORV_RELEASE_DOWNLOAD_URL_BASE overrides it (https only).
std::string release_download_url_base();

// HTTPS only, 10 s to connect, 120 s per request, at most 5 redirects.
Result<HttpClient, std::string> build_upgrade_http_client();

// One GET of the address, its body whole and at most `limit` bytes.
Result<std::vector<uint8_t>, std::string> download_release_bytes(const HttpClient& client, std::string_view url,
                                                                 uint64_t limit);

}  // namespace zorv
