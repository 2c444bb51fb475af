// The Zorv adapter (bodies still to come).
#include "docgen/adapters/zorv.hpp"

#include "docgen/adapters/constructors.hpp"

namespace zorv {

std::vector<DocSymbol> extract_zorv_symbols(std::string_view, std::string_view) { return {}; }

Result<std::vector<DocSymbol>, std::string> ZorvAdapter::extract(std::string_view source,
                                                                 std::string_view path) const {
    return extract_zorv_symbols(source, path);
}

Result<std::vector<DocCommentBlock>, std::string> ZorvAdapter::attach_docs(std::string_view, std::string_view) const {
    return std::vector<DocCommentBlock>{};
}

std::optional<uint64_t> find_following_line(std::string_view, size_t) { return std::nullopt; }

// Stateless, so one instance serves every file.
const DocgenLanguageAdapter& zorv_adapter() {
    static const ZorvAdapter adapter;
    return adapter;
}

}  // namespace zorv
