/*
 * Answers questions about packages by looking at the file system afresh on each call, with nothing
 * cached. The manifest check resolves each file the manifest names and requires it to lie inside
 * the manifest's own directory. The tool lookup tries a pack's script, then a command path, then
 * PATH. The pin reader scans vantry.toml line by line instead of parsing it as full TOML, and
 * joins each pin with the installed state of its directory. Nearly all the lookups come down to
 * is_kind, which treats a path it cannot examine as absent.
 */
#include "agent_project/packages.hpp"

#include <sys/stat.h>

#include "agent_project/discovery.hpp"
#include "builtins/numbers.hpp"
#include "files/confined_path.hpp"
#include "files/plain_io.hpp"
#include "process/env.hpp"

namespace zorv {

namespace {

constexpr std::string_view kPackageWhat = "Agent package manifest";

bool is_kind(const std::string& path, mode_t kind) {
    auto status = status_of(path, true);
    // The mask keeps only the file type bits, so permissions do not affect the comparison.
    return status && (status->st_mode & S_IFMT) == kind;
}

std::string packages_dir(const std::string& root, std::string_view name) {
    return join_project_path(join_project_path(root, "vantry_packages"), name);
}

AgentStatus check_package_file(const Json& manifest, const std::string& package_dir, std::string_view key) {
    auto value = require_nonempty_string(manifest, kPackageWhat, key);
    if (!value) return fail(std::move(value).error());
    // An absolute path is accepted as input but still has to pass the containment test below.
    std::string joined = value->starts_with('/') ? *value : join_project_path(package_dir, *value);
    auto canonical = canonical_path(joined);
    if (!canonical) return agent_fail("Agent package path is missing: " + *value, 2);
    // Containment is tested on the canonical path, after links and ".." are resolved; on the
    // joined text, "../other.md" would still begin with the package directory. A directory or
    // other non-regular file gets the same error as an escape.
    if (!path_is_beneath(*canonical, package_dir) || !is_kind(*canonical, S_IFREG)) {
        return agent_fail("Agent package path escapes its package: " + *value, 2);
    }
    return Unit{};
}

// Each ':'-separated entry of PATH; an empty one is the working directory.
bool found_on_path(std::string_view command) {
    std::optional<std::string> search = env_get("PATH");
    if (!search) return false;
    size_t start = 0;
    for (;;) {
        size_t colon = search->find(':', start);
        // Without a further colon the count is npos, which takes the rest of the string. For
        // "/usr/bin::/opt" the entries are "/usr/bin", "" and "/opt"; the empty one leaves the
        // bare command name, which resolves against the working directory.
        std::string dir = search->substr(start, colon == std::string::npos ? colon : colon - start);
        std::string candidate = dir.empty() ? std::string(command) : dir + "/" + std::string(command);
        if (is_kind(candidate, S_IFREG)) return true;
        if (colon == std::string::npos) return false;
        start = colon + 1;
    }
}

void add_pin(Json& pins, const std::string& root, std::string_view line) {
    // Only the first '=' separates the name from the value, so for `tool = { commit = "abc" }` the
    // name is "tool" and the later '=' stays in the rest for extract_quoted_value.
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    std::string name(trim_unicode_space(line.substr(0, equals)));
    if (name.empty()) return;
    std::string_view rest = line.substr(equals + 1);
    auto text_or_null = [](const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); };
    // A name that appears twice keeps its last line. A commit or source that is not found is
    // stored as null, so the three keys are present in each pin.
    pins[name] = Json{{"commit", text_or_null(extract_quoted_value(rest, "commit"))},
                      {"installed", package_installed(root, name)},
                      {"source", text_or_null(extract_quoted_value(rest, "source"))}};
}

}  // namespace

bool package_installed(const std::string& root, std::string_view name) {
    return is_kind(packages_dir(root, name), S_IFDIR);
}

AgentStatus validate_agent_package(const std::string& root, std::string_view manifest_path) {
    std::string file = join_project_path(root, manifest_path);
    auto manifest = read_json_file(file, kPackageWhat);
    if (!manifest) return fail(std::move(manifest).error());
    auto version = require_nonempty_string(*manifest, kPackageWhat, "schema_version");
    if (!version) return fail(std::move(version).error());
    if (*version != "zorv-agent-package/v1") return agent_fail("Unsupported Agent package schema_version.", 2);
    // The files are looked up relative to the manifest's directory, not the project root.
    std::optional<std::string> package_dir = parent_of(file);
    if (!package_dir) return agent_fail("Invalid Agent package path.", 2);
    for (std::string_view key : {"instructions", "input_schema", "output_schema"}) {
        if (auto checked = check_package_file(*manifest, *package_dir, key); !checked) return checked;
    }
    return Unit{};
}

AgentResult<std::string> installed_package_path(const std::string& root, std::string_view name) {
    std::string path = packages_dir(root, name);
    if (is_kind(path, S_IFDIR)) return path;
    return agent_fail(std::string(name) + " is not installed. Run `vantry install` from the Agent Project root.", 1);
}

bool external_tool_available(const std::string& root, std::string_view name, std::string_view command) {
    // Only these two names have a pack script to look for, and its absence is not final: the
    // command is still tried below.
    if (name == "lumbrel" || name == "ostrill") {
        std::string script = "vantry_packages/" + std::string(name) + "/" + std::string(name) + ".zorv";
        if (is_kind(join_project_path(root, script), S_IFREG)) return true;
    }
    // Two or more components: a path, taken as written.
    std::string_view inner = command;
    while (inner.size() > 1 && inner.ends_with('/')) inner.remove_suffix(1);
    // Trailing slashes are dropped for this test only, so "tool/" has one component and goes on to
    // PATH while "bin/tool" is a path. A lone "/" keeps its slash and is rejected as a directory.
    if (inner.find('/') != std::string_view::npos) return is_kind(std::string(command), S_IFREG);
    if (command.empty()) return false;
    return found_on_path(command);
}

Json read_dependency_pins(const std::string& root) {
    Json pins = Json::object();
    auto text = read_project_file(join_project_path(root, "vantry.toml"));
    if (!text) return pins;
    bool in_dependencies = false;
    std::string_view rest = *text;
    while (!rest.empty()) {
        size_t newline = rest.find('\n');
        std::string_view raw = rest.substr(0, newline);
        rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        std::string_view line = trim_unicode_space(raw);
        if (line.empty()) continue;
        if (line.starts_with('[')) {
            // Each line that begins with '[' sets the flag anew, so a following section header
            // ends the dependencies, and a repeated [dependencies] header resumes them.
            in_dependencies = line == "[dependencies]";
        } else if (in_dependencies && !line.starts_with('#')) {
            add_pin(pins, root, line);
        }
    }
    return pins;
}

std::optional<std::string> extract_quoted_value(std::string_view text, std::string_view key) {
    // The match is exact text with one space on each side of '='. For `commit = "abc"` the needle
    // has 10 characters, so the value runs from index 10 up to the quote at 13. Backslash escapes
    // are not interpreted.
    std::string needle = std::string(key) + " = \"";
    size_t at = text.find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    size_t start = at + needle.size();
    size_t end = text.find('"', start);
    // An unclosed quote gives no value, whereas an empty pair of quotes gives an empty string.
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(start, end - start));
}

}  // namespace zorv
