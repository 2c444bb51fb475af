#pragma once
// The release record: exact stable versions, the acceptance rules of a
// release and the two assets it must carry at their official addresses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_client/http_request_utils.hpp"
#include "support/result.hpp"
#include "upgrade/install.hpp"

namespace zorv {

struct Release {
    std::string tag_name;
    bool draft = false;
    bool prerelease = false;
    std::optional<std::string> published_at;
    std::vector<ReleaseAsset> assets;
    std::string version;  // canonical MAJOR.MINOR.PATCH of the tag
};

// "MAJOR.MINOR.PATCH", or the refusal text.
Result<std::string, std::string> parse_exact_version(std::string_view text);

// The latest release, or the one tagged "v" + version.
Result<Release, std::string> fetch_release(const HttpClient& client, const std::optional<std::string>& version);

// Reads one release record; the reader's fault otherwise.
Result<Release, std::string> read_release_record(std::string_view text);

bool release_version_differs(std::string_view release_version, std::string_view requested);

// "zorv-v{version}-{platform}.tar.gz".
std::string release_archive_name(std::string_view version, std::string_view platform);

// The one asset of that name at its official address within the limit.
Result<ReleaseAsset, std::string> find_official_asset(const std::vector<ReleaseAsset>& assets,
                                                      std::string_view version, std::string_view name,
                                                      uint64_t limit);

}  // namespace zorv
