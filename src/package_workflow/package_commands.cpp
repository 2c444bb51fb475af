// The package subcommands around the manifest and lock file records: they
// read and write the files, print, and pick the exit status. Every file is
// written whole through the atomic writer, so a failure never leaves half
// a manifest or lock file behind.
#include "package_workflow/package_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <vector>

#include "builtins/reserved_names.hpp"
#include "files/atomic_publish.hpp"
#include "files/confined_path.hpp"
#include "files/plain_io.hpp"
#include "main/diagnostic_output.hpp"
#include "package_workflow/manifest_lock.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

constexpr std::string_view kStarterProgram = "print(\"Hello from Zorv\")\n";

// Paths are shown with invalid UTF-8 replaced, as the platform displays them.
std::string display(std::string_view path) { return lossy_utf8_text(path); }

// Package failures are plain lines on stderr, not diagnostics.
[[noreturn]] void exit_with_line(std::string_view line, int status) {
    std::cerr << line << '\n';
    exit_process(status);
}

// Status 5: the file system said no.
[[noreturn]] void exit_file_failure(std::string_view what, std::string_view path, std::string_view reason) {
    exit_with_line(std::string(what) + " '" + display(path) + "': " + std::string(reason), 5);
}

// The whole file as UTF-8 text, or the reason it is not.
Result<std::string, std::string> read_text(const std::string& path) {
    auto fd = open_plain(path, O_RDONLY);
    if (!fd) return fail(io_error_text(fd.error()));
    auto text = read_descriptor(fd.value());
    if (!text) return fail(io_error_text(text.error()));
    if (!is_valid_utf8(text.value())) return fail(io_error_text(kInvalidUtf8));
    return std::move(text).value();
}

// Status 5 when the file cannot be read as text.
std::string read_or_exit(const std::string& path) {
    auto text = read_text(path);
    if (!text) exit_file_failure("Failed to read", path, text.error());
    return std::move(text).value();
}

// A symbolic link counts by its target.
bool exists(const std::string& path) { return static_cast<bool>(status_of(path, true)); }

// The atomic writer's sentences name the path and its temporary file; the
// message here names the path once, so only the reason after the last
// quoted name is kept.
std::string reason_only(const std::string& message) {
    size_t at = message.rfind("': ");
    return at == std::string::npos ? message : message.substr(at + 3);
}

// Whether the name itself is a symbolic link, dangling or not.
bool is_link(const std::string& path) {
    auto status = status_of(path, false);
    return status && S_ISLNK(status->st_mode);
}

// Replaces an existing file keeping its mode, or creates a new one; both
// through a flushed temporary file renamed into place. A link is replaced
// by the new file, never written through: a checkout may plant one that
// points at any file of the user's.
void write_or_exit(const std::string& path, std::string_view text) {
    if (exists(path) && !is_link(path)) {
        auto replaced = replace_file_keeping_mode(path, text_bytes(text));
        if (!replaced) exit_file_failure("Failed to write", path, replaced.error());
        return;
    }
    auto created = write_file_atomically(path, text_bytes(text), true);
    if (!created) exit_file_failure("Failed to write", path, reason_only(created.error()));
}

// Status 4: the records refused the text.
template <typename T>
T value_or_exit(Result<T, std::string> result) {
    if (!result) exit_with_line(result.error(), 4);
    return std::move(result).value();
}

// `name` inside `directory`; an empty directory is the working one.
std::string join_path(std::string_view directory, std::string_view name) {
    if (directory.empty()) return std::string(name);
    std::string joined(directory);
    if (joined.back() != '/') joined += '/';
    return joined + std::string(name);
}

// The path's components without empty and "." ones.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = std::min(path.find('/', start), path.size());
        std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// The last ordinary component names the package; "." or ".." or a root
// give the default name.
std::string default_package_name(std::string_view directory) {
    auto parts = components(directory);
    if (parts.empty() || parts.back() == ".." || !is_valid_utf8(parts.back())) return "zorv_project";
    return std::string(parts.back());
}

