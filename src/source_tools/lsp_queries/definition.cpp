// Definitions and references from the token list alone. Every brace pair
// opens a block; a name is visible where its declaring block encloses the
// use. Scopes are kept as a tree of blocks, so memory stays linear.
#include "source_tools/lsp_queries/definition.hpp"

#include <algorithm>
#include <unordered_map>

#include "parser/lexer.hpp"

namespace zorv {

namespace {

uint64_t char_count(std::string_view text) { return text_char_count(text); }

// A token's column is the one just past its last character, so the start is found by subtracting
// the length: a name of 3 characters with column 8 starts at 5. The length must be below the
// column, or the unsigned result wraps.
uint64_t start_column(const Token& token) { return token.column - char_count(token.text); }

// The block tree and, per token, the innermost block before and after it.
struct BlockScopes {
    // Block 0 is the whole text; it is its own parent and has depth 0. A block's id is its index
    // in both parent and depth, so the two must grow together.
    std::vector<uint32_t> parent{0};
    std::vector<uint32_t> depth{0};
    std::vector<uint32_t> before;
    std::vector<uint32_t> after;

    explicit BlockScopes(const std::vector<Token>& tokens) {
        std::vector<uint32_t> open{0};
        before.reserve(tokens.size());
        after.reserve(tokens.size());
        for (const Token& token : tokens) {
            // Recording the block on both sides of the token matters only at braces: a `{` has the
            // outer block before it and the new one after it, a `}` the reverse. For `{ x }`
            // before is 0, 1, 1 and after is 1, 1, 0.
            before.push_back(open.back());
            if (token.is_punct('{')) {
                uint32_t id = static_cast<uint32_t>(parent.size());
                parent.push_back(open.back());
                depth.push_back(depth[open.back()] + 1);
                open.push_back(id);
            } else if (token.is_punct('}') && open.size() > 1) {
                open.pop_back();
            }
            after.push_back(open.back());
        }
    }

