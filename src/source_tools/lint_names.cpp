// Identifier counts over tokens and the expressions embedded in strings.
#include "source_tools/lint_names.hpp"

#include <optional>

#include "parser/lexer.hpp"

namespace zorv {

namespace {

// As deep as the parser lets expressions nest: a program nested deeper does
// not parse, so no fix can break a name used down there.
constexpr size_t kMaxEmbeddedDepth = 256;

struct Embedded {
    std::string text;
    size_t depth;
};

// Counts the identifiers of `tokens` and queues their embedded expressions.
void count_tokens(const std::vector<Token>& tokens, size_t depth, NameCounts& counts, std::vector<Embedded>& pending) {
    for (const Token& token : tokens) {
        if (token.is_identifier()) ++counts[std::string(token.text.view())];
        if (token.kind != TokenKind::InterpolatedString || depth >= kMaxEmbeddedDepth) continue;
        for (const StringPart& part : token.parts) {
            if (part.kind == StringPart::Kind::Expression) pending.push_back({part.text, depth + 1});
        }
    }
}

}  // namespace

NameCounts count_identifier_uses(const std::vector<Token>& tokens) {
    NameCounts counts;
    // A work list rather than recursion: nesting never grows the stack.
    std::vector<Embedded> pending;
    count_tokens(tokens, 0, counts, pending);
    while (!pending.empty()) {
        Embedded next = std::move(pending.back());
        pending.pop_back();
        count_tokens(tokenize(next.text, std::nullopt).tokens, next.depth, counts, pending);
    }
    return counts;
}

}  // namespace zorv