// zorv.lock beside the manifest: the manifest path without its last component.
std::string default_lockfile_path(std::string_view manifest) {
    size_t end = manifest.find_last_not_of('/');
    if (end == std::string_view::npos) return join_path(manifest, "zorv.lock");
    size_t slash = manifest.rfind('/', end);
    if (slash == std::string_view::npos) return "zorv.lock";
    std::string_view parent = manifest.substr(0, slash);
    size_t parent_end = parent.find_last_not_of('/');
    parent = parent_end == std::string_view::npos ? std::string_view("/") : parent.substr(0, parent_end + 1);
    return join_path(parent, "zorv.lock");
}

// Read and validated, or the process ends with 5 or 4.
ZorvManifest read_manifest_or_exit(const std::string& path) {
    return value_or_exit(read_manifest(read_or_exit(path)));
}

// Only a file that is absent is written; an existing one is not read.
void write_if_absent(const std::string& path, std::string_view text) {
    if (!exists(path)) write_or_exit(path, text);
}

}  // namespace

// A reserved name stops init before anything is created.
void run_init(const cmd::Init& options) {
    std::string directory = options.dir.value_or(".");
    std::string name = options.name ? *options.name : default_package_name(directory);
    if (auto category = classify_reserved_package_name(name)) {
        exit_with_cli_error("Package name '" + name + "' is reserved by Zorv (category: " +
                                std::string(category_key(*category)) + "). Choose a different project/package name.",
                            2);
    }
    std::string source_directory = join_path(directory, "src");
    int error = source_directory.find('\0') != std::string::npos ? kPathHasNul : make_directories(source_directory);
    if (error != 0) exit_file_failure("Failed to create src directory", source_directory, io_error_text(error));
    write_if_absent(join_path(directory, "zorv.toml"), render_new_manifest(name));
    write_if_absent(join_path(source_directory, "main.zorv"), kStarterProgram);
    std::cout << "initialized project at " << display(directory) << '\n';
}

// Validation before the write: a refused dependency leaves the file as it was.
void run_package_add(const cmd::PackageAdd& options) {
    std::string path = options.manifest.value_or("zorv.toml");
    std::string text = read_or_exit(path);
    std::string updated = value_or_exit(add_manifest_dependency(text, options.name, options.version));
    write_or_exit(path, updated);
    std::cout << "added dependency " << options.name << ' ' << options.version << '\n';
}

// Writes or, frozen, verifies the lock file; then lists what is declared.
void run_package_install(const cmd::PackageInstall& options) {
    std::string manifest_path = options.manifest.value_or("zorv.toml");
    ZorvManifest manifest = read_manifest_or_exit(manifest_path);
    std::string lock_path = options.lockfile ? *options.lockfile : default_lockfile_path(manifest_path);
    std::string out;
    if (options.frozen) {
        ZorvLockfile locked = value_or_exit(parse_lockfile(read_or_exit(lock_path)));
        if (auto stale = check_lockfile_current(manifest, locked)) exit_with_line(*stale, 4);
        out = "lockfile verified\t" + display(lock_path) + "\n";
    } else {
        std::string text = value_or_exit(render_lockfile(ZorvLockfile::from_manifest(manifest)));
        write_or_exit(lock_path, text);
        out = "lockfile written\t" + display(lock_path) + "\n";
    }
    if (manifest.dependencies.empty()) out += "no dependencies declared\n";
    for (const auto& [name, requirement] : manifest.dependencies) {
        out += "install\t" + name + "\t" + requirement + "\n";
    }
    std::cout << out;
}

// The manifest is validated before the publishing switch is looked at.
void run_package_publish(const cmd::PackagePublish& options) {
    ZorvManifest manifest = read_manifest_or_exit(options.manifest.value_or("zorv.toml"));
    if (options.publish) {
        exit_with_line(
            "package publish transport is not available in Zorv v1.0; run without --publish for metadata preview", 2);
    }
    std::cout << "publish preview\t" << manifest.package.name << '\t' << manifest.package.version
              << "\tdependencies=" << manifest.dependencies.size() << '\n';
}

}  // namespace zorv
