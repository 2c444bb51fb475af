#pragma once
// How the running executable was installed, from its path and a few files
// near it: only "standalone" is ever replaced by the upgrade.
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

// The kind of an installation made by Conan, the package manager of the
// toolchain this program is built with; its home folder and the two files
// each package folder of it keeps.
inline constexpr std::string_view kToolchainInstallKind = "conan";
inline constexpr std::string_view kToolchainHomeFolder = ".conan2";
inline constexpr std::string_view kToolchainRecordFiles[] = {"conaninfo.txt", "conanmanifest.txt"};

// "npm", "conan", "development", "managed" or "standalone", or the failure.
Result<std::string, std::string> detect_installation_kind(const std::string& executable_path);

}  // namespace zorv
