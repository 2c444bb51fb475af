#pragma once
// The comment blocks an adapter's attach_docs finds in a text, one string
// each ("start-end>following|line|line"), so a case states bounds, the
// documented line and the cleaned text together.
#include <string>
#include <string_view>
#include <vector>

#include "docgen/adapter.hpp"

namespace zorv {

inline std::vector<std::string> doc_block_texts(std::string_view language, std::string_view source) {
    std::vector<std::string> out;
    const DocgenLanguageAdapter* adapter = adapter_for_language(language);
    if (adapter == nullptr) return {"no adapter"};
    auto blocks = adapter->attach_docs(source, "/p/file");
    if (!blocks) return {"error: " + blocks.error()};
    for (const DocCommentBlock& block : *blocks) {
        std::string text = std::to_string(block.start_line) + "-" + std::to_string(block.end_line) + ">" +
                           (block.following_line ? std::to_string(*block.following_line) : "none");
        for (const std::string& line : block.lines) text += "|" + line;
        out.push_back(std::move(text));
    }
    return out;
}

struct DocBlockCase {
    const char* source;
    std::vector<std::string> expected;
};

}  // namespace zorv
