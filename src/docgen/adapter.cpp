// The attaching step every adapter shares: the nearest block that ends
// above a symbol (and documents its line, when the block says which)
// becomes its docs; fenced blocks become its examples.
#include "docgen/adapter.hpp"

#include <algorithm>

#include "builtins/numbers.hpp"

namespace zorv {

namespace {

// A fence is three backquotes and at least one more byte after trimming.
bool is_fence_line(std::string_view trimmed) { return trimmed.size() > 2 && trimmed.starts_with("```"); }

// Replaces docs and gaps outright but leaves `examples` as it came in. All three gap kinds are set
// together, since a symbol with no block has nothing to summarise or parse.
void give_placeholder(DocSymbol& symbol) {
    symbol.docs.lines = {std::string(kPlaceholderDocLine), std::string(kPlaceholderDocDetail)};
    symbol.docs.summary = std::string(kPlaceholderDocLine);
    symbol.docs.placeholder = true;
    symbol.gaps = {DocGapKind::MissingDocs, DocGapKind::MissingSummary, DocGapKind::MissingExamples};
}

// A block of only blank lines still counts as documentation: `placeholder` is false and the gaps
// are MissingSummary and MissingExamples, without MissingDocs.
void give_block(DocSymbol& symbol, const DocCommentBlock& block) {
    symbol.docs.lines = block.lines;
    symbol.docs.summary.reset();
    for (const auto& line : block.lines) {
        std::string_view trimmed = trim_unicode_space(line);
        if (!trimmed.empty()) {
            symbol.docs.summary = std::string(trimmed);
            break;
        }
    }
    symbol.docs.placeholder = false;
    symbol.examples = parse_doc_examples(block.lines);
    symbol.gaps.clear();
    if (!symbol.docs.summary) symbol.gaps.push_back(DocGapKind::MissingSummary);
    if (symbol.examples.empty()) symbol.gaps.push_back(DocGapKind::MissingExamples);
}

// The candidate with the greatest end line, the later one on a tie; the
// blocks are sorted by end line.
const DocCommentBlock* block_for_line(const std::vector<DocCommentBlock>& blocks, uint64_t line) {
    auto past = std::lower_bound(blocks.begin(), blocks.end(), line,
                                 [](const DocCommentBlock& b, uint64_t l) { return b.end_line < l; });
    while (past != blocks.begin()) {
        --past;
        if (!past->following_line || *past->following_line == line) return &*past;
    }
    return nullptr;
}

}  // namespace

std::vector<DocExample> parse_doc_examples(const std::vector<std::string>& lines) {
    std::vector<DocExample> examples;
    bool in_fence = false;
    std::optional<std::string> language;
    std::vector<std::string_view> collected;
    // The reset is needed after the move because a moved-from optional still holds a value, which
    // would mark the next fence as having a language. A fence with no lines between its markers
    // yields no example.
    auto close_fence = [&] {
        if (!collected.empty()) {
            std::string code;
            for (size_t i = 0; i < collected.size(); ++i) {
                if (i > 0) code.push_back('\n');
                code.append(collected[i]);
            }
            examples.push_back(DocExample{std::move(language), std::move(code)});
        }
        language.reset();
        collected.clear();
        in_fence = false;
    };
    for (const auto& line : lines) {
        std::string_view trimmed = trim_unicode_space(line);
        bool fence = is_fence_line(trimmed);
        if (!in_fence) {
            if (!fence) continue;
            in_fence = true;
            std::string_view info = trim_unicode_space(trimmed.substr(3));
            if (!info.empty()) language = std::string(info);
        } else if (fence) {
            close_fence();
        } else {
            // Kept untrimmed, so the example's indentation survives.
            collected.push_back(line);
        }
    }
    // A fence still open at the end of the block yields its example too.
    if (in_fence) close_fence();
    return examples;
}

std::vector<DocSymbol> attach_doc_blocks(std::vector<DocSymbol> symbols, std::vector<DocCommentBlock> blocks) {
    // The backward search relies on this order, and stability makes the later of two blocks with
    // equal end lines win. Blocks are not used up, so several symbols may share one.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const DocCommentBlock& a, const DocCommentBlock& b) { return a.end_line < b.end_line; });
    for (auto& symbol : symbols) {
        const DocCommentBlock* block = block_for_line(blocks, symbol.line);
        if (block == nullptr) give_placeholder(symbol);
        else give_block(symbol, *block);
    }
    return symbols;
}

std::vector<DocSymbol> DocgenLanguageAdapter::placeholder_doc(std::vector<DocSymbol> symbols,
                                                              std::vector<DocCommentBlock> blocks) const {
    return attach_doc_blocks(std::move(symbols), std::move(blocks));
}

}  // namespace zorv
