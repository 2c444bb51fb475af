#pragma once
// The Zorv adapter: declarations found line by line by five patterns and
// the "///", "//!" and "/**" comments above them.
#include <array>
#include <optional>

#include "docgen/adapter.hpp"

namespace zorv {

class ZorvAdapter final : public DocgenLanguageAdapter {
public:
    std::string_view name() const override { return "zorv"; }
    std::span<const std::string_view> extensions() const override { return kExtensions; }
    AdapterCapabilities capabilities() const override { return {true, true, true, true}; }
    Result<std::vector<DocSymbol>, std::string> extract(std::string_view source,
                                                        std::string_view path) const override;
    Result<std::vector<DocCommentBlock>, std::string> attach_docs(std::string_view source,
                                                                  std::string_view path) const override;

private:
    static constexpr std::array<std::string_view, 1> kExtensions = {"zorv"};
};

// The regex extraction on its own; it cannot fail.
std::vector<DocSymbol> extract_zorv_symbols(std::string_view source, std::string_view path);

// The doc comment blocks of a text in the order of their first lines.
std::vector<DocCommentBlock> zorv_doc_blocks(std::string_view source);

// 1-based number of the first line at 0-based index `k` or later that is
// not blank and starts neither with "@" nor with "#[".
std::optional<uint64_t> find_following_line(std::string_view source, size_t k);

// A Zorv symbol with its id built from the path, line, qualified name and
// kind, and its docs, examples and gaps still empty.
DocSymbol make_zorv_symbol(std::string_view path, uint64_t line, DocSymbolKind kind, std::string name,
                           std::string qualified_name, std::string signature, DocVisibility visibility,
                           std::optional<std::string> parent);

}  // namespace zorv