    // Whether the path of `outer` is a prefix of the path of `inner`.
    bool encloses(uint32_t outer, uint32_t inner) const {
        while (depth[inner] > depth[outer]) inner = parent[inner];
        // The climb has brought inner up to outer's depth, where only the same id means enclosure.
        // If inner started out shallower, the loop did not run and the ids differ, so the answer
        // is false. A block encloses itself.
        return inner == outer;
    }
};

// The block is where the name is visible, which for a parameter is the function's body and not the
// block its token stands in.
struct Declaration {
    uint32_t block = 0;
    size_t index = 0;  // of the name token
};

using DeclarationTable = std::unordered_map<std::string_view, std::vector<Declaration>>;

// Accepts an index past the end, so callers can look ahead from the last token without a check of
// their own.
bool is_identifier_at(const std::vector<Token>& tokens, size_t index) {
    return index < tokens.size() && tokens[index].is_identifier();
}

// The parameters of the function whose `func` is at f, scanned from f+2
// up to the body's brace (or, with `stop_at_close`, the list's closing
// parenthesis). Returns the brace's index, else tokens.size().
template <typename Visit>
size_t scan_function(const std::vector<Token>& tokens, size_t f, bool stop_at_close, Visit&& visit_parameter) {
    // A name counts as a parameter only at depth 1 and as the first identifier after the opening
    // parenthesis or a comma. In `func f(a: T, b: U) {` with `func` at 0, tokens 3 and 7 are
    // visited, T and U are passed over, and 11 is returned for the brace.
    int64_t depth = 0;
    bool may_follow = false;
    size_t i = f + 2;
    for (; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (token.is_punct('{')) return i;
        if (token.is_punct('(')) {
            if (depth == 0) may_follow = true;
            ++depth;
        } else if (token.is_punct(')')) {
            bool closes_list = depth == 1;
            if (closes_list) may_follow = false;
            if (depth > 0) --depth;
            if (stop_at_close && closes_list) return tokens.size();
        } else if (token.is_punct(',')) {
            if (depth == 1) may_follow = true;
        } else if (token.is_identifier() && depth == 1 && may_follow) {
            visit_parameter(i);
            may_follow = false;
        }
    }
    return tokens.size();
}

// The walk over declaring keywords shared by the scope table and the
// definition list: `declare(index, kind)` for each declared name token,
// and `parameters(indices, brace)` for a function's parameters.
template <typename Declare, typename Parameters>
void walk_declarations(const std::vector<Token>& tokens, bool stop_at_close, Declare&& declare,
                       Parameters&& parameters) {
    // The walk goes on through parameter lists and bodies after handling a `func`, which is how
    // nested declarations are found.
    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token& token = tokens[k];
        if (token.kind != TokenKind::Keyword) continue;
        size_t func_at = tokens.size();
        if (token.is_keyword("let")) {
            // For `let mut x` the name is two tokens on. The loop then reaches `mut` and declares
            // x again with the same index, which leaves the result of resolve_declaration
            // unchanged.
            size_t name = k + 1 < tokens.size() && tokens[k + 1].is_keyword("mut") ? k + 2 : k + 1;
            if (is_identifier_at(tokens, name)) declare(name, DefinitionKind::Variable);
        } else if (token.is_keyword("mut") || token.is_keyword("for") || token.is_keyword("const") ||
                   token.is_keyword("except")) {
            if (is_identifier_at(tokens, k + 1)) declare(k + 1, DefinitionKind::Variable);
        } else if (token.is_keyword("func")) {
            func_at = k;
        } else if (token.is_keyword("async") && k + 1 < tokens.size() && tokens[k + 1].is_keyword("func")) {
            func_at = k + 1;
            // Steps onto the `func` after `async`, so the loop does not meet it again and declare
            // the function twice.
            k = k + 1;
        }
        // tokens.size() serves as the mark that this keyword starts no function.
        if (func_at == tokens.size()) continue;
        if (is_identifier_at(tokens, func_at + 1)) declare(func_at + 1, DefinitionKind::Function);
        std::vector<size_t> found;
        size_t brace = scan_function(tokens, func_at, stop_at_close, [&](size_t i) { found.push_back(i); });
        parameters(found, brace);
    }
}

// Builds the name lookup used by resolve_declaration. The keys are views of the token texts, so
// the tokens must outlive the table.
DeclarationTable build_declarations(const std::vector<Token>& tokens, const BlockScopes& scopes) {
    DeclarationTable table;
    walk_declarations(
        tokens, false,
        [&](size_t index, DefinitionKind) {
            // The name belongs to the block around its token. A `for` variable therefore lives in
            // the block that holds the loop, and a function's name in the block that holds the
            // function.
            table[tokens[index].text.view()].push_back({scopes.before[index], index});
        },
        [&](const std::vector<size_t>& found, size_t brace) {
            // Parameters are bound to the block opened by the body's brace, so without a brace
            // there is no block to bind them to and they are left out.
            if (brace >= tokens.size()) return;
            for (size_t index : found) table[tokens[index].text.view()].push_back({scopes.after[brace], index});
        });
    return table;
}

// The declaration an identifier token refers to, or none.
const Declaration* resolve_declaration(const std::vector<Token>& tokens, const BlockScopes& scopes,
                                       const DeclarationTable& table, size_t i) {
    // Among the declarations of this name whose block encloses the use, the deepest one that does
    // not come after it wins. In `let x = 1 { let x = 2 x }` the last x takes the inner
    // declaration, at depth 1 over 0. The returned pointer refers into the table, which must stay
    // unchanged while it is used.
    auto found = table.find(tokens[i].text.view());
    if (found == table.end()) return nullptr;
    const Declaration* nearest = nullptr;
    const Declaration* earliest = nullptr;
    for (const Declaration& declaration : found->second) {
        // A declaring token refers to itself. This comes before the scope test because a
        // parameter's token stands outside the body block it is bound to.
        if (declaration.index == i) return &declaration;
        if (!scopes.encloses(declaration.block, scopes.before[i])) continue;
        if (!earliest || declaration.index < earliest->index) earliest = &declaration;
        if (declaration.index > i) continue;
        // Two enclosing blocks of equal depth are the same block, so a tie is a redeclaration and
        // the later one counts.
        if (!nearest || scopes.depth[declaration.block] > scopes.depth[nearest->block] ||
            (scopes.depth[declaration.block] == scopes.depth[nearest->block] && declaration.index > nearest->index)) {
            nearest = &declaration;
        }
    }
    // The fallback covers a use ahead of its declaration, such as a call to a function defined
    // further down.
    return nearest ? nearest : earliest;
}

struct DefinitionEntry {
    std::string_view name;
    uint64_t line = 0;
    uint64_t column = 0;
    DefinitionKind kind = DefinitionKind::Variable;
};

// Lists the declarations with their kinds, which the scope table does not keep. Scopes play no
// part, so the parameter scan may stop at the closing parenthesis and the brace index is ignored.
std::vector<DefinitionEntry> build_definition_list(const std::vector<Token>& tokens) {
    std::vector<DefinitionEntry> entries;
    auto add = [&](size_t index, DefinitionKind kind) {
        entries.push_back({tokens[index].text.view(), tokens[index].line, start_column(tokens[index]), kind});
    };
    walk_declarations(tokens, true, add, [&](const std::vector<size_t>& found, size_t) {
        for (size_t index : found) add(index, DefinitionKind::Parameter);
    });
    return entries;
}

}  // namespace

