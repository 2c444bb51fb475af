// The docgen run: settings, discovery, per-file extraction (through the
// cache when one is given), builtins, ordering, gaps, links, outputs and
// gates, in that order. The first error ends the run; files written
// before it stay.
#include "docgen/run.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <set>

#include "docgen/adapter.hpp"
#include "docgen/adapters/zorv_parser_assisted.hpp"
#include "docgen/builtin_reference.hpp"
#include "docgen/cache.hpp"
#include "docgen/capabilities_tasks.hpp"
#include "docgen/gaps.hpp"
#include "docgen/indexes.hpp"
#include "docgen/links.hpp"
#include "docgen/output_dir.hpp"
#include "docgen/output_file.hpp"
#include "docgen/project_outputs.hpp"
#include "files/atomic_publish.hpp"
#include "files/confined_path.hpp"
#include "files/plain_io.hpp"
#include "support/ascii_case.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Fallback limits that resolve_limits hands to resolve_count_limit beside the argument's own
// value; 2097152 bytes is 2 MiB.
constexpr uint64_t kDefaultMaxFileSizeBytes = 2097152;
constexpr uint64_t kDefaultMaxFiles = 20000;
constexpr uint64_t kDefaultMaxDepth = 64;

// What the settings steps resolve before any file is touched.
struct RunInput {
    DiscoveryLimits limits;
    // Absolute form of the input path: args.path itself when it starts with a slash, else the
    // working directory plus a slash plus args.path.
    std::string joined_path;
    // Stays false for a directory and also for other non-regular inputs such as a FIFO, even
    // though those still take their parent as root.
    bool is_regular_file = false;
    // What resolve_existing_path returned for the input directory, or for the parent when the
    // input is not a directory.
    std::string root;
};

// Everything the per-file loop accumulates.
struct RunState {
    DocProject project;
    // Keyed by the lossy UTF-8 form of the relative path; filled by document_file and read by
    // build_doc_gaps after the loop.
    DocSourceTexts source_texts;
    // Keyed by language. Being an ordered map, it also fixes the order in which the low-yield
    // warnings are raised.
    std::map<std::string, AdapterHealth> adapter_health;
    DocgenCacheStats cache_stats;
    std::vector<std::vector<DocSymbol>> file_symbols;  // per file, until gathered
};

DocgenDiagnostic warning(std::string code, std::string message, std::optional<std::string> path = std::nullopt,
                         std::optional<uint64_t> line = std::nullopt) {
    return DocgenDiagnostic{DocgenSeverity::Warning, std::move(code), std::move(message), std::move(path), line};
}

// Settles each limit in turn, so with several bad settings the first one in this order is
// reported. The values are copied into the struct after all three have succeeded.
Result<DiscoveryLimits, std::string> resolve_limits(const DocgenArgs& args) {
    DiscoveryLimits limits;
    auto size = resolve_count_limit(args.max_discovery_file_size_bytes, "ZORV_DOCGEN_MAX_FILE_SIZE_BYTES",
                                    kDefaultMaxFileSizeBytes, "max discovery file size bytes");
    if (!size) return fail(std::move(size).error());
    auto files = resolve_count_limit(args.max_discovery_files, "ZORV_DOCGEN_MAX_FILES", kDefaultMaxFiles,
                                     "max discovery files");
    if (!files) return fail(std::move(files).error());
    auto depth = resolve_count_limit(args.max_discovery_depth, "ZORV_DOCGEN_MAX_DEPTH", kDefaultMaxDepth,
                                     "max discovery depth");
    if (!depth) return fail(std::move(depth).error());
    limits.max_file_size_bytes = size.value();
    limits.max_files = files.value();
    limits.max_depth = depth.value();
    auto filter = parse_language_filter(args.language, args.languages);
    if (!filter) return fail(std::move(filter).error());
    // Two layers are tested here: the line above rules out a parse error, and this one asks
    // whether a filter was given. Without one, limits.languages stays an empty optional.
    if (filter.value()) {
        for (const auto& name : *filter.value()) {
            // An unknown name fails the whole run before discovery starts. The lookup folds A to
            // Z, so a name that differs from a registered one only in ASCII case passes.
            if (adapter_for_language(name) == nullptr) return fail("unsupported language '" + name + "' requested");
        }
    }
    limits.languages = std::move(filter).value();
    return limits;
}

