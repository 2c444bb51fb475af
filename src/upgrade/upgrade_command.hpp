#pragma once
// The self-upgrade: which release, how it relates to the running program,
// and whether it replaces the running standalone executable.
#include <optional>
#include <string>

#include "http_client/http_request_utils.hpp"
#include "support/result.hpp"

namespace zorv {

inline constexpr std::string_view kCurrentVersion = "1.8.2";
inline constexpr std::string_view kUpgradePlatform = "linux-x64";

struct UpgradeRequest {
    std::optional<std::string> version;  // canonical MAJOR.MINOR.PATCH
    bool check = false;
    bool allow_downgrade = false;
};

// Fields in the order the JSON form writes them.
struct UpgradeReport {
    std::string current_version;
    std::string target_version;
    std::string status;
    bool changed = false;
    std::string platform;
    std::string destination;
    std::string installation;
    bool upgrade_available = false;
    std::optional<std::string> backup;
};

Result<UpgradeReport, std::string> run_upgrade_task(const UpgradeRequest& request);

Result<UpgradeReport, std::string> run_self_upgrade(const HttpClient& client, const UpgradeRequest& request,
                                                    const std::string& destination);

// One line of compact JSON; fails on a path that is not UTF-8.
Result<std::string, std::string> upgrade_report_json(const UpgradeReport& report);

}  // namespace zorv
