// The scaffold command. The project is written whole into a hidden staging
// folder beside the destination; one rename puts it in place, replacing an
// empty destination folder in the same step, so a failure never leaves a
// half-written project at the destination.
#include "agent_project/scaffold/create_project.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "agent_project/child_run.hpp"
#include "agent_project/credentials/credential_store.hpp"
#include "agent_project/credentials/credential_value.hpp"
#include "agent_project/credentials/hidden_prompt.hpp"
#include "agent_project/discovery.hpp"
#include "agent_project/manifest.hpp"
#include "agent_project/provider_config.hpp"
#include "agent_project/scaffold/templates.hpp"
#include "builtins/numbers.hpp"
#include "files/plain_io.hpp"
#include "main/pretty_json_writer.hpp"
#include "process/env.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Exact, case-sensitive match against kProjectProfiles; the error text in create_agent_project
// spells the names out by hand, so a new profile has to be added there too.
bool is_known_profile(std::string_view profile) {
    for (auto known : kProjectProfiles) {
        if (profile == known) return true;
    }
    return false;
}

// Set to valid Unicode counts as present, as for the provider probe.
bool env_has_credential(std::string_view name) {
    auto value = env_get(name);
    return value && is_valid_utf8(*value);
}

// The probe of `auto`: a store failure only means "not configured".
bool provider_configured(std::string_view api_key_env) {
    // The environment is asked first, so the credential store is left alone when the variable
    // already answers.
    if (env_has_credential(api_key_env)) return true;
    auto stored = read_stored_credential(std::string(api_key_env));
    // Two layers are tested: stored says the store could be read, has_value says it held an entry.
    return stored && stored->has_value();
}

// One line of standard input without its line end; end of input without a
// line gives the empty answer.
Result<std::string, int> read_stdin_line() {
    std::string line;
    char byte;
    // Bounds the answer at 4096 bytes; a longer line is returned cut at that length, with the rest
    // left in the input.
    while (line.size() < 4096) {
        // Reading one byte at a time takes nothing past the line break, so later input stays on
        // the descriptor for whoever reads it next.
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(errno);
        if (got == 0 || byte == '\n') break;
        line.push_back(byte);
    }
    return line;
}

// The menu goes to standard error, which keeps standard output for the final report. Numbers and
// lower-case ids are both accepted, and an empty answer, which end of input also gives, takes the
// default shown in brackets.
AgentResult<std::string> choose_provider_from_menu() {
    std::cerr << "Choose a model provider:\n"
                 "  1. OpenAI (recommended)\n"
                 "  2. OpenRouter\n"
                 "  3. DeepSeek\n"
                 "  4. Offline fixture\n"
                 "Provider [1]: ";
    std::cerr.flush();
    // Without a visible menu the user could not know what is being asked, so a failed write ends
    // the command before it waits for input.
    if (!std::cerr) return fail(io_error_to_agent_error(EIO));
    auto line = read_stdin_line();
    if (!line) return fail(io_error_to_agent_error(line.error()));
    std::string_view answer = trim_unicode_space(*line);
    if (answer.empty() || answer == "1" || answer == "openai") return std::string("openai");
    if (answer == "2" || answer == "openrouter") return std::string("openrouter");
    if (answer == "3" || answer == "deepseek") return std::string("deepseek");
    if (answer == "4" || answer == "fixture") return std::string("fixture");
    return agent_fail("Unknown provider choice. Select 1, 2, 3, or 4.", 2);
}

// The first configured provider in probe_order wins: with credentials for openrouter and deepseek,
// the answer is openrouter. The menu is the last resort and needs a terminal on standard input;
// without one the result is fixture, so a script is not left waiting.
AgentResult<std::string> resolve_auto_provider(const cmd::agent::NewArgs& args) {
    // Comes before the probe, so a JSON run with provider "auto" yields fixture whatever
    // credentials exist on the machine.
    if (args.json) return std::string("fixture");
    constexpr std::array<std::string_view, 3> probe_order = {"openai", "openrouter", "deepseek"};
    for (auto id : probe_order) {
        auto preset = provider_preset(id);
        if (preset && provider_configured(preset->api_key_env)) return std::string(id);
    }
    if (!stdin_is_terminal()) return std::string("fixture");
    return choose_provider_from_menu();
}

// Validation comes first, so a malformed value is refused before it reaches the store. Both the
// piped and the typed credential pass through here.
AgentStatus save_checked_credential(std::string_view api_key_env, const std::string& value) {
    if (auto valid = validate_credential(value); !valid) return valid;
    return save_stored_credential(std::string(api_key_env), value);
}

