#pragma once
// What an editor shows for a source text that may be broken: lexical and
// parse errors, delimiter balance, unclosed Option/Result type arguments
// and the type checker's warnings, as Diagnostics sorted by position.
#include <string_view>
#include <vector>

#include "errors/errors.hpp"
#include "parser/parser.hpp"
#include "parser/token.hpp"

namespace zorv {

struct DocumentAnalysis;

// The parts of an analysis the collector reads.
struct DiagnosticSources {
    const std::vector<Token>& tokens;
    const std::vector<LexError>& lexical_errors;
    const std::vector<SyntaxError>& parse_errors;
    const std::vector<Diagnostic>& type_warnings;
};

std::vector<Diagnostic> collect_diagnostics(const DiagnosticSources& sources);
std::vector<Diagnostic> collect_document_diagnostics(const DocumentAnalysis& analysis);

// Analyses the text on its own (no file, a fresh workspace) and collects.
std::vector<Diagnostic> document_diagnostics(std::string_view source);

}  // namespace zorv