// Turns the path argument into a joined path and a project root. With working directory /work, the
// argument src/a.zorv joins to /work/src/a.zorv and, being a file, gives /work/src as the
// candidate root; a directory argument is its own candidate.
Result<RunInput, std::string> resolve_input(const DocgenArgs& args, DiscoveryLimits limits) {
    RunInput input;
    input.limits = std::move(limits);
    if (args.path.starts_with('/')) {
        input.joined_path = args.path;
    } else {
        std::error_code error;
        std::filesystem::path cwd = std::filesystem::current_path(error);
        if (error) return fail("failed to resolve working directory: " + os_error_text(error.value()));
        input.joined_path = cwd.string() + "/" + args.path;
    }
    // The status is read before the root is resolved, so an unreadable input is reported under the
    // path the user gave, not under its parent.
    auto status = status_of(input.joined_path, true);
    if (!status) {
        return fail("failed to read input path '" + display_path(args.path) + "': " + io_error_text(status.error()));
    }
    std::string candidate = input.joined_path;
    if (!S_ISDIR(status.value().st_mode)) {
        input.is_regular_file = S_ISREG(status.value().st_mode);
        auto split = split_last_component(input.joined_path);
        if (!split) return fail(std::string("file input has no parent directory"));
        candidate = std::move(split->parent);
    }
    // Only the root takes the resolved form; joined_path keeps its spelling, and discovery
    // receives both.
    auto root = resolve_existing_path(candidate, "docgen project root");
    if (!root) return fail(std::move(root).error());
    input.root = std::move(root).value();
    return input;
}