// Step 7: the credential of a live provider is found, captured into the
// store, or its absence refused; it is never written into the project.
AgentStatus settle_credential(const cmd::agent::NewArgs& args, const ProviderPreset& preset) {
    if (env_has_credential(preset.api_key_env)) return Unit{};
    auto stored = read_stored_credential(std::string(preset.api_key_env));
    // Unlike in provider_configured, a store failure is reported here: the provider is already
    // chosen, and "not found" would be the wrong conclusion.
    if (!stored) return fail(std::move(stored).error());
    if (stored->has_value()) return Unit{};
    // Scaffolding goes on without a credential; create_agent_project later finds none and reports
    // it as not ready.
    if (args.no_credential) return Unit{};
    if (args.credential_stdin) {
        auto value = read_credential_from_stdin();
        if (!value) return fail(std::move(value).error());
        return save_checked_credential(preset.api_key_env, *value);
    }
    // Asking needs a terminal and is ruled out for JSON runs even when there is one, so the
    // message names the other ways to supply the credential.
    if (!stdin_is_terminal() || args.json) {
        return agent_fail(std::string(preset.api_key_env) + " is not configured. Run `zorv agent auth set " +
                              args.provider +
                              "` first, use --credential-stdin, or use --no-credential to scaffold without a "
                              "runnable live provider.",
                          1);
    }
    std::string prompt = "No saved " + provider_display_name(args.provider) +
                         " credential was found. Enter it once to store it securely (input hidden): ";
    auto value = read_hidden_line(prompt);
    if (!value) return agent_fail("Could not read credential: " + value.error(), 5);
    return save_checked_credential(preset.api_key_env, *value);
}

