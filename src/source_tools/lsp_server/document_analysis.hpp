#pragma once
// One document's complete analysis (tokens, statements, errors, type-check
// warnings, declared names), built once from a text and then only shared,
// and the workspace that the language server shares with the type checker.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "errors/errors.hpp"
#include "parser/ast.hpp"
#include "parser/parser.hpp"
#include "parser/token.hpp"
#include "type_checker/checker.hpp"
#include "type_checker/module_cache.hpp"

namespace zorv {

// The names a document declares anywhere, nested blocks included.
struct DeclaredNames {
    std::set<std::string> functions;  // struct methods included
    std::set<std::string> variables;  // let, const, loop variables, caught errors
    std::set<std::string> structs;
    std::set<std::string> imports;  // a module's last segment, or each imported item
};

// Shared by the server and the type checker under one lock: the module
// cache's mutex. Its held texts are the open documents' sources, so that an
// import of an open document reads the editor's text; its parsed modules
// are the 128-entry module cache with its hit, miss and use counters.
struct AnalysisWorkspace {
    ModuleParseCacheHandle module_cache = std::make_shared<ModuleParseCache>();
};
using AnalysisWorkspaceHandle = std::shared_ptr<AnalysisWorkspace>;

AnalysisWorkspaceHandle make_analysis_workspace();
// Maps a (canonical) path to the open document's text, replacing any older one.
void set_open_source(AnalysisWorkspace& workspace, const std::string& path, std::shared_ptr<const std::string> text);
void remove_open_source(AnalysisWorkspace& workspace, const std::string& path);
// The open text held for a path, else null.
std::shared_ptr<const std::string> open_source_text(AnalysisWorkspace& workspace, const std::string& path);

// Built once and never changed; requests keep it alive while a change
// replaces it in the store.
struct DocumentAnalysis {
    std::vector<Token> tokens;
    StmtList statements;
    std::vector<LexError> lexical_errors;
    std::vector<SyntaxError> parse_errors;
    std::vector<Diagnostic> type_warnings;  // empty when the check was skipped
    std::shared_ptr<const std::string> text;
    TypeCheckOutput type_summary;  // symbol tables and loaded modules; empty when skipped
    DeclaredNames declared_names;
};
using DocumentAnalysisHandle = std::shared_ptr<const DocumentAnalysis>;

// The type check of a parsed program against the workspace's module cache
// and open sources; the warnings are in type_summary.warnings. Never fails.
TypeCheckOutput check_program_types(const StmtList& program, const std::vector<std::string>& import_bases,
                                    AnalysisWorkspace& workspace);

// Adds the names one statement declares (and those of its nested bodies).
void collect_declared_names(const Stmt& stmt, DeclaredNames& names);

// Tokenize, parse, collect names and, when the text parsed, type check with
// the path's folder as the import base. Never fails.
DocumentAnalysisHandle analyse_document(std::string text, const std::optional<std::string>& path,
                                        AnalysisWorkspace& workspace);
DocumentAnalysisHandle analyse_document(std::shared_ptr<const std::string> text,
                                        const std::optional<std::string>& path, AnalysisWorkspace& workspace);
// The same without a file path, for the one-shot queries.
DocumentAnalysisHandle analyse_source_text(std::string text, AnalysisWorkspace& workspace);

}  // namespace zorv