// The final name without its last extension; "module" when there is none.
std::string module_name(std::string_view relative) {
    size_t slash = relative.rfind('/');
    std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    // A relative path ending in a slash leaves an empty name, which takes the fallback like the
    // dot names and names that are not UTF-8.
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return "module";
    size_t dot = name.rfind('.');
    // Requiring dot > 0 keeps names whose only dot comes first: .env stays .env, while a.test.ts
    // becomes a.test and Makefile is unchanged.
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

// Joins language, adapter date and extraction mode with colons. The mode is part of it so that
// results of the two extraction modes get different versions. For languages other than zorv the
// mode is the same with the flag on or off, so toggling it leaves their version unchanged.
std::string cache_adapter_version(const std::string& language, bool parser_assisted) {
    return language + ":" + std::string(kDocgenAdapterVersionDate) + ":" + std::string(extraction_mode(language, parser_assisted));
}

// Extract, attach docs and fill placeholders through the adapter.
Result<std::vector<DocSymbol>, std::string> extract_file(const DocgenLanguageAdapter& adapter,
                                                         const DocgenSourceFile& file, bool parser_assisted) {
    std::vector<DocSymbol> symbols;
    // Parser assistance replaces only the extract step and has no error to check. The doc blocks
    // and placeholders below come from the adapter in both modes.
    if (parser_assisted) {
        symbols = extract_parser_assisted(file.text, file.absolute_path);
    } else {
        auto extracted = adapter.extract(file.text, file.absolute_path);
        if (!extracted) return fail(std::move(extracted).error());
        symbols = std::move(extracted).value();
    }
    auto blocks = adapter.attach_docs(file.text, file.absolute_path);
    if (!blocks) return fail(std::move(blocks).error());
    return adapter.placeholder_doc(std::move(symbols), std::move(blocks).value());
}

// The file's symbols from the cache when it holds them, else extracted
// (and stored when there is a cache); every one names the relative path.
Result<std::vector<DocSymbol>, std::string> file_symbols(const DocgenArgs& args, bool parser_assisted_flag,
                                                        const DocgenLanguageAdapter& adapter,
                                                        const DocgenSourceFile& file, DocgenCacheStats& stats) {
    // The flag takes effect for zorv files only. The version below gets the raw flag because
    // extraction_mode applies the same language test itself; the two tests must stay in step, or a
    // cached entry would be labelled with a mode that did not produce it.
    bool parser_assisted = parser_assisted_flag && ascii_equals_ignore_case(file.language, "zorv");
    std::string version = cache_adapter_version(file.language, parser_assisted_flag);
    std::string relative_text = lossy_utf8_text(file.relative_path);
    // Stays empty without a cache directory and is read only where args.cache_dir is set.
    std::string key;
    if (args.cache_dir) {
        // The file text goes into the key as well as the path, language and version, so the key is
        // computed from the content as it was just read.
        key = docgen_cache_key(file.language, version, relative_text, file.text);
        auto cached = lookup_docgen_cache_entry(*args.cache_dir, key, file.language, version, relative_text);
        // Two outcomes are kept apart: a failed lookup ends the run, while a successful lookup
        // holding nothing is a miss and falls through to extraction.
        if (!cached) return fail(std::move(cached).error());
        if (cached.value()) {
            stats.hits += 1;
            return std::move(*cached.value());
        }
    }
    auto extracted = extract_file(adapter, file, parser_assisted);
    if (!extracted) return fail(std::move(extracted).error());
    std::vector<DocSymbol> symbols = std::move(extracted).value();
    // Must come before the cache write: a hit returns the stored symbols directly and does not
    // pass through this loop.
    for (auto& symbol : symbols) symbol.source_path = file.relative_path;
    if (args.cache_dir) {
        auto written = write_docgen_cache_entry(*args.cache_dir, key, file.language, version, relative_text, symbols);
        if (!written) return fail(std::move(written).error());
        // Counted after the write has succeeded. Without a cache directory neither hits nor misses
        // move, so both stay as they were.
        stats.misses += 1;
    }
    return symbols;
}

// One source file into a module, its symbols and its counters. The text
// moves into `source_texts` once nothing else reads it.
Status<std::string> document_file(const DocgenArgs& args, bool parser_assisted_flag, DocgenSourceFile& file,
                                  RunState& state) {
    // Counted before the adapter lookup, so files without an adapter still count as scanned. Three
    // such files with no symbols are enough for the low-yield warning.
    state.adapter_health[file.language].files_scanned += 1;
    const DocgenLanguageAdapter* adapter = adapter_for_language(file.language);
    // A missing adapter is a warning and the run goes on; the file gets no module, no symbols and
    // no entry in source_texts.
    if (adapter == nullptr) {
        state.project.diagnostics.push_back(
            warning("DOCGEN001", "no adapter found for language '" + file.language + "'", file.relative_path));
        return Unit{};
    }
    auto found = file_symbols(args, parser_assisted_flag, *adapter, file, state.cache_stats);
    if (!found) return fail(std::move(found).error());
    std::vector<DocSymbol>& symbols = found.value();
    AdapterHealth& health = state.adapter_health[file.language];
    health.symbols_extracted += symbols.size();
    DocModule module{module_name(file.relative_path), file.language, file.relative_path, {}};
    module.symbols.reserve(symbols.size());
    // Reads the ids and doc lines while the symbols are still here; the vector is moved into the
    // state just below.
    for (const auto& symbol : symbols) {
        if (!symbol.docs.lines.empty()) health.doc_blocks_attached += 1;
        module.symbols.push_back(symbol.id);
    }
    state.project.modules.push_back(std::move(module));
    state.file_symbols.push_back(std::move(symbols));
    state.source_texts[lossy_utf8_text(file.relative_path)] = std::move(file.text);
    return Unit{};
}

// The files' symbols and then the builtins in one list, each record moved
// once.
void gather_symbols(RunState& state, bool with_builtins) {
    std::vector<DocSymbol> builtins;
    // Builtins are produced first so their number is known for the reservation, yet they are
    // appended last.
    if (with_builtins) builtin_doc_symbols(builtins);
    size_t total = builtins.size();
    for (const auto& symbols : state.file_symbols) total += symbols.size();
    std::vector<DocSymbol>& all = state.project.symbols;
    // Reserving the full total avoids regrowth while appending: files with 3 and 2 symbols plus 10
    // builtins reserve 15 places.
    all.reserve(total);
    for (auto& symbols : state.file_symbols) std::move(symbols.begin(), symbols.end(), std::back_inserter(all));
    std::move(builtins.begin(), builtins.end(), std::back_inserter(all));
    state.file_symbols.clear();
}

// Orders by language, then path, line and qualified name. Paths are compared by components in both
// directions; if neither comes first, two differently spelled paths count as equal and the line
// decides.
bool symbol_order_less(const DocSymbol& a, const DocSymbol& b) {
    if (a.language != b.language) return a.language < b.language;
    if (a.source_path != b.source_path) {
        if (path_components_less(a.source_path, b.source_path)) return true;
        if (path_components_less(b.source_path, a.source_path)) return false;
    }
    if (a.line != b.line) return a.line < b.line;
    return a.qualified_name < b.qualified_name;
}

// Symbols arrive mostly in order already; when not, an index sort moves
// each record once instead of at every merge step.
void sort_symbols(std::vector<DocSymbol>& symbols) {
    if (std::is_sorted(symbols.begin(), symbols.end(), symbol_order_less)) return;
    std::vector<size_t> order(symbols.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts positions, not records, because the comparison has to read symbols in place. Stability
    // leaves equal symbols in arrival order, which the early return above also does.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return symbol_order_less(symbols[a], symbols[b]); });
    std::vector<DocSymbol> sorted;
    sorted.reserve(symbols.size());
    // Each index occurs once, so no record is read after its move. An order of 2, 0, 1 takes the
    // third symbol first, then the first and the second.
    for (size_t i : order) sorted.push_back(std::move(symbols[i]));
    symbols = std::move(sorted);
}

// A missing path sorts before a present one. Two missing paths give false both ways, which the
// caller treats as a tie.
bool optional_path_less(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && b;
    return path_components_less(*a, *b);
}

// Orders by severity, code, path, line and message. Within one code and path, a diagnostic without
// a line precedes those with one, so none, 4, 9 is in order.
bool diagnostic_order_less(const DocgenDiagnostic& a, const DocgenDiagnostic& b) {
    if (a.severity != b.severity) return a.severity < b.severity;
    if (a.code != b.code) return a.code < b.code;
    if (optional_path_less(a.path, b.path)) return true;
    if (optional_path_less(b.path, a.path)) return false;
    if (a.line != b.line) return !a.line || (b.line && *a.line < *b.line);
    return a.message < b.message;
}

// The last component of PATH as written, when it is a plain UTF-8 name.
std::optional<std::string> project_name(std::string_view path) {
    std::string_view last;
    bool first = true;
    bool leading_dot = false;
    size_t start = 0;
    // The bound includes path.size() so that the piece after a trailing slash is visited as an
    // empty one. For src/lib/ the pieces are src, lib and empty, and lib remains.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view piece = path.substr(start, end - start);
        // A dot counts only as the very first piece. So ./src gives src, src/. also gives src, and
        // a lone dot is remembered as leading_dot and yields no name.
        if (!piece.empty() && (piece != "." || first)) {
            last = piece;
            leading_dot = first && piece == ".";
        }
        // An empty piece with end == 0 is the leading slash of an absolute path. It ends the first
        // position, so in /./src the dot is skipped.
        if (!piece.empty() || end == 0) first = false;
        start = end + 1;
    }
    // Covers what has no usable name: an empty path, a bare slash, a path ending in two dots, and
    // a name that is not UTF-8.
    if (last.empty() || leading_dot || last == "." || last == ".." || !is_valid_utf8(last)) return std::nullopt;
    return std::string(last);
}

// Runs on the filtered symbol list, so placeholders are counted for the symbols that remain.
// Extracted totals were taken per file earlier, before filtering and without builtins. A language
// seen only through builtins gets a health entry here, but with zero files scanned it cannot warn.
void count_placeholders_and_yield(RunState& state) {
    for (const auto& symbol : state.project.symbols) {
        if (symbol.docs.lines.empty()) state.adapter_health[symbol.language].placeholders_emitted += 1;
    }
    for (const auto& [language, health] : state.adapter_health) {
        uint64_t f = health.files_scanned;
        uint64_t s = health.symbols_extracted;
        // Warns from 3 files on when nothing was extracted, and from 10 files on when there is
        // less than one symbol per five files. With 10 files, 1 symbol warns since 5 < 10, while 2
        // do not since 10 < 10 is false. With 9 files, 1 symbol is enough.
        if (f >= 3 && (s == 0 || (f >= 10 && 5 * s < f))) {
            state.project.diagnostics.push_back(warning(
                "DOCGEN_ADAPTER_LOW_YIELD", "adapter extraction yield is suspiciously low for language '" + language +
                                                "': files_scanned=" + std::to_string(f) +
                                                ", symbols_extracted=" + std::to_string(s)));
        }
    }
}

// Allowlist warnings, link checks and budget warnings.
LinkValidationReport check_links(const LinkValidationOptions& links, uint64_t max_file_size_bytes, RunState& state) {
    auto& diagnostics = state.project.diagnostics;
    // Both mismatches between the switch and the allowlist are reported as warnings only;
    // validation below still runs with the options unchanged.
    if (links.validate_external_links && links.external_link_allowlist.empty()) {
        diagnostics.push_back(warning("DOCGEN_LINK_EXTERNAL_ALLOWLIST_EMPTY",
                                      "external link validation is enabled, but no allowlisted hosts were provided; "
                                      "external links were skipped"));
    } else if (!links.validate_external_links && !links.external_link_allowlist.empty()) {
        diagnostics.push_back(warning("DOCGEN_LINK_EXTERNAL_ALLOWLIST_IGNORED",
                                      "external link allowlist was provided without --validate-external-links; "
                                      "external links were not validated"));
    }
    // Reads project.root and project.symbols, so both must be final before this call.
    LinkValidationReport report = validate_doc_links(state.project.root, state.project.symbols, links, max_file_size_bytes);
    // Each broken link becomes a diagnostic with a line but no path; the symbol named in the
    // message tells where it belongs.
    for (const auto& link : report.broken_links) {
        diagnostics.push_back(warning(std::string(broken_link_code(link.kind)),
                                      "broken " + std::string(broken_link_label(link.kind)) + " doc link '" +
                                          link.message + "' in symbol '" + link.symbol + "'",
                                      std::nullopt, link.line));
    }
    // Adds a warning only for a budget that actually caused skips, so zero counts leave no trace
    // in the diagnostics.
    auto budget = [&](uint64_t count, const char* code, const std::string& message) {
        if (count > 0) diagnostics.push_back(warning(code, message));
    };
    budget(report.skipped_by_max_link_checks, "DOCGEN_LINK_VALIDATION_BUDGET_MAX_LINK_CHECKS",
           "link validation skipped " + std::to_string(report.skipped_by_max_link_checks) +
               " links after reaching max_link_checks budget");
    budget(report.skipped_by_max_external_link_checks, "DOCGEN_LINK_VALIDATION_BUDGET_MAX_EXTERNAL_CHECKS",
           "link validation skipped " + std::to_string(report.skipped_by_max_external_link_checks) +
               " external links after reaching max_external_link_checks budget");
    budget(report.skipped_by_total_time, "DOCGEN_LINK_VALIDATION_BUDGET_TOTAL_TIME",
           "link validation skipped " + std::to_string(report.skipped_by_total_time) +
               " links after reaching max_total_validation_time_ms budget");
    return report;
}

std::string in_dir(const std::string& dir, std::string_view name) { return dir + "/" + std::string(name); }

// Takes the render result whole, so a failed render returns its error before write_output_file is
// called for that path.
Status<std::string> write_rendered(const std::string& path, Result<std::string, std::string> rendered) {
    if (!rendered) return fail(std::move(rendered).error());
    return write_output_file(path, rendered.value());
}

// Every output file in its order; the first failure ends the run.
Status<std::string> write_outputs(const DocgenArgs& args, const DocProject& project, const std::string& dir) {
    // The same flag that keeps builtins out of the symbol list also leaves out their page.
    if (!args.no_builtins) {
        if (auto w = write_output_file(in_dir(dir, kBuiltinsHtmlFile), render_builtins_html()); !w) return w;
    }
    if (auto w = write_project_docs(args.format, project, dir, args.source_links, args.source_link_template); !w) {
        return w;
    }
    // The writer and the string work as a pair: both go to append_doc_gaps_json, and finish then
    // gets the same string. A serialization error returns before finish is reached.
    StreamedOutput gaps_file(in_dir(dir, kGapsJsonFile));
    std::string gaps;
    gaps.reserve(kStreamedTextReserve);
    if (auto g = append_doc_gaps_json(gaps, project.gaps, 0, &gaps_file); !g) {
        return fail("failed to serialize docgen gaps: " + g.error());
    }
    if (auto w = gaps_file.finish(gaps); !w) return w;
    if (args.emit_ai_tasks) {
        if (auto w = write_output_file(in_dir(dir, kAiTasksFile), render_ai_tasks_markdown(project.gaps)); !w) {
            return w;
        }
    }
    // Written on every run that gets this far, unlike the task file above and the two index files
    // below, which depend on their switches.
    if (auto w = write_rendered(in_dir(dir, kCapabilitiesFile), render_adapter_capabilities()); !w) return w;
    if (args.search_index) {
        if (auto w = write_rendered(in_dir(dir, kSearchIndexFile), render_search_index(project.symbols)); !w) {
            return w;
        }
        if (auto w = write_rendered(in_dir(dir, kSymbolIndexFile), render_symbol_index(project.symbols)); !w) {
            return w;
        }
    }
    return Unit{};
}

// Reads the project through the result, so it must run after the project has been moved there.
// evaluate_gates relies on the counters set here.
void count_results(DocgenRunResult& r, const RunInput& input, const DiscoverySkipCounts& skips,
                   const LinkValidationReport& links) {
    const DocProject& p = r.project;
    DocgenSummary& s = r.summary;
    s.item_count = p.symbols.size();
    for (const auto& symbol : p.symbols) {
        if (symbol.kind == DocSymbolKind::Builtin) s.builtin_symbol_count += 1;
        // The map entry is created on first use, so kinds that do not occur are absent instead of
        // zero.
        s.symbol_kind_counts[std::string(as_str(symbol.kind))] += 1;
    }
    // Cannot wrap below zero, since builtins are counted over the same list as item_count.
    s.project_symbol_count = s.item_count - s.builtin_symbol_count;
    s.diagnostics_count = p.diagnostics.size();
    for (const auto& d : p.diagnostics) {
        if (d.severity == DocgenSeverity::Warning) s.warning_count += 1;
    }
    for (const auto& gap : p.gaps) {
        const auto& missing = gap.missing_sections;
        // A gap counts once if MissingDocs is among its sections, whatever else it lacks; gaps
        // that miss other sections alone are not counted.
        if (std::find(missing.begin(), missing.end(), DocGapKind::MissingDocs) != missing.end()) {
            s.undocumented_count += 1;
        }
    }
    s.broken_link_count = links.broken_links.size();
    s.discovery_limits = {{"max_file_size_bytes", input.limits.max_file_size_bytes},
                          {"max_depth", input.limits.max_depth},
                          {"max_files", input.limits.max_files}};
    s.discovery_skip_counts = {{"max_depth", skips.max_depth},
                               {"max_file_size", skips.max_file_size},
                               {"max_files", skips.max_files},
                               {"invalid_encoding", skips.invalid_encoding}};
    s.link_validation_skip_counts = {{"max_link_checks", links.skipped_by_max_link_checks},
                                     {"max_external_checks", links.skipped_by_max_external_link_checks},
                                     {"max_total_time", links.skipped_by_total_time}};
}

// A failed gate is recorded in the result and is not an error: the outputs are already written and
// run_docgen still returns success, so the caller has to look at gate_failed.
void evaluate_gates(const DocgenArgs& args, const LinkValidationReport& links, DocgenRunResult& r) {
    if (args.fail_on_undocumented && r.summary.undocumented_count > 0) {
        r.gate_failures.push_back(std::to_string(r.summary.undocumented_count) +
                                  " undocumented public symbols detected");
    }
    if (args.fail_on_broken_links && r.summary.broken_link_count > 0) {
        // Indexed by the numeric value of the link kind, and the message below pairs the labels
        // with positions 0 to 4. Reordering or adding kinds means changing that message too.
        uint64_t per_kind[kBrokenLinkKindCount] = {};
        for (const auto& link : links.broken_links) per_kind[static_cast<size_t>(link.kind)] += 1;
        r.gate_failures.push_back(std::to_string(r.summary.broken_link_count) +
                                  " broken links detected (local_file=" + std::to_string(per_kind[0]) +
                                  ", local_anchor=" + std::to_string(per_kind[1]) +
                                  ", external=" + std::to_string(per_kind[2]) +
                                  ", external_redirect_allowlist=" + std::to_string(per_kind[3]) +
                                  ", external_private_address=" + std::to_string(per_kind[4]) + ")");
    }
    // Broken links were also raised as warnings by check_links, so a single one can trip both this
    // gate and the one above when both switches are on.
    if (args.fail_on_warnings && r.summary.warning_count > 0) {
        r.gate_failures.push_back(std::to_string(r.summary.warning_count) + " warnings detected");
    }
    r.summary.gate_failures_count = r.gate_failures.size();
    r.summary.gate_failed = !r.gate_failures.empty();
}

}  // namespace

