// Module files for the checker. Nothing here reports: a module that cannot
// be found, is unsafe, unreadable or does not parse is not available.
#include "type_checker/module_resolution.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "files/confined_path.hpp"
#include "module/module_candidates.hpp"
#include "parser/lexer.hpp"
#include "parser/parser.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// The candidate's canonical path when it exists and stays inside the root.
std::optional<std::string> canonical_beneath(const std::string& root, const std::string& candidate) {
    // A root of "/" is dropped before joining so the path does not begin with "//"; a root "/lib"
    // with candidate "a/b.zorv" gives "/lib/a/b.zorv".
    std::string joined = (root == "/" ? "" : root) + "/" + candidate;
    struct stat info {};
    if (::stat(joined.c_str(), &info) != 0) return std::nullopt;
    char buffer[PATH_MAX];
    // realpath resolves links and ".." parts, and only its result is compared with the root.
    // Comparing the joined text instead would accept a link that sits in the root but leads
    // elsewhere.
    if (!::realpath(joined.c_str(), buffer)) return std::nullopt;
    std::string canonical = buffer;
    if (!path_is_beneath(canonical, root)) return std::nullopt;
    return canonical;
}

// Opened without following links, so the file read is the file that was
// found inside its root even if a link is swapped in meanwhile.
std::shared_ptr<const std::string> read_module_file(const std::string& path) {
    auto fd = open_without_links(path);
    if (!fd) return nullptr;
    auto text = read_descriptor(*fd);
    if (!text || !is_valid_utf8(*text)) return nullptr;
    return std::make_shared<const std::string>(std::move(*text));
}

// Any lexing or parsing error discards the whole module, so callers get a complete program or
// null. The list is const and held by shared_ptr because the cache and the returned module both
// refer to it.
std::shared_ptr<const StmtList> parse_module_text(const std::string& text, const std::string& path) {
    LexResult lexed = tokenize(text, display_path(path));
    if (!lexed.errors.empty()) return nullptr;
    ParserState parser = ParserState::make(std::move(lexed.tokens));
    parser.record_spans = false;
    ParsedProgram parsed = parse_program(parser);
    if (!parsed.errors.empty()) return nullptr;
    return std::make_shared<const StmtList>(std::move(parsed.statements));
}

}  // namespace

std::optional<std::string> resolve_checker_module(const std::vector<std::string>& roots,
                                                  const std::string& module_name) {
    auto candidates = module_candidate_files(module_name);
    if (!candidates) return std::nullopt;
    std::vector<std::string> searched;
    for (const std::string& root : roots) {
        auto canonical_root = resolve_existing_path(root, "module search path");
        // A root that does not resolve is passed over, and the later roots still get their turn.
        if (!canonical_root) continue;
        // Roots are compared in canonical form, so two spellings of one directory, such as "/lib"
        // and "/lib/../lib", are searched once.
        if (std::find(searched.begin(), searched.end(), *canonical_root) != searched.end()) continue;
        searched.push_back(*canonical_root);
        for (const std::string& candidate : *candidates) {
            if (auto found = canonical_beneath(*canonical_root, candidate)) return found;
        }
    }
    return std::nullopt;
}

std::optional<LoadedCheckerModule> load_checker_module(const std::vector<std::string>& roots, ModuleParseCache& cache,
                                                       std::set<std::string>& loaded_paths,
                                                       const std::string& module_name) {
    auto path = resolve_checker_module(roots, module_name);
    if (!path) return std::nullopt;
    // The path is recorded before reading and parsing, so a module that resolves but then fails
    // still appears in `loaded_paths`.
    loaded_paths.insert(*path);
    // Text held by the cache takes precedence; the file on disk is read only when there is none.
    std::shared_ptr<const std::string> text = held_source_text(cache, *path);
    if (!text) text = read_module_file(*path);
    if (!text) return std::nullopt;
    // The fingerprint comes from the text in use, and the lookup takes both path and fingerprint,
    // which ties a stored program to the content it was parsed from.
    uint64_t fingerprint = module_text_fingerprint(*text);
    if (auto program = find_parsed_module(cache, *path, fingerprint)) return LoadedCheckerModule{*path, program};
    auto program = parse_module_text(*text, *path);
    if (!program) return std::nullopt;
    // Failed parses are not stored, so such a module is parsed again on its next load. Storing
    // must precede the return, which moves both the path and the program away.
    store_parsed_module(cache, *path, program, fingerprint);
    return LoadedCheckerModule{std::move(*path), std::move(program)};
}

}  // namespace zorv
