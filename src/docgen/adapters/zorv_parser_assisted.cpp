// Zorv symbols read from the syntax tree: the parser decides what is
// declared and what belongs to a struct, the text only where each
// declaration stands. Any lexical or parse error gives the regex result.
#include "docgen/adapters/zorv_parser_assisted.hpp"

#include <algorithm>
#include <array>

#include "builtins/numbers.hpp"
#include "docgen/adapters/zorv.hpp"
#include "docgen/name_calls.hpp"
#include "parser/ast.hpp"
#include "parser/lexer.hpp"
#include "parser/parser.hpp"
#include "support/source_lines.hpp"

namespace zorv {

namespace {

constexpr std::array<std::string_view, 8> kFuncPrefixes = {
    "func ",        "func* ",        "async func ",        "async func* ",
    "export func ", "export func* ", "export async func ", "export async func* "};
constexpr std::array<std::string_view, 4> kKeywordPrefixes = {"struct ", "enum ", "export struct ", "export enum "};
constexpr std::array<std::string_view, 4> kConstPrefixes = {"const ", "let ", "export const ", "export let "};

// The searches are plain prefix and substring tests on the trimmed text.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

template <size_t N>
bool begins_with_any(std::string_view t, const std::array<std::string_view, N>& prefixes) {
    for (std::string_view prefix : prefixes) {
        if (starts_with(t, prefix)) return true;
    }
    return false;
}

// A variant line as the variant search compares it: not trimmed again.
std::string_view without_trailing_commas(std::string_view t) {
    while (!t.empty() && t.back() == ',') t.remove_suffix(1);
    return t;
}

// The names of every function the walk below will place: top-level ones
// and struct methods, through any exports.
void gather_function_names(const Stmt& stmt, std::vector<std::string>& names) {
    const Stmt* inner = &stmt;
    while (const auto* wrapped = std::get_if<st::Export>(&inner->node)) inner = &*wrapped->stmt;
    if (const auto* def = std::get_if<st::FuncDef>(&inner->node)) {
        names.push_back(def->name);
    } else if (const auto* def = std::get_if<st::StructDef>(&inner->node)) {
        for (const Stmt& method : def->methods) gather_function_names(method, names);
    }
}

// Lists each function name's calling lines among the function-prefix lines.
void index_function_calls(DeclarationLines& lines, const StmtList& program) {
    std::vector<std::string> names;
    for (const Stmt& stmt : program) gather_function_names(stmt, names);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    NameCallMatcher matcher(names);
    for (const std::string& name : names) lines.func_calls[name];
    std::vector<int> hits;
    for (uint64_t n : lines.func_lines) {
        matcher.calls_on_line(lines.trimmed[n - 1], hits);
        for (int hit : hits) lines.func_calls[names[static_cast<size_t>(hit)]].push_back(n);
    }
}

// One pass over the text lists the candidate lines of every search.
DeclarationLines index_declaration_lines(std::string_view text, const StmtList& program) {
    DeclarationLines lines;
    for (const SourceLine& line : split_source_lines(text)) {
        std::string_view t = trim_unicode_space(line.text);
        lines.trimmed.push_back(t);
        uint64_t n = lines.trimmed.size();
        if (begins_with_any(t, kFuncPrefixes)) lines.func_lines.push_back(n);
        if (begins_with_any(t, kKeywordPrefixes)) lines.keyword_lines.push_back(n);
        if (begins_with_any(t, kConstPrefixes)) lines.const_lines.push_back(n);
        lines.variant_lines[without_trailing_commas(t)].push_back(n);
    }
    index_function_calls(lines, program);
    return lines;
}

// The common rule of the line searches over the candidate lines (ascending):
// the first from the cursor's line on (line 1 for 0) that passes `test`,
// else the cursor's line (1 for 0).
template <typename Test>
uint64_t search_candidates(const std::vector<uint64_t>& candidates, uint64_t cursor, Test test,
                           const DeclarationLines& lines) {
    uint64_t from = cursor == 0 ? 1 : cursor;
    for (auto it = std::lower_bound(candidates.begin(), candidates.end(), from); it != candidates.end(); ++it) {
        if (test(lines.trimmed[*it - 1])) return *it;
    }
    return from;
}

// For candidate lists whose every line already passes the test.
bool always(std::string_view) { return true; }

// The trimmed text of a line found by a search, or `fallback` past the text.
std::string found_line_text(const DeclarationLines& lines, uint64_t number, std::string fallback) {
    if (number == 0 || number > lines.trimmed.size()) return fallback;
    return std::string(lines.trimmed[number - 1]);
}

// Only an export makes a symbol public; the language has no other marker.
DocVisibility visibility_of(bool exported) { return exported ? DocVisibility::Public : DocVisibility::Private; }

// The signature the tree gives: parameter names only, no types or defaults.
std::string tree_signature(const st::FuncDef& def) {
    std::string signature = def.is_async ? "async " : "";
    signature += def.is_generator ? "func*(" : "func(";
    for (size_t i = 0; i < def.params.size(); ++i) {
        if (i > 0) signature += ", ";
        signature += def.params[i];
    }
    signature += ")";
    return signature;
}

// The first line from `from` (line 1 for 0) that reads exactly the variant,
// trailing commas removed; else `from` itself (1 for 0).
uint64_t find_variant_line(const DeclarationLines& lines, uint64_t from, const std::string& variant) {
    auto found = lines.variant_lines.find(variant);
    if (found == lines.variant_lines.end()) return from == 0 ? 1 : from;
    return search_candidates(found->second, from, always, lines);
}

// "let" lines count too: the search treats both declaration words alike.
uint64_t find_const_decl_line(const DeclarationLines& lines, uint64_t cursor, const std::string& name) {
    return search_candidates(lines.const_lines, cursor, [&](std::string_view t) {
        for (std::string_view prefix : kConstPrefixes) {
            if (starts_with(t, prefix) && starts_with(t.substr(prefix.size()), name)) return true;
        }
        return false;
    }, lines);
}

// What every step of the walk writes to or reads from.
struct Walk {
    const DeclarationLines& lines;
    std::string_view path;
    std::vector<DocSymbol>& out;
};

// Each placed symbol moves the shared cursor to its own line.
void collect_const(Walk& w, const st::Const& def, uint64_t& cursor, bool exported) {
    uint64_t line = find_const_decl_line(w.lines, cursor, def.name);
    w.out.push_back(make_zorv_symbol(w.path, line, DocSymbolKind::Constant, def.name, def.name,
                                     found_line_text(w.lines, line, "const " + def.name), visibility_of(exported),
                                     std::nullopt));
    cursor = line;
}

// A function inside a struct is its method, public when the struct is exported.
void collect_func(Walk& w, const st::FuncDef& def, uint64_t& cursor, const std::optional<ParentContext>& parent,
                  bool exported) {
    uint64_t line = find_func_decl_line(w.lines, cursor, def.name);
    if (parent) {
        w.out.push_back(make_zorv_symbol(w.path, line, DocSymbolKind::Method, def.name,
                                         parent->name + "::" + def.name, tree_signature(def),
                                         visibility_of(parent->exported), parent->name));
    } else {
        w.out.push_back(make_zorv_symbol(w.path, line, DocSymbolKind::Function, def.name, def.name,
                                         tree_signature(def), visibility_of(exported), std::nullopt));
    }
    cursor = line;
}

// Variants are looked for from the enum's latest line, one after another.
void collect_enum(Walk& w, const st::EnumDef& def, uint64_t& cursor, bool exported) {
    uint64_t line = find_keyword_decl_line(w.lines, cursor, "enum", def.name);
    w.out.push_back(make_zorv_symbol(w.path, line, DocSymbolKind::Enum, def.name, def.name,
                                     found_line_text(w.lines, line, "enum " + def.name), visibility_of(exported),
                                     std::nullopt));
    cursor = line;
    uint64_t latest = line;
    for (const std::string& variant : def.variants) {
        uint64_t variant_line = find_variant_line(w.lines, latest, variant);
        w.out.push_back(make_zorv_symbol(w.path, variant_line, DocSymbolKind::EnumVariant, variant,
                                         def.name + "::" + variant, variant, visibility_of(exported), def.name));
        latest = std::max(latest, variant_line);
        cursor = latest;
    }
}

void collect(Walk& w, const Stmt& stmt, uint64_t& cursor, const std::optional<ParentContext>& parent, bool exported);

// Methods are placed with a cursor of their own that starts at the struct.
void collect_struct(Walk& w, const st::StructDef& def, uint64_t& cursor, bool exported) {
    uint64_t line = find_keyword_decl_line(w.lines, cursor, "struct", def.name);
    w.out.push_back(make_zorv_symbol(w.path, line, DocSymbolKind::Struct, def.name, def.name,
                                     found_line_text(w.lines, line, "struct " + def.name), visibility_of(exported),
                                     std::nullopt));
    std::optional<ParentContext> owner = ParentContext{def.name, exported};
    uint64_t method_cursor = line;
    for (const Stmt& method : def.methods) collect(w, method, method_cursor, owner, false);
    cursor = std::max(line, method_cursor);
}

// Exports are unwrapped, marking what they wrap; only declarations give symbols.
void collect(Walk& w, const Stmt& stmt, uint64_t& cursor, const std::optional<ParentContext>& parent, bool exported) {
    const Stmt* inner = &stmt;
    while (const auto* wrapped = std::get_if<st::Export>(&inner->node)) {
        inner = &*wrapped->stmt;
        exported = true;
    }
    if (const auto* def = std::get_if<st::Const>(&inner->node)) {
        collect_const(w, *def, cursor, exported);
    } else if (const auto* def = std::get_if<st::FuncDef>(&inner->node)) {
        collect_func(w, *def, cursor, parent, exported);
    } else if (const auto* def = std::get_if<st::EnumDef>(&inner->node)) {
        collect_enum(w, *def, cursor, exported);
    } else if (const auto* def = std::get_if<st::StructDef>(&inner->node)) {
        collect_struct(w, *def, cursor, exported);
    }
}

}  // namespace

// Through the call index when it holds the name, else by testing each
// function-prefix line.
uint64_t find_func_decl_line(const DeclarationLines& lines, uint64_t cursor, std::string_view name) {
    if (auto found = lines.func_calls.find(name); found != lines.func_calls.end()) {
        return search_candidates(found->second, cursor, always, lines);
    }
    std::string call = std::string(name) + "(";
    return search_candidates(lines.func_lines, cursor,
                             [&](std::string_view t) { return t.find(call) != std::string_view::npos; }, lines);
}

// "struct N" or "enum N" as a prefix, so a longer name can match first.
uint64_t find_keyword_decl_line(const DeclarationLines& lines, uint64_t cursor, std::string_view keyword,
                                std::string_view name) {
    std::string plain = std::string(keyword) + " " + std::string(name);
    std::string exported = "export " + plain;
    return search_candidates(lines.keyword_lines, cursor, [&](std::string_view t) {
        return starts_with(t, plain) || starts_with(t, exported);
    }, lines);
}

// The exported flag starts unset: only an Export statement sets it.
void collect_statement_symbols(const Stmt& stmt, const DeclarationLines& lines, uint64_t& line_cursor,
                               const std::optional<ParentContext>& parent_context, std::string_view path,
                               std::vector<DocSymbol>& out) {
    Walk w{lines, path, out};
    collect(w, stmt, line_cursor, parent_context, false);
}

// Any error at all selects the patterns: a partial tree would drop symbols.
std::vector<DocSymbol> extract_parser_assisted(std::string_view text, std::string_view path) {
    LexResult lexed = tokenize(text, std::nullopt);
    if (!lexed.errors.empty() || lexed.unlisted_errors > 0) return extract_zorv_symbols(text, path);
    ParserState parser = ParserState::make(std::move(lexed.tokens));
    parser.record_spans = false;
    ParsedProgram program = parse_program(parser);
    if (!program.errors.empty() || program.unlisted_errors > 0 || parser.error_count > 0) {
        return extract_zorv_symbols(text, path);
    }
    DeclarationLines lines = index_declaration_lines(text, program.statements);
    std::vector<DocSymbol> symbols;
    uint64_t cursor = 1;
    for (const Stmt& stmt : program.statements) collect_statement_symbols(stmt, lines, cursor, std::nullopt, path, symbols);
    return symbols;
}

}  // namespace zorv
