// Zorv symbols read from the syntax tree: the parser decides what is
// declared and what belongs to a struct, the text only where each
// declaration stands. Any lexical or parse error gives the regex result.
#include "docgen/adapters/zorv_parser_assisted.hpp"

#include <algorithm>

#include "builtins/numbers.hpp"
#include "docgen/adapters/zorv.hpp"
#include "parser/lexer.hpp"
#include "parser/ast.hpp"
#include "parser/parser.hpp"
#include "support/source_lines.hpp"

namespace zorv {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view trimmed_line(const std::vector<SourceLine>& lines, uint64_t number) {
    return trim_unicode_space(lines[number - 1].text);
}

// The common rule of the line searches: from the cursor's line (line 1 for
// a cursor of 0) the first line passing `test`, else the cursor's line.
template <typename Test>
uint64_t search_from_cursor(const std::vector<SourceLine>& lines, uint64_t cursor, Test test) {
    uint64_t fallback = cursor == 0 ? 1 : cursor;
    for (uint64_t n = fallback; n <= lines.size(); ++n) {
        if (test(trimmed_line(lines, n))) return n;
    }
    return fallback;
}

bool begins_with_any(std::string_view t, std::initializer_list<std::string_view> prefixes) {
    for (std::string_view prefix : prefixes) {
        if (starts_with(t, prefix)) return true;
    }
    return false;
}

// The trimmed text of a line found by a search, or `fallback` past the text.
std::string found_line_text(const std::vector<SourceLine>& lines, uint64_t number, std::string fallback) {
    if (number == 0 || number > lines.size()) return fallback;
    return std::string(trimmed_line(lines, number));
}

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

struct Walk {
    const std::vector<SourceLine>& lines;
    std::string_view path;
    std::vector<DocSymbol>& out;
};

void collect_const(Walk& w, const st::Const& def, uint64_t& cursor, bool exported) {
    const std::string& name = def.name;
    uint64_t line = search_from_cursor(w.lines, cursor, [&](std::string_view t) {
        return starts_with(t, "const " + name) || starts_with(t, "let " + name) ||
               starts_with(t, "export const " + name) || starts_with(t, "export let " + name);
    });
    w.out.push_back(make_zorv_symbol(w.path, line, DocSymbolKind::Constant, name, name,
                                     found_line_text(w.lines, line, "const " + name), visibility_of(exported),
                                     std::nullopt));
    cursor = line;
}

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

// The first line from `from` (line 1 for 0) that reads exactly the variant,
// trailing commas removed; else `from` itself.
uint64_t find_variant_line(const std::vector<SourceLine>& lines, uint64_t from, const std::string& variant) {
    return search_from_cursor(lines, from, [&](std::string_view t) {
        while (!t.empty() && t.back() == ',') t.remove_suffix(1);
        return t == variant;
    });
}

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

uint64_t find_func_decl_line(const std::vector<SourceLine>& lines, uint64_t cursor, const std::string& name) {
    std::string call = name + "(";
    return search_from_cursor(lines, cursor, [&](std::string_view t) {
        return begins_with_any(t, {"func ", "func* ", "async func ", "async func* ", "export func ", "export func* ",
                                   "export async func ", "export async func* "}) &&
               t.find(call) != std::string_view::npos;
    });
}

uint64_t find_keyword_decl_line(const std::vector<SourceLine>& lines, uint64_t cursor, std::string_view keyword,
                                const std::string& name) {
    std::string plain = std::string(keyword) + " " + name;
    std::string exported = "export " + plain;
    return search_from_cursor(lines, cursor,
                              [&](std::string_view t) { return starts_with(t, plain) || starts_with(t, exported); });
}

void collect_statement_symbols(const Stmt& stmt, const std::vector<SourceLine>& lines, uint64_t& line_cursor,
                               const std::optional<ParentContext>& parent_context, std::string_view path,
                               std::vector<DocSymbol>& out) {
    Walk w{lines, path, out};
    collect(w, stmt, line_cursor, parent_context, false);
}

std::vector<DocSymbol> extract_parser_assisted(std::string_view text, std::string_view path) {
    LexResult lexed = tokenize(text, std::nullopt);
    if (!lexed.errors.empty() || lexed.unlisted_errors > 0) return extract_zorv_symbols(text, path);
    ParserState parser = ParserState::make(std::move(lexed.tokens));
    parser.record_spans = false;
    ParsedProgram program = parse_program(parser);
    if (!program.errors.empty() || program.unlisted_errors > 0 || parser.error_count > 0) {
        return extract_zorv_symbols(text, path);
    }
    std::vector<SourceLine> lines = split_source_lines(text);
    std::vector<DocSymbol> symbols;
    uint64_t cursor = 1;
    for (const Stmt& stmt : program.statements) collect_statement_symbols(stmt, lines, cursor, std::nullopt, path, symbols);
    return symbols;
}

}  // namespace zorv
