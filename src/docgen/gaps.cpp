// Documentation tasks: one per non-private symbol with gaps, carrying the
// source around its definition, where its name is called and a prompt.
#include "docgen/gaps.hpp"

#include <algorithm>

#include "builtins/numbers.hpp"
#include "docgen/discovery.hpp"
#include "docgen/name_calls.hpp"
#include "support/source_lines.hpp"

namespace zorv {

namespace {

constexpr size_t kMaxCallSites = 6;

using CallSiteIndex = std::map<std::string, std::vector<std::string>, std::less<>>;

// The distinct short names of every symbol, in byte order.
std::vector<std::string> call_site_names(const std::vector<DocSymbol>& symbols) {
    std::vector<std::string> names;
    names.reserve(symbols.size());
    for (const DocSymbol& symbol : symbols) {
        if (!symbol.name.empty()) names.push_back(symbol.name);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Every name's first six calls, in (path, line) order over all sources.
CallSiteIndex build_call_site_index(const std::vector<DocSymbol>& symbols,
                                    const DocSourceTexts& source_texts) {
    CallSiteIndex index;
    std::vector<std::string> names = call_site_names(symbols);
    if (names.empty()) return index;
    NameCallMatcher matcher(names);
    std::vector<std::vector<std::string>> sites(names.size());
    std::vector<int> hits;
    for (const auto& [path, text] : source_texts) {
        std::vector<SourceLine> lines = split_source_lines(text);
        for (size_t i = 0; i < lines.size(); ++i) {
            // Every call holds a "(": most lines are skipped without a search.
            if (lines[i].text.find('(') == std::string_view::npos) continue;
            matcher.calls_on_line(lines[i].text, hits);
            for (int hit : hits) {
                std::vector<std::string>& listed = sites[static_cast<size_t>(hit)];
                if (listed.size() >= kMaxCallSites) continue;
                listed.push_back(path + ":" + std::to_string(i + 1) + ": " +
                                 std::string(trim_unicode_space(lines[i].text)));
            }
        }
    }
    for (size_t k = 0; k < names.size(); ++k) {
        if (!sites[k].empty()) index.emplace(std::move(names[k]), std::move(sites[k]));
    }
    return index;
}

// The lines of the file whose symbols are being visited: symbols of one
// file stand together, so each file is split about once.
struct FileLines {
    const std::string* path = nullptr;
    std::vector<SourceLine> lines;
};

// The definition line with up to two lines before and after it, numbered.
std::vector<std::string> bounded_context(const DocSymbol& symbol, const DocSourceTexts& source_texts,
                                         FileLines& file) {
    std::vector<std::string> context;
    auto found = source_texts.find(symbol.source_path);
    if (found == source_texts.end() || symbol.line == 0) return context;
    if (file.path != &found->first) {
        file.path = &found->first;
        file.lines = split_source_lines(found->second);
    }
    const std::vector<SourceLine>& lines = file.lines;
    uint64_t first = symbol.line > 3 ? symbol.line - 2 : 1;
    uint64_t last = std::min<uint64_t>(symbol.line + 2, lines.size());
    for (uint64_t n = first; n <= last; ++n) {
        context.push_back(std::to_string(n) + ": " + std::string(lines[n - 1].text));
    }
    return context;
}

// The word a prompt uses for a missing section.
std::string_view section_word(DocGapKind kind) {
    switch (kind) {
        case DocGapKind::MissingSummary: return "summary";
        case DocGapKind::MissingExamples: return "examples";
        case DocGapKind::MissingDocs: return "docs";
    }
    return "docs";
}

// The instruction handed to an assistant, naming the sections in gap order.
std::string suggested_prompt(const DocSymbol& symbol) {
    std::string sections;
    for (DocGapKind gap : symbol.gaps) {
        if (!sections.empty()) sections += ", ";
        sections += section_word(gap);
    }
    return "Document this " + std::string(label(symbol.kind)) + " '" + symbol.qualified_name +
           "' with missing sections: " + sections +
           ". Use only the provided source context. Do not invent behavior. Mark uncertainty. Keep docs concise. "
           "Prefer examples only when the source supports them.";
}

// A task owns copies of everything it shows; nothing refers back to the symbol.
DocgenAiTask build_task(const DocSymbol& symbol, const DocSourceTexts& source_texts,
                        const CallSiteIndex& call_sites, FileLines& file) {
    DocgenAiTask task;
    task.id = "gap:" + symbol.language + ":" + symbol.qualified_name + ":" + std::to_string(symbol.line);
    task.language = symbol.language;
    task.symbol_id = symbol.id;
    task.symbol_name = symbol.qualified_name;
    task.symbol_kind = symbol.kind;
    task.signature = symbol.signature;
    task.source_path = symbol.source_path;
    task.line = symbol.line;
    task.missing_sections = symbol.gaps;
    task.existing_docs = symbol.docs.lines;
    task.bounded_source_context = bounded_context(symbol, source_texts, file);
    if (auto sites = call_sites.find(symbol.name); sites != call_sites.end()) task.known_call_sites = sites->second;
    task.suggested_ai_prompt = suggested_prompt(symbol);
    return task;
}

}  // namespace

void build_doc_gaps(DocProject& project, const DocSourceTexts& source_texts) {
    CallSiteIndex call_sites = build_call_site_index(project.symbols, source_texts);
    std::vector<DocgenAiTask> tasks;
    FileLines file;
    for (const DocSymbol& symbol : project.symbols) {
        if (symbol.visibility == DocVisibility::Private || symbol.gaps.empty()) continue;
        tasks.push_back(build_task(symbol, source_texts, call_sites, file));
    }
    std::stable_sort(tasks.begin(), tasks.end(), [](const DocgenAiTask& a, const DocgenAiTask& b) {
        if (a.language != b.language) return a.language < b.language;
        if (path_components_less(a.source_path, b.source_path)) return true;
        if (path_components_less(b.source_path, a.source_path)) return false;
        if (a.line != b.line) return a.line < b.line;
        return a.symbol_name < b.symbol_name;
    });
    project.gaps = std::move(tasks);
}

}  // namespace zorv