// The one place that decides the mode name: the parser-assisted one needs both the flag and the
// language zorv in any ASCII case.
std::string_view extraction_mode(std::string_view language, bool parser_assisted) {
    return parser_assisted && ascii_equals_ignore_case(language, "zorv") ? kParserAssistedMode : kRegexOnlyMode;
}

// Carries one project through the whole run: the loop fills the state, then the symbols are
// gathered, filtered and sorted, then gaps and links are derived from them, and only then is the
// output directory touched. Problems in the documented sources mostly become diagnostics, while a
// failed step returns an error at once.
Result<DocgenRunResult, std::string> run_docgen(const DocgenArgs& args, const LinkValidationOptions& links,
                                                bool parser_assisted) {
    auto limits = resolve_limits(args);
    if (!limits) return fail(std::move(limits).error());
    auto resolved = resolve_input(args, std::move(limits).value());
    if (!resolved) return fail(std::move(resolved).error());
    const RunInput& input = resolved.value();

    auto discovered = discover_sources(input.root, input.is_regular_file, input.joined_path, input.limits);
    if (!discovered) return fail(std::move(discovered).error());
    // Not const, because document_file moves each file's text out of the discovery result.
    DiscoveryResult& discovery = discovered.value();

    RunState state;
    for (auto& d : discovery.diagnostics) {
        // Rebuilt from code, message and path, so discovery diagnostics enter the project with
        // warning severity.
        state.project.diagnostics.push_back(warning(d.code, d.message, d.path));
    }
    for (auto& file : discovery.files) {
        if (auto documented = document_file(args, parser_assisted, file, state); !documented) {
            return fail(std::move(documented).error());
        }
    }
    gather_symbols(state, !args.no_builtins);
    DocProject& project = state.project;
    // include_private overrides public_only. Filtering comes after gathering, so builtins are held
    // to the same visibility test, and before gaps, links and outputs, so those see only what is
    // left.
    if (args.public_only && !args.include_private) {
        std::erase_if(project.symbols, [](const DocSymbol& s) { return s.visibility != DocVisibility::Public; });
    }
    sort_symbols(project.symbols);
    // The set merges the discovered languages with those of the remaining symbols, without
    // duplicates and in sorted order; this is how a language known only from builtins gets in.
    std::set<std::string> languages(discovery.languages.begin(), discovery.languages.end());
    for (const auto& symbol : project.symbols) languages.insert(symbol.language);
    project.languages.assign(languages.begin(), languages.end());
    // Taken from the argument as typed, not from the resolved root, so running on a lone dot gives
    // a project without a name.
    project.name = project_name(args.path);
    project.root = input.root;
    project.gaps.clear();

    build_doc_gaps(project, state.source_texts);
    count_placeholders_and_yield(state);
    LinkValidationReport link_report = check_links(links, input.limits.max_file_size_bytes, state);
    // Sorted once the yield and link checks have added their warnings. From here on the
    // diagnostics are only read, so the written files and the summary see the same order.
    std::stable_sort(project.diagnostics.begin(), project.diagnostics.end(), diagnostic_order_less);

    auto out_dir = resolve_docgen_output_dir(args.out_dir);
    if (!out_dir) return fail(std::move(out_dir).error());
    const std::string& dir = out_dir.value();
    // The check against the project root applies only to the default directory; one named by the
    // user goes straight to creation.
    if (!args.out_dir_named) {
        if (auto inside = check_default_output_dir(dir, input.root); !inside) return fail(std::move(inside).error());
    }
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    // The error code is tested instead of the return value, because create_directories also
    // returns false when the directory already exists.
    if (error) {
        return fail("failed to create output directory '" + display_path(dir) + "': " + os_error_text(error.value()));
    }
    remove_stale_output_temporaries(dir);
    if (auto written = write_outputs(args, project, dir); !written) return fail(std::move(written).error());

    DocgenRunResult result;
    result.output_dir = dir;
    result.module_doc_path = in_dir(dir, kIndexHtmlFile);
    result.project_json_path = in_dir(dir, kDocgenJsonFile);
    result.gaps_json_path = in_dir(dir, kGapsJsonFile);
    result.capabilities_json_path = in_dir(dir, kCapabilitiesFile);
    // The optional paths are set under the same switches as in write_outputs, so an unset path
    // means the file was not written in this run.
    if (!args.no_builtins) result.builtin_doc_path = in_dir(dir, kBuiltinsHtmlFile);
    if (args.emit_ai_tasks) result.ai_tasks_path = in_dir(dir, kAiTasksFile);
    result.summary.languages = project.languages;
    result.summary.adapter_health = std::move(state.adapter_health);
    result.summary.cache_stats = state.cache_stats;
    result.summary.schema_version = std::string(kDocgenSummarySchema);
    // The languages are copied above because this empties the local project. Everything after this
    // line must read result.project instead.
    result.project = std::move(project);
    count_results(result, input, discovery.skip_counts, link_report);
    evaluate_gates(args, link_report, result);
    return result;
}

}  // namespace zorv
