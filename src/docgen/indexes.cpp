// The two machine-readable indexes of the final symbol list: one search
// entry per symbol, and the distinct qualified names of each language.
#include "docgen/indexes.hpp"

#include <algorithm>
#include <map>

#include "main/pretty_json_writer.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

// Entries in list order, duplicates kept; paths become text first.
Result<std::string, std::string> render_search_index(const std::vector<DocSymbol>& symbols) {
    std::string out;
    PrettyJsonWriter w(out);
    w.begin_array();
    for (const DocSymbol& symbol : symbols) {
        w.element();
        w.begin_object();
        w.member("language", symbol.language);
        w.member("name", symbol.qualified_name);
        w.member("kind", doc_symbol_kind_name(symbol.kind));
        w.member("path", lossy_utf8_text(symbol.source_path));
        w.member("line", symbol.line);
        w.optional_member("summary", symbol.docs.summary ? &*symbol.docs.summary : nullptr);
        w.end_object();
    }
    w.end_array();
    return out;
}

// Languages and names in byte order, each name once per language.
Result<std::string, std::string> render_symbol_index(const std::vector<DocSymbol>& symbols) {
    std::map<std::string, std::vector<std::string>> by_language;
    for (const DocSymbol& symbol : symbols) by_language[symbol.language].push_back(symbol.qualified_name);
    std::string out;
    PrettyJsonWriter w(out);
    w.begin_object();
    for (auto& [language, names] : by_language) {
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        w.string_array_member(language, names);
    }
    w.end_object();
    return out;
}

}  // namespace zorv
