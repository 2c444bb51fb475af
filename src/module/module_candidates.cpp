// Candidate files of a module name.
#include "module/module_candidates.hpp"

#include "files/confined_path.hpp"

namespace zorv {

// Turns an import name into the relative file paths to try, or into a message saying why the name
// is refused. The flat spelling comes first, so "util.text" gives "util.text.zorv" and then
// "util/text.zorv"; a name without a dot stops after the first.
std::string unsafe_module_import(std::string_view name, std::string_view reason) {
    return "Unsafe module import '" + std::string(name) + "': " + std::string(reason);
}

Result<std::vector<std::string>, std::string> module_candidate_files(std::string_view name) {
    std::vector<std::string> candidates;
    auto flat = normalize_safe_relative_path(std::string(name) + ".zorv", "module import");
    if (!flat) return fail(unsafe_module_import(name, flat.error()));
    candidates.push_back(std::move(*flat));
    if (name.find('.') == std::string_view::npos) return candidates;
    std::string nested;
    size_t start = 0;
    for (;;) {
        size_t dot = name.find('.', start);
        std::string_view piece = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // A trailing dot ends up here too: for "a." the second round starts at 2, the length of
        // the name, and the piece is empty.
        if (piece.empty()) return fail(unsafe_module_import(name, "dotted module path contains an empty segment"));
        if (!nested.empty()) nested.push_back('/');
        nested.append(piece);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    auto normalized = normalize_safe_relative_path(nested + ".zorv", "module import");
    if (!normalized) return fail(unsafe_module_import(name, normalized.error()));
    if (*normalized != candidates.front()) candidates.push_back(std::move(*normalized));
    return candidates;
}

}  // namespace zorv
