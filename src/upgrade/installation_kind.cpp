// The ordered rules that tell a standalone executable from one that npm,
// Conan, a source checkout or a system package manager owns.
#include "upgrade/installation_kind.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "builtins/json.hpp"
#include "files/confined_path.hpp"
#include "interpreter/value.hpp"
#include "support/ascii_case.hpp"
#include "support/utf8_text.hpp"
#include "upgrade/archive_verify.hpp"

namespace zorv {

namespace {

constexpr uint64_t kPackageJsonLimit = 65536;
constexpr size_t kWalkedDirectories = 4;
constexpr std::array<std::string_view, 8> kManagedComponents{
    "nix", "snap", "scoop", "cellar", "winget", "homebrew", "chocolatey", "windowsapps"};

// "/" and every name, as lossy lower-cased text.
std::vector<std::string> lowered_components(const std::filesystem::path& path) {
    std::vector<std::string> components;
    for (const auto& part : path) {
        // A path with a trailing slash yields an empty last part, which is no name and is left
        // out.
        if (part.empty()) continue;
        components.push_back(ascii_lower_text(lossy_utf8_text(part.native())));
    }
    return components;
}

// Compares whole names, so "target" matches the folder "target" but not "my-target". The name
// given must be in lower case, as the components are.
bool has_component(const std::vector<std::string>& components, std::string_view name) {
    return std::find(components.begin(), components.end(), name) != components.end();
}

bool path_exists(const std::filesystem::path& path) {
    struct stat status {};
    // stat follows links, so a dangling link counts as absent, and so does a path that cannot be
    // examined.
    return ::stat(path.c_str(), &status) == 0;
}

// Whether a package.json beside the walk names an official runtime package.
Result<bool, std::string> names_runtime_package(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    DescriptorReader reader{fd};
    auto bytes = read_bounded(reader, kPackageJsonLimit);
    ::close(fd);
    if (!bytes) return fail(std::move(bytes).error());
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto parsed = parse_json_document(text);
    if (!parsed || !parsed->is(ValueTag::Dict)) return false;
    const Value* name = parsed->dict().find("name");
    // The name must be a string that begins with the scope and "zorv-". Another project's
    // package.json above the executable thus leaves the walk undecided.
    return name && name->is(ValueTag::Str) && name->text().starts_with("@zorvlang/zorv-");
}

// The walk up from the executable's folder: npm's package.json first, then
// the toolchain's records; nothing when no folder decides.
Result<std::optional<std::string>, std::string> walk_up(const std::filesystem::path& executable) {
    std::filesystem::path directory = executable.parent_path();
    // Looks at four folders at most, starting with the executable's own. For /opt/a/b/c/d/zorv
    // these are /opt/a/b/c/d, /opt/a/b/c, /opt/a/b and /opt/a.
    for (size_t walked = 0; walked < kWalkedDirectories; ++walked) {
        auto npm = names_runtime_package(directory / "package.json");
        if (!npm) return fail(std::move(npm).error());
        if (*npm) return std::optional<std::string>("npm");
        // One of the record files is enough. Both tests are made in a folder before going up, so
        // the nearest folder with evidence decides.
        for (std::string_view record : kToolchainRecordFiles) {
            if (path_exists(directory / record)) return std::optional<std::string>(std::string(kToolchainInstallKind));
        }
        // The root is examined before the walk stops there. An empty path, the parent of a bare
        // name, has nothing above it either.
        if (directory == directory.root_path() || directory.empty()) break;
        directory = directory.parent_path();
    }
    return std::optional<std::string>{};
}

// Component-wise: the path lies in /usr/bin or /bin.
bool under_system_bin(const std::filesystem::path& path) {
    for (std::string_view root : {"/usr/bin", "/bin"}) {
        std::filesystem::path prefix(root);
        // The prefix matches when mismatch has used up its parts. /usr/bin/zorv matches /usr/bin,
        // while /usr/local/bin/zorv stops at "local" and /usr/binary/zorv at "binary".
        auto [end, ignored] = std::mismatch(prefix.begin(), prefix.end(), path.begin(), path.end());
        if (end == prefix.end()) return true;
    }
    return false;
}

}  // namespace

// The first rule that applies wins, so the order matters: evidence of an owner is looked for
// before the file name is considered. /usr/bin/zorv is thus "managed" although its name fits, and
// /home/u/target/zorv is "development".
Result<std::string, std::string> detect_installation_kind(const std::string& executable_path) {
    std::filesystem::path path(executable_path);
    auto components = lowered_components(path);
    if (has_component(components, "node_modules")) return std::string("npm");
    auto walked = walk_up(path);
    if (!walked) return fail(std::move(walked).error());
    if (*walked) return std::move(**walked);
    if (has_component(components, kToolchainHomeFolder)) return std::string(kToolchainInstallKind);
    if (has_component(components, "target")) return std::string("development");
    // The components are in lower case, so a folder written "Cellar" or "WindowsApps" is found as
    // well.
    for (std::string_view managed : kManagedComponents) {
        if (has_component(components, managed)) return std::string("managed");
    }
    if (under_system_bin(path)) return std::string("managed");
    // Reached when no rule has named an owner. The original path is compared here, not the lowered
    // text, so "Zorv" is not accepted and ends in the failure below.
    if (path.filename().native() == "zorv") return std::string("standalone");
    return fail(std::string("unrecognized executable name; use your original installer"));
}

}  // namespace zorv