uint64_t text_char_count(std::string_view text) {
    uint64_t count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a character of two
    // bytes such as C3 A9 adds 1.
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

std::optional<size_t> identifier_at_cursor(const std::vector<Token>& tokens, uint64_t line, uint64_t column) {
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (!token.is_identifier() || token.line != line) continue;
        uint64_t length = char_count(token.text);
        // Keeps the subtraction below from wrapping and makes every start at least 1, so a cursor
        // at column 0 matches no token.
        if (length >= token.column) continue;
        uint64_t start = token.column - length;
        // The end is exclusive: a name over columns 5 to 7 has token.column 8 and is not hit by a
        // cursor at 8.
        if (start <= column && column < token.column) return i;
    }
    return std::nullopt;
}

std::string_view definition_kind_name(DefinitionKind kind) {
    switch (kind) {
        case DefinitionKind::Function: return "function";
        case DefinitionKind::Variable: return "variable";
        case DefinitionKind::Parameter: return "parameter";
    }
    return "variable";
}

std::vector<ReferenceSite> collect_references(const std::vector<Token>& tokens, uint64_t line, uint64_t column,
                                              bool include_declaration) {
    auto cursor = identifier_at_cursor(tokens, line, column);
    if (!cursor) return {};
    BlockScopes scopes(tokens);
    DeclarationTable table = build_declarations(tokens, scopes);
    const Declaration* target = resolve_declaration(tokens, scopes, table, *cursor);
    // A name without a visible declaration, such as one the text never declares, has no references
    // to report, not even the one under the cursor.
    if (!target) return {};
    const Token& declared = tokens[target->index];
    uint64_t declared_start = start_column(declared);
    std::vector<ReferenceSite> sites;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (!token.is_identifier() || token.text != declared.text) continue;
        // Equal spelling is not enough, since an inner block may declare the same name again; each
        // occurrence is resolved by itself and kept only if it leads to the same declaring token.
        const Declaration* resolved = resolve_declaration(tokens, scopes, table, i);
        if (!resolved || resolved->index != target->index) continue;
        uint64_t start = start_column(token);
        bool is_definition = token.line == declared.line && start == declared_start;
        if (is_definition && !include_declaration) continue;
        sites.push_back({token.line, start, char_count(token.text), is_definition});
    }
    std::sort(sites.begin(), sites.end(), [](const ReferenceSite& a, const ReferenceSite& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    return sites;
}

std::optional<DefinitionSite> find_definition_in_tokens(const std::vector<Token>& tokens, uint64_t line,
                                                        uint64_t column) {
    if (!identifier_at_cursor(tokens, line, column)) return std::nullopt;
    // The declaration must be included here, because its site is the one searched for next.
    std::vector<ReferenceSite> sites = collect_references(tokens, line, column, true);
    auto site = std::find_if(sites.begin(), sites.end(), [](const ReferenceSite& s) { return s.is_definition; });
    if (site == sites.end()) return std::nullopt;
    auto cursor = identifier_at_cursor(tokens, line, column);
    std::string_view name = tokens[*cursor].text.view();
    // The site gives only a position, so the kind is looked up in the definition list by name,
    // line and column. The first match counts: a parameter written `mut a` is listed as a
    // parameter before the walk reaches `mut` and lists it as a variable.
    for (const DefinitionEntry& entry : build_definition_list(tokens)) {
        if (entry.name == name && entry.line == site->line && entry.column == site->column) {
            // The name is copied into the result, since the entry only views the tokens, which
            // find_definition drops on return.
            return DefinitionSite{std::string(entry.name), entry.line, entry.column, entry.kind};
        }
    }
    return std::nullopt;
}

std::optional<DefinitionSite> find_definition(std::string_view text, uint64_t line, uint64_t column) {
    if (line == 0 || column == 0) return std::nullopt;
    LexResult lexed = tokenize(text, std::nullopt);
    // Even one lexing error, listed or merely counted, gives no result, because the scopes are
    // built from the whole token list.
    if (!lexed.errors.empty() || lexed.unlisted_errors != 0) return std::nullopt;
    return find_definition_in_tokens(lexed.tokens, line, column);
}

std::vector<ReferenceSite> find_references(std::string_view text, uint64_t line, uint64_t column,
                                           bool include_declaration) {
    LexResult lexed = tokenize(text, std::nullopt);
    if (!lexed.errors.empty() || lexed.unlisted_errors != 0) return {};
    return collect_references(lexed.tokens, line, column, include_declaration);
}

}  // namespace zorv
