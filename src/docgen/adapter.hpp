#pragma once
// The interface every language adapter implements, the comment blocks it
// finds, and the registry through which the run finds adapters by language
// name or file extension. Adapters hold no data: each is one static
// instance, read from any thread.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "docgen/records.hpp"
#include "support/result.hpp"

namespace zorv {

struct AdapterCapabilities {
    bool supports_functions = false;
    bool supports_types = false;
    bool supports_methods = false;
    bool supports_inline_docs = false;
};

struct DocCommentBlock {
    std::vector<std::string> lines;  // comment markers removed
    uint64_t start_line = 0;
    uint64_t end_line = 0;
    std::optional<uint64_t> following_line;
};

class DocgenLanguageAdapter {
public:
    virtual ~DocgenLanguageAdapter() = default;

    virtual std::string_view name() const = 0;
    virtual std::span<const std::string_view> extensions() const = 0;
    virtual AdapterCapabilities capabilities() const = 0;
    // Symbols of one file in source order, docs still empty.
    virtual Result<std::vector<DocSymbol>, std::string> extract(std::string_view source,
                                                                std::string_view path) const = 0;
    // The file's doc comment blocks in source order.
    virtual Result<std::vector<DocCommentBlock>, std::string> attach_docs(std::string_view source,
                                                                          std::string_view path) const = 0;
    // The shared step: attaches blocks, parses examples, sets gaps.
    std::vector<DocSymbol> placeholder_doc(std::vector<DocSymbol> symbols, std::vector<DocCommentBlock> blocks) const;
};

// The shared attaching step itself.
std::vector<DocSymbol> attach_doc_blocks(std::vector<DocSymbol> symbols, std::vector<DocCommentBlock> blocks);
// Fenced examples of a block's lines.
std::vector<DocExample> parse_doc_examples(const std::vector<std::string>& lines);

inline constexpr std::string_view kPlaceholderDocLine = "Documentation needed.";
inline constexpr std::string_view kPlaceholderDocDetail =
    "This symbol was discovered from the source code, but no human-authored documentation was found.";

using AdapterConstructor = const DocgenLanguageAdapter& (*)();

struct AdapterRegistration {
    std::string name;
    std::vector<std::string> extensions;
    AdapterConstructor constructor = nullptr;
    AdapterCapabilities capabilities;
};

// The nine adapters in registry order.
const std::vector<AdapterRegistration>& adapter_registry();
// Lower-cased name or extension to constructor.
const std::map<std::string, AdapterConstructor, std::less<>>& adapters_by_name();
const std::map<std::string, AdapterConstructor, std::less<>>& adapters_by_extension();

// Nothing for a name outside the table; ASCII case does not matter.
const DocgenLanguageAdapter* adapter_for_language(std::string_view name);
// Nothing for an extension no adapter reads; ASCII case does not matter.
const DocgenLanguageAdapter* adapter_for_extension(std::string_view extension);

}  // namespace zorv
