// The TypeScript adapter: registered and counted; it finds no symbols and no
// comments yet.
#include <array>

#include "docgen/adapters/constructors.hpp"

namespace zorv {

namespace {

constexpr std::array<std::string_view, 2> kExtensions = {"ts", "tsx"};

class TypeScriptAdapter final : public DocgenLanguageAdapter {
public:
    std::string_view name() const override { return "typescript"; }
    std::span<const std::string_view> extensions() const override { return kExtensions; }
    AdapterCapabilities capabilities() const override { return {true, true, true, true}; }

    Result<std::vector<DocSymbol>, std::string> extract(std::string_view, std::string_view) const override {
        return std::vector<DocSymbol>{};
    }

    Result<std::vector<DocCommentBlock>, std::string> attach_docs(std::string_view, std::string_view) const override {
        return std::vector<DocCommentBlock>{};
    }
};

}  // namespace

// Stateless, so one instance serves every file.
const DocgenLanguageAdapter& typescript_adapter() {
    static const TypeScriptAdapter adapter;
    return adapter;
}

}  // namespace zorv
