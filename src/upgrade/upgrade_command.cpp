// The driver of `upgrade`: the order of its steps and its decisions. It
// prints nothing but the download notice; the command runner prints the
// report.
#include "upgrade/upgrade_command.hpp"

#include <filesystem>
#include <system_error>

#include "builtins/json_escape.hpp"
#include "support/current_executable.hpp"
#include "support/utf8_text.hpp"
#include "upgrade/install.hpp"
#include "upgrade/installation_kind.hpp"
#include "upgrade/release_download.hpp"
#include "upgrade/release_metadata.hpp"

namespace zorv {

namespace {

// Decides whether the running program is replaced, and reports the outcome. run_upgrade_task finds
// the real path of the executable and builds the client, then run_self_upgrade does the rest:
// installation kind, fingerprint, release, both assets, version comparison and, last, the install.
// A check takes the same path but skips the refusal by kind and the cleanup, and returns before
// the install. upgrade_report_json turns the finished report into text.
struct Version {
    uint64_t major = 0, minor = 0, patch = 0;
    // Compares in member order, so major, minor and patch must stay declared in this order. As
    // numbers 1.10.0 is above 1.9.9, which a text comparison would get wrong.
    auto operator<=>(const Version&) const = default;
};

// A canonical MAJOR.MINOR.PATCH as three numbers.
Version read_version(std::string_view canonical) {
    // Expects text already known to be canonical, since every byte but a dot is taken as a digit
    // unchecked. "1.8.2" fills 1, 8 and 2.
    Version version;
    uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    size_t part = 0;
    for (char c : canonical) {
        if (c == '.') {
            // Stops at a third dot, before `part` could index past the three pointers.
            if (++part == 3) break;
        } else {
            *parts[part] = *parts[part] * 10 + static_cast<uint64_t>(c - '0');
        }
    }
    return version;
}

// Why an installation of this kind is not replaced.
std::string refusal_for_kind(std::string_view kind) {
    // Called only for kinds other than "standalone". A kind without its own text here gets the
    // general advice at the end.
    if (kind == "npm") {
        return "npm-managed runtime: use npm install --global @zorvlang/zorv-runtime@VERSION (or your original "
               "project's package manager)";
    }
    if (kind == kToolchainInstallKind) {
        return "conan-installed runtime: no Zorv runtime package is published for conan, so it is not upgraded; "
               "reinstall from the source checkout with conan install --lockfile=conan.lock --build='*', or "
               "install the official release archive";
    }
    if (kind == "development") {
        return "development target binary: rebuild the checkout; install an official standalone binary to use upgrade";
    }
    return "managed installation: upgrade with its original package manager";
}

// Describes the state before an install: with 1.8.2 running, target 1.8.0 gives "newer_local". A
// completed install overwrites it with "upgraded" or "downgraded".
std::string status_for(Version target, Version current) {
    if (target == current) return "up_to_date";
    return target < current ? "newer_local" : "upgrade_available";
}

}  // namespace

Result<UpgradeReport, std::string> run_upgrade_task(const UpgradeRequest& request) {
    auto executable = current_executable();
    if (!executable) return fail("cannot resolve running executable: " + executable.error());
    std::error_code error;
    // Resolves symbolic links, so the later steps work on the real file and not on a link to it.
    // The error_code form reports failure without throwing.
    auto canonical = std::filesystem::canonical(*executable, error);
    if (error) return fail("cannot resolve running executable: " + error.message());
    auto client = build_upgrade_http_client();
    if (!client) return fail(std::move(client).error());
    return run_self_upgrade(*client, request, canonical.string());
}

Result<UpgradeReport, std::string> run_self_upgrade(const HttpClient& client, const UpgradeRequest& request,
                                                    const std::string& destination) {
    Version current = read_version(kCurrentVersion);
    auto kind = detect_installation_kind(destination);
    if (!kind) return fail(std::move(kind).error());
    // Refuses before any network request. A check goes on for every detected kind and names it in
    // the report.
    if (!request.check && *kind != "standalone") return fail(refusal_for_kind(*kind));
    // A killed upgrade left its staged binary behind; a check changes nothing.
    if (!request.check) remove_stale_staged_files(std::filesystem::path(destination).parent_path().string());
    // Taken before the network steps and handed to install_release at the end, so it describes the
    // file as it was when the upgrade began.
    auto fingerprint = fingerprint_destination(destination);
    if (!fingerprint) return fail(std::move(fingerprint).error());
    auto release = fetch_release(client, request.version);
    if (!release) return fail(std::move(release).error());
    // Without a requested version there is nothing to compare, and the latest release is taken as
    // it comes.
    if (request.version && release_version_differs(release->version, *request.version)) {
        return fail(std::string("release tag does not match requested version"));
    }
    std::string archive_name = release_archive_name(release->version, kUpgradePlatform);
    // Both assets are required before the versions are compared, so even a check, or a run that is
    // already up to date, fails on a release that lacks one.
    auto archive = find_official_asset(release->assets, release->version, archive_name, kReleaseArchiveLimit);
    if (!archive) return fail(std::move(archive).error());
    auto checksum =
        find_official_asset(release->assets, release->version, archive_name + ".sha256", kChecksumFileLimit);
    if (!checksum) return fail(std::move(checksum).error());

    Version target = read_version(release->version);
    // `changed` is not set here and keeps its default of false until an install succeeds.
    UpgradeReport report{.current_version = std::string(kCurrentVersion),
                         .target_version = release->version,
                         .status = status_for(target, current),
                         .platform = std::string(kUpgradePlatform),
                         .destination = destination,
                         .installation = *kind,
                         .upgrade_available = target > current,
                         .backup = std::nullopt};
    // Without a requested version only a newer target installs: running 1.8.2 against a latest of
    // 1.8.0 just reports. With 1.8.0 requested this is true, and the next test demands the
    // downgrade flag. An equal version is never reinstalled.
    bool installs = !request.check && target != current && (request.version || target > current);
    if (installs && target < current && !request.allow_downgrade) {
        return fail(std::string("explicit downgrade requires --allow-downgrade"));
    }
    if (!installs) return report;
    InstallPlan plan{.destination = destination,
                     .archive = std::move(archive).value(),
                     .checksum = std::move(checksum).value(),
                     .target_version = release->version};
    auto backup = install_release(client, plan, *fingerprint);
    if (!backup) return fail(std::move(backup).error());
    // Equal versions cannot get here, so two outcomes are enough. upgrade_available keeps its
    // value from before the install.
    report.status = target > current ? "upgraded" : "downgraded";
    report.changed = true;
    report.backup = std::move(backup).value();
    return report;
}

Result<std::string, std::string> upgrade_report_json(const UpgradeReport& report) {
    // The two paths come from the file system, where names may hold arbitrary bytes, while JSON
    // text must be UTF-8.
    if (!is_valid_utf8(report.destination) || (report.backup && !is_valid_utf8(*report.backup))) {
        return fail(std::string("path contains invalid UTF-8 characters"));
    }
    std::string out = "{";
    // Both helpers end with a comma, so they suit every member but the last. `backup` is therefore
    // written by hand below, and a new field must go before it.
    auto text = [&](std::string_view key, std::string_view value) {
        append_json_string(out, key);
        out += ':';
        append_json_string(out, value);
        out += ',';
    };
    auto flag = [&](std::string_view key, bool value) {
        append_json_string(out, key);
        out += value ? ":true," : ":false,";
    };
    text("current_version", report.current_version);
    text("target_version", report.target_version);
    text("status", report.status);
    flag("changed", report.changed);
    text("platform", report.platform);
    text("destination", report.destination);
    text("installation", report.installation);
    flag("upgrade_available", report.upgrade_available);
    append_json_string(out, "backup");
    out += ':';
    // Without a backup the key is still written, as null, so readers find the same set of keys in
    // each report.
    if (report.backup) {
        append_json_string(out, *report.backup);
    } else {
        out += "null";
    }
    out += '}';
    return out;
}

}  // namespace zorv