// The path's components as Rust-like normal names: empty parts and "."
// after the first part are dropped.
std::vector<std::string_view> normal_components(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // The bound includes path.size() so that a path ending in a slash gets one last, empty part,
    // which is dropped. "./a//b/" gives "a" and "b"; "/" and "." both give an empty list. A ".."
    // part is kept for the caller to refuse.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// The folder holding `path`; "." for a bare relative name, which the
// system resolves like any other folder.
std::optional<std::string> destination_parent(std::string_view path) {
    // Trailing "/" and "/." are peeled off first, since the last slash would otherwise not stand
    // before the final name: "work/demo/." becomes "work/demo", whose parent is "work".
    while (path.size() > 1 && (path.ends_with("/") || path.ends_with("/."))) {
        path.remove_suffix(path.ends_with("/.") ? 2 : 1);
    }
    // These have no name left to cut off, so there is no parent to give; stage_and_promote turns
    // that into an error.
    if (path.empty() || path == "/" || path == ".") return std::nullopt;
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::string(".");
    // For "/demo" the part before the slash is empty, though the parent is the root folder.
    if (slash == 0) return std::string("/");
    std::string_view parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    return std::string(parent);
}

// Steps 8 and 9: where the project goes, as the user will read it.
AgentResult<std::string> final_project_path(const cmd::agent::NewArgs& args) {
    std::string dest;
    if (args.dir) {
        dest = *args.dir;
    } else {
        auto cwd = current_directory();
        if (!cwd) return cwd;
        dest = *cwd;
    }
    // Refusing ".." as a whole part keeps later name comparisons honest: the last part is then the
    // folder's real name. A name such as "a..b" passes.
    for (auto part : normal_components(dest)) {
        if (part == "..") return agent_fail("Agent destination may not contain '..'.", 2);
    }
    auto parts = normal_components(dest);
    // "/" and "." both have no parts, so the leading slash tells them apart: "/" is refused, while
    // "." goes on and gets the name appended.
    if (dest.empty() || (parts.empty() && dest.front() == '/')) {
        return agent_fail("Agent destination may not be a filesystem root.", 2);
    }
    // A destination that already ends in the project's name is used as it is. With the name demo,
    // "work/demo" stays "work/demo", and "work" becomes "work/demo".
    if (!parts.empty() && parts.back() == args.name) return dest;
    return join_project_path(dest, args.name);
}

// Step 10: an existing destination must be an empty folder.
AgentStatus require_empty_destination(const std::string& path) {
    auto st = status_of(path, true);
    if (!st) return Unit{};
    // A destination that exists but is a plain file fails here, since opendir accepts folders
    // alone.
    DIR* listing = opendir(path.c_str());
    if (listing == nullptr) return fail(io_error_to_agent_error(errno));
    bool empty = true;
    // readdir returns null both at the end and on an error; clearing errno beforehand is what lets
    // the two be told apart after the loop.
    errno = 0;
    while (const dirent* entry = readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    // Saved before closedir, which may change errno.
    int listing_error = errno;
    closedir(listing);
    if (!empty) return agent_fail("Destination '" + lossy_utf8_text(path) + "' is not empty.", 2);
    if (listing_error != 0) return fail(io_error_to_agent_error(listing_error));
    return Unit{};
}

// Best effort: the callers are already reporting a failure, and a cleanup error must not replace
// it.
void remove_tree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

struct PlacedProject {
    std::string canonical_parent;
    std::string root;  // canonical parent joined with the name
};

// Steps 11 to 13: the parent made and resolved, the tree staged beside the
// destination and renamed over it. rename(2) replaces an empty folder, so
// the destination is never removed first, and a destination that filled
// up in the meantime makes the rename fail instead of losing its content.
AgentResult<PlacedProject> stage_and_promote(const std::string& final_path, const cmd::agent::NewArgs& args) {
    auto parent = destination_parent(final_path);
    if (!parent) return agent_fail("Unsafe agent destination.", 2);
    // The parent has to exist before realpath below, which fails for a missing folder.
    if (int code = make_directories(*parent); code != 0) return fail(io_error_to_agent_error(code));
    char resolved[PATH_MAX];
    if (::realpath(parent->c_str(), resolved) == nullptr) return fail(io_error_to_agent_error(errno));
    PlacedProject placed{resolved, join_project_path(resolved, args.name)};
    // Looks at the entry itself instead of its target. require_empty_destination follows links, so
    // a link to an empty folder gets through there and is stopped here.
    if (auto entry = status_of(placed.root, false); entry && S_ISLNK(entry->st_mode)) {
        return agent_fail("Agent destination may not be a symlink.", 2);
    }
    // Staging in the same parent keeps source and target on one file system, which rename needs.
    // The process id separates parallel runs: for demo and process 4242 the folder is
    // .demo.zorv-agent-stage-4242.
    std::string stage = join_project_path(placed.canonical_parent,
                                  "." + args.name + ".zorv-agent-stage-" + std::to_string(::getpid()));
    // An existing entry is refused instead of reused, so the remove_tree calls below apply to a
    // folder this run made itself.
    if (status_of(stage, false)) return agent_fail("Scaffold staging directory already exists.", 5);
    if (::mkdir(stage.c_str(), 0777) != 0) return fail(io_error_to_agent_error(errno));
    if (auto written = write_agent_project_tree(stage, args); !written) {
        remove_tree(stage);
        return fail(std::move(written).error());
    }
    if (::rename(stage.c_str(), placed.root.c_str()) != 0) {
        // Copied first, because removing the staging folder can overwrite errno.
        int code = errno;
        remove_tree(stage);
        return agent_fail("Failed to promote scaffold: " + io_error_text(code), 5);
    }
    return placed;
}

// git and vantry write straight to our terminal; only their status is read.
AgentResult<ChildRunOutcome> run_inherited_child(std::string program, std::vector<std::string> arguments,
                                                 const std::string& cwd) {
    ChildRunRequest request;
    request.program = std::move(program);
    request.arguments = std::move(arguments);
    request.cwd = cwd;
    request.inherit_streams = true;
    return run_child(request);
}

// Step 14: a repository of its own unless the project lies inside one.
AgentStatus initialize_git(const PlacedProject& placed) {
    // The parent is asked, not the new folder, since what matters is whether a repository already
    // surrounds the project.
    if (find_git_root(placed.canonical_parent)) return Unit{};
    // git init normally prints a line to standard output, which is shared with the child here;
    // --quiet keeps that line out of the report.
    auto run = run_inherited_child("git", {"init", "--quiet"}, placed.root);
    // A child that could not be run and one that ran and failed are told apart: the first carries
    // its own message and code 5, the second code 1.
    if (!run) return agent_fail("Failed to initialize Git: " + run.error().message, 5);
    if (!run->success) return agent_fail("Git initialization failed.", 1);
    return Unit{};
}

AgentStatus install_dependencies(const PlacedProject& placed) {
    auto run = run_inherited_child("vantry", {"install"}, placed.root);
    if (!run) return agent_fail("Failed to run `vantry install`: " + run.error().message, 5);
    if (!run->success) return agent_fail("Vantry dependency installation failed.", 1);
    return Unit{};
}

// The path goes through lossy_utf8_text because a file name may hold bytes that are not valid
// UTF-8, which JSON text can't carry.
void print_json_report(const cmd::agent::NewArgs& args, const std::string& path, bool credential_ready) {
    std::string out;
    PrettyJsonWriter w(out);
    w.begin_object();
    w.member("contract", "zorv-agent-new/v1");
    w.key("credential_ready");
    w.boolean(credential_ready);
    w.key("git");
    // Tells whether Git was wanted, not whether a repository was made: it is also true when
    // initialize_git found a surrounding one and did nothing.
    w.boolean(!args.no_git);
    w.member("path", lossy_utf8_text(path));
    w.member("profile", args.profile);
    w.member("project", args.name);
    w.member("provider", args.provider);
    w.member("status", "created");
    w.end_object();
    out.push_back('\n');
    std::cout << out << std::flush;
}

void print_text_report(const cmd::agent::NewArgs& args, const std::string& path, bool live, bool credential_ready) {
    std::string shown = lossy_utf8_text(path);
    std::cout << "Created Zorv Agent Project '" << args.name << "' (" << args.profile << ") at " << shown << "\n";
    std::cout << "Next: cd " << shown << " && vantry install && zorv doctor agent && zorv agent inspect\n";
    // The live test spares fixture projects a hint about a credential they don't need.
    if (live && !credential_ready) {
        std::cout << "Credential pending: run `zorv agent auth set " << args.provider
                  << "` before the first live request.\n";
    }
    std::cout.flush();
}

}  // namespace

// Used when the model is "auto", after provider_preset has accepted the id. The fallback equals
// the model name written in the starter main script, so the two should change together.
std::string_view default_model_for_provider(std::string_view provider) {
    if (provider == "openai") return "gpt-5-mini";
    if (provider == "openrouter") return "openai/gpt-5-mini";
    if (provider == "deepseek") return "deepseek-chat";
    if (provider == "custom") return "custom-model";
    return "fixture-owned-agent-v1";
}

// Takes its own copy of the arguments because "auto" values are replaced in place; the credential
// step, the tree writer and the reports then see the settled provider and model. Names, provider,
// credential and destination are checked before stage_and_promote touches the destination. Once
// the project is in place, a failing git or install step returns its error and leaves the project
// there.
AgentStatus create_agent_project(cmd::agent::NewArgs args) {
    if (auto valid = validate_agent_name(args.name); !valid) return valid;
    if (!is_known_profile(args.profile)) {
        return agent_fail("Unknown agent profile '" + args.profile +
                              "'. Expected one of: basic, tools, knowledge, workflow, hardened, observable, full.",
                          2);
    }
    // Must come before the preset lookup, which needs a concrete provider id.
    if (args.provider == "auto") {
        auto chosen = resolve_auto_provider(args);
        if (!chosen) return fail(std::move(chosen).error());
        args.provider = *chosen;
    }
    auto preset = provider_preset(args.provider);
    if (!preset) {
        return agent_fail("Unknown provider '" + args.provider +
                              "'. Expected one of: fixture, openai, openrouter, deepseek, custom.",
                          2);
    }
    if (args.model == "auto") args.model = std::string(default_model_for_provider(args.provider));
    bool live = preset->mode != "fixture";
    if (live) {
        if (auto settled = settle_credential(args, *preset); !settled) return settled;
    }
    auto final_path = final_project_path(args);
    if (!final_path) return fail(std::move(final_path).error());
    if (auto empty = require_empty_destination(*final_path); !empty) return empty;
    auto placed = stage_and_promote(*final_path, args);
    if (!placed) return fail(std::move(placed).error());
    if (!args.no_git) {
        if (auto git = initialize_git(*placed); !git) return git;
    }
    if (args.install) {
        if (auto installed = install_dependencies(*placed); !installed) return installed;
    }
    // Fixture projects need no credential and so count as ready.
    bool credential_ready = true;
    if (live) {
        // Looked up afresh with the project's root, because settle_credential also succeeds
        // without a credential under --no-credential.
        auto found = resolve_provider_credential(std::string(preset->api_key_env), placed->root);
        if (!found) return fail(std::move(found).error());
        credential_ready = found->has_value();
    }
    // Both reports show the path as the user gave it or as it was derived, not the canonical one
    // used for placing the project.
    if (args.json) print_json_report(args, *final_path, credential_ready);
    else print_text_report(args, *final_path, live, credential_ready);
    return Unit{};
}

}  // namespace zorv
