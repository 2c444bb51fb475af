// The generator is found in a fixed order and started once; a wrong
// ZORV_MCP_PATH stops the search, while a malformed file or a refused lock
// entry in the later places only passes that place over. The repository
// under analysis is untrusted input: a generator inside it, or in a folder
// holding it, runs only with --trust-repo.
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

// The first lock entry named "mcp" with a string install path decides;
// later entries are never consulted.
std::optional<std::string> locked_package_root(const std::string& lock_dir) {
    std::optional<toml::table> lock = read_toml_file(joined(lock_dir, "vantry.lock"));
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
        std::string packages_dir = joined(lock_dir, "vantry_packages");
        auto canonical_packages = resolve_existing_path(packages_dir, "Vantry package root");
        if (!canonical_packages) return std::nullopt;
        std::optional<std::string> dir =
            locked_install_dir(packages_dir, *canonical_packages, install->as_string()->get());
        if (!dir || !is_regular_file(joined(*dir, kEntryScript))) return std::nullopt;
        return dir;
    }
    return std::nullopt;
}

// The installed sources folder: ZORV_INSTALL_ROOT (even empty) wins over
// HOME/.zorv; none without either.
std::optional<std::string> installed_sources_dir() {
    std::optional<std::string> base = env_get("ZORV_INSTALL_ROOT");
    if (!base) {
        std::optional<std::string> home = env_get("HOME");
        if (!home) return std::nullopt;
        base = joined(*home, ".zorv");
    }
    return joined(joined(*base, "sources"), "mcp");
}

// Every failed search reads the same way and exits with 4.
AgentResult<std::string> cannot_run(std::string_view reason) {
    return agent_fail("Cannot run `zorv mcp make`: " + std::string(reason), 4);
}

// The analysed repository is someone else's code: its own folders, and the
// folders that hold it, may only supply the generator when trusted.
bool belongs_to_repository(const std::string& dir, const std::string& canonical_repo) {
    return path_is_beneath(dir, canonical_repo) || path_is_beneath(canonical_repo, dir);
}

// What one search went through, for the message when nothing is found.
struct Search {
    std::optional<std::string> repo;  // canonical; none when it cannot be resolved
    bool trust_repo = false;
    std::vector<std::string> searched;
};

// Whether a place may supply the generator in this search.
bool allowed(const Search& search, const std::string& dir) {
    return search.trust_repo || !belongs_to_repository(dir, *search.repo);
}

// A checkout at or above `start`, nearest first, then the lock file of
// the nearest package root; places of an untrusted repository are passed over.
std::optional<std::string> project_package_root(Search& search, const std::string& start, std::string_view label) {
    search.searched.push_back(std::string(label) + " '" + display_path(start) + "' and the folders above it");
    for (std::optional<std::string> dir = start; dir; dir = parent_of(*dir)) {
        if (is_mcp_checkout(*dir) && allowed(search, *dir)) return dir;
    }
    std::optional<std::string> lock_dir = find_package_root(start);
    if (!lock_dir || !allowed(search, *lock_dir)) return std::nullopt;
    search.searched.push_back("the lock file '" + display_path(joined(*lock_dir, "vantry.lock")) + "'");
    return locked_package_root(*lock_dir);
}

// The generator a repository would supply, only to name it in the message.
std::optional<std::string> repository_generator(const std::string& canonical_repo) {
    for (std::optional<std::string> dir = canonical_repo; dir; dir = parent_of(*dir)) {
        if (is_mcp_checkout(*dir)) return dir;
    }
    std::optional<std::string> lock_dir = find_package_root(canonical_repo);
    return lock_dir ? locked_package_root(*lock_dir) : std::nullopt;
}

// The reason of a search that found nothing: every place it looked, and
// the repository's own generator it would not run.
std::string not_found_reason(const Search& search) {
    std::string reason = "the canonical 'mcp' package was not found. Searched: ";
    for (size_t i = 0; i < search.searched.size(); ++i) {
        if (i > 0) reason += ", ";
        reason += search.searched[i];
    }
    reason += ".";
    if (!search.trust_repo) {
        reason += " Not searched without --trust-repo: the analyzed repository" +
                  (search.repo ? " '" + display_path(*search.repo) + "'" : std::string()) +
                  ", its folders and the folders above it";
        std::optional<std::string> supplied = search.repo ? repository_generator(*search.repo) : std::nullopt;
        if (supplied) reason += ", where '" + display_path(*supplied) + "' holds a generator";
        reason += ".";
    }
    return reason +
           " Install it with the Zorv ecosystem installer, which provides '~/.zorv/sources/mcp', install the 'mcp' "
           "Vantry package in your own project, or set ZORV_MCP_PATH to the 'mcp' package root.";
}

// ZORV_MCP_PATH, the repository when trusted, the working directory's
// project, then the installed sources; the first that holds the entry
// script wins.
AgentResult<std::string> locate_package_root(const std::string& repo, const std::string& cwd, bool trust_repo) {
    std::optional<std::string> chosen = env_get("ZORV_MCP_PATH");
    if (chosen && !chosen->empty()) {
        if (is_regular_file(joined(*chosen, kEntryScript))) return std::move(*chosen);
        return cannot_run("ZORV_MCP_PATH must point at the 'mcp' package root containing 'mcp.zorv', got '" +
                          display_path(*chosen) + "'");
    }
    Search search;
    search.trust_repo = trust_repo;
    search.searched.emplace_back("ZORV_MCP_PATH (not set)");
    if (auto canonical = canonical_path(repo)) search.repo = std::move(*canonical);
    if (trust_repo && search.repo) {
        if (auto found = project_package_root(search, *search.repo, "the repository")) return std::move(*found);
    }
    // Without a resolved repository nothing can be told apart from it; a
    // working directory in it or above it has no place of its own to offer.
    auto canonical_cwd = canonical_path(cwd);
    bool own_places = canonical_cwd && search.repo &&
                      (trust_repo ? *canonical_cwd != *search.repo : allowed(search, *canonical_cwd));
    if (own_places) {
        if (auto found = project_package_root(search, *canonical_cwd, "the working directory")) {
            return std::move(*found);
        }
    }
    if (std::optional<std::string> installed = installed_sources_dir()) {
        search.searched.push_back("the installed sources '" + display_path(*installed) + "'");
        if (is_regular_file(joined(*installed, kEntryScript))) return std::move(*installed);
    } else {
        search.searched.emplace_back("the installed sources (neither ZORV_INSTALL_ROOT nor HOME set)");
    }
    return cannot_run(not_found_reason(search));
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
    auto root = locate_package_root(repo.absolute, *cwd, args.trust_repo);
    if (!root) return fail(std::move(root).error());
    return run_generator(generator_words(args, *root, repo.absolute), *cwd);
}

}  // namespace zorv
