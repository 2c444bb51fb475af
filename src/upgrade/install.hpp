#pragma once
// Putting a verified executable in place of the running one: a fingerprint
// compared at every step that matters, a lock beside the destination, a
// staged file in the same folder, a synced backup and one final rename.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "files/plain_io.hpp"
#include "http_client/http_request_utils.hpp"
#include "support/result.hpp"

namespace zorv {

// The destination as first seen; its read descriptor lives as long as it.
struct DestinationFingerprint {
    struct stat link_status {};
    std::string digest;
    dev_t handle_device = 0;
    ino_t handle_inode = 0;
    FileDescriptor handle;
};

// One asset of the selected release.
struct ReleaseAsset {
    std::string name;
    std::string url;
    uint64_t size = 0;
};

struct InstallPlan {
    std::string destination;
    ReleaseAsset archive;
    ReleaseAsset checksum;
    std::string target_version;
};

Result<DestinationFingerprint, std::string> fingerprint_destination(const std::string& path);
Status<std::string> verify_destination_fingerprint(const std::string& path, const DestinationFingerprint& recorded);
// The backup's path once the staged file is the destination.
Result<std::string, std::string> replace_with_backup(const std::string& staged, const std::string& destination,
                                                     const DestinationFingerprint& recorded);

// Removes the staged files that upgrades no longer running left in the folder.
void remove_stale_staged_files(const std::string& directory);

// Lock, download, verify, stage, probe and replace; the backup's path.
Result<std::string, std::string> install_release(const HttpClient& client, const InstallPlan& plan,
                                                 const DestinationFingerprint& recorded);

}  // namespace zorv
