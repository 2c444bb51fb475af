// The generator is found in a fixed order and started once; a wrong
// ZORV_MCP_PATH stops the search, while a malformed file or a refused lock
// entry in the later places only passes that place over.
#include "agent_project/mcp_launcher.hpp"

#include <sys/stat.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_project/child_run.hpp"
#include "agent_project/discovery.hpp"
#include "builtins/paths.hpp"
#include "builtins/toml_document.hpp"
#include "files/confined_path.hpp"
#include "files/plain_io.hpp"
#include "module/package_roots.hpp"
#include "process/env.hpp"

namespace zorv {

namespace {

constexpr std::string_view kEntryScript = "mcp.zorv";

// An empty base stays relative, as an empty ZORV_INSTALL_ROOT must.
std::string joined(std::string_view base, std::string_view name) {
    std::array<std::string_view, 2> parts{base, name};
    return path_join_value(parts);
}

// Links followed: an installed package may well be a link to a checkout.
bool is_regular_file(const std::string& path) {
    auto status = status_of(path, true);
    return status && S_ISREG(status->st_mode);
}

// The absolute path with "." components and repeated separators dropped;
// ".." stays, as nothing on disk is asked what it means.
std::string lexically_tidied(std::string_view absolute) {
    std::string out;
    size_t at = 0;
    while (at <= absolute.size()) {
        size_t slash = absolute.find('/', at);
        if (slash == std::string_view::npos) slash = absolute.size();
        std::string_view part = absolute.substr(at, slash - at);
        if (!part.empty() && part != ".") {
            out.push_back('/');
            out.append(part);
        }
        at = slash + 1;
    }
    return out.empty() ? std::string("/") : out;
}

// The repository as typed (or ".") for messages, and its absolute form.
struct RepositoryPath {
    std::string typed;
    std::string absolute;
};

RepositoryPath repository_path(const std::optional<std::string>& repo, const std::string& cwd) {
    std::string typed = repo && !repo->empty() ? *repo : ".";
    std::string absolute = typed.starts_with('/') ? typed : cwd + "/" + typed;
    return {typed, lexically_tidied(absolute)};
}

// The repository must exist (links followed) and be a directory.
AgentStatus check_repository(const RepositoryPath& repo) {
    auto status = status_of(repo.absolute, true);
    if (!status) {
        return agent_fail("Repository path '" + display_path(repo.typed) +
                              "' does not exist: " + io_error_text(status.error()),
                          2);
    }
    if (!S_ISDIR(status->st_mode)) {
        return agent_fail("Repository path '" + display_path(repo.typed) + "' is not a directory", 2);
    }
    return Unit{};
}

// A TOML file that reads as UTF-8 text and parses; none otherwise.
std::optional<toml::table> read_toml_file(const std::string& path) {
    auto text = read_project_file(path);
    if (!text) return std::nullopt;
    auto document = parse_toml_document(*text);
    if (!document) return std::nullopt;
    return std::move(*document);
}

// A checkout of the package itself: vantry.toml names the package "mcp".
bool is_mcp_checkout(const std::string& dir) {
    std::string manifest = joined(dir, "vantry.toml");
    if (!is_regular_file(manifest) || !is_regular_file(joined(dir, kEntryScript))) return false;
    std::optional<toml::table> document = read_toml_file(manifest);
    if (!document) return false;
    const toml::table* package = (*document)["package"].as_table();
    if (!package) return false;
    const toml::node* name = package->get("name");
    return name && name->is_string() && name->as_string()->get() == "mcp";
}

// Nearest first, up to the file-system root.
std::optional<std::string> checkout_package_root(const std::string& canonical_repo) {
    for (std::optional<std::string> dir = canonical_repo; dir; dir = parent_of(*dir)) {
        if (is_mcp_checkout(*dir)) return dir;
    }
    return std::nullopt;
}

// The first lock entry named "mcp" with a string install path decides;
// later entries are never consulted.
std::optional<std::string> locked_package_root(const std::string& canonical_repo) {
    std::optional<std::string> lock_dir = find_package_root(canonical_repo);
    if (!lock_dir) return std::nullopt;
    std::optional<toml::table> lock = read_toml_file(joined(*lock_dir, "vantry.lock"));
    if (!lock) return std::nullopt;
    const toml::array* packages = (*lock)["package"].as_array();
    if (!packages) return std::nullopt;
    for (const toml::node& element : *packages) {
        const toml::table* table = element.as_table();
        if (!table) continue;
        const toml::node* name = table->get("name");
        const toml::node* install = table->get("install_path");
        if (!name || !name->is_string() || name->as_string()->get() != "mcp") continue;
        if (!install || !install->is_string()) continue;
        std::string packages_dir = joined(*lock_dir, "vantry_packages");
        auto canonical_packages = resolve_existing_path(packages_dir, "Vantry package root");
        if (!canonical_packages) return std::nullopt;
        std::optional<std::string> dir =
            locked_install_dir(packages_dir, *canonical_packages, install->as_string()->get());
        if (!dir || !is_regular_file(joined(*dir, kEntryScript))) return std::nullopt;
        return dir;
    }
    return std::nullopt;
}

// ZORV_INSTALL_ROOT (even empty) wins over HOME/.zorv.
std::optional<std::string> installed_package_root() {
    std::optional<std::string> base = env_get("ZORV_INSTALL_ROOT");
    if (!base) {
        std::optional<std::string> home = env_get("HOME");
        if (!home) return std::nullopt;
        base = joined(*home, ".zorv");
    }
    std::string root = joined(joined(*base, "sources"), "mcp");
    if (!is_regular_file(joined(root, kEntryScript))) return std::nullopt;
    return root;
}

// Every failed search reads the same way and exits with 4.
AgentResult<std::string> cannot_run(std::string_view reason) {
    return agent_fail("Cannot run `zorv mcp make`: " + std::string(reason), 4);
}

// The four places in order; the first that holds the entry script wins.
AgentResult<std::string> locate_package_root(const std::string& repo) {
    std::optional<std::string> chosen = env_get("ZORV_MCP_PATH");
    if (chosen && !chosen->empty()) {
        if (is_regular_file(joined(*chosen, kEntryScript))) return std::move(*chosen);
        return cannot_run("ZORV_MCP_PATH must point at the 'mcp' package root containing 'mcp.zorv', got '" +
                          display_path(*chosen) + "'");
    }
    if (auto canonical = canonical_path(repo)) {
        if (auto found = checkout_package_root(*canonical)) return std::move(*found);
        if (auto found = locked_package_root(*canonical)) return std::move(*found);
    }
    if (auto found = installed_package_root()) return std::move(*found);
    return cannot_run(
        "the canonical 'mcp' package was not found. Install it with the Zorv ecosystem installer, which provides "
        "'~/.zorv/sources/mcp', install the 'mcp' Vantry package in the analyzed repository, or set ZORV_MCP_PATH "
        "to the 'mcp' package root.");
}

// A relative root beginning with "-" would read as an option of `run`.
std::string entry_script_path(const std::string& root) {
    std::string path = joined(root, kEntryScript);
    return path.starts_with('-') ? "./" + path : path;
}

// The words after "run": the flags in one fixed order whatever the
// command line's.
std::vector<std::string> generator_words(const McpMakeArgs& args, const std::string& root,
                                         const std::string& repo) {
    std::vector<std::string> words{entry_script_path(root), "--", "make", repo};
    auto value = [&](std::string_view option, const std::optional<std::string>& given) {
        if (!given) return;
        words.emplace_back(option);
        words.push_back(*given);
    };
    value("--out", args.out);
    value("--artifacts", args.artifacts);
    value("--briskit-path", args.briskit_path);
    const std::array<std::pair<bool, std::string_view>, 5> flags{{{args.profile_only, "--profile-only"},
                                                                  {args.artifacts_only, "--artifacts-only"},
                                                                  {args.no_ai, "--no-ai"},
                                                                  {args.validate, "--validate"},
                                                                  {args.dry_run, "--dry-run"}}};
    for (const auto& [set, flag] : flags) {
        if (set) words.emplace_back(flag);
    }
    return words;
}

// The child writes to our streams; only its outcome is ours to word.
AgentStatus run_generator(std::vector<std::string> words, const std::string& cwd) {
    auto request = zorv_run_request(std::move(words), cwd);
    if (!request) return agent_fail("Cannot locate the current Zorv executable: " + request.error().message, 5);
    request->inherit_streams = true;
    request->label = "MCP generator";
    auto ran = run_child(*request);
    if (!ran) return agent_fail("Failed to launch the MCP generator: " + ran.error().message, 5);
    if (ran->exit_code < 0) return agent_fail("MCP generator terminated by signal", 4);
    if (!ran->success) return agent_fail("", static_cast<int32_t>(ran->exit_code));
    return Unit{};
}

}  // namespace

AgentStatus run_mcp_command(const McpMakeArgs& args) {
    auto cwd = current_directory();
    if (!cwd) return agent_fail("Cannot read the current directory: " + cwd.error().message, 5);
    RepositoryPath repo = repository_path(args.repo, *cwd);
    if (auto checked = check_repository(repo); !checked) return checked;
    auto root = locate_package_root(repo.absolute);
    if (!root) return fail(std::move(root).error());
    return run_generator(generator_words(args, *root, repo.absolute), *cwd);
}

}  // namespace zorv
