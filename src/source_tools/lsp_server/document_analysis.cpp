// Analysis of one document: the lexer, the parser, the declared-name walk
// and, for a text that parsed, the type check against the shared workspace.
#include "source_tools/lsp_server/document_analysis.hpp"

#include <filesystem>
#include <mutex>

#include "parser/lexer.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

// Takes a text through lexing, parsing, name collection and type checking, and returns the results
// as one shared read-only object. Lexical and syntax errors are kept as data, so names are still
// collected from whatever was parsed; the type check alone waits for a parse without errors. The
// open-document functions store editor texts in the same module cache that the checker is given,
// so a text has to be set there before an analysis can import it. The analysis overloads all lead
// to the one that takes shared text.
AnalysisWorkspaceHandle make_analysis_workspace() { return std::make_shared<AnalysisWorkspace>(); }

void set_open_source(AnalysisWorkspace& workspace, const std::string& path, std::shared_ptr<const std::string> text) {
    std::lock_guard<std::mutex> lock(workspace.module_cache->mutex);
    // The pointer is stored, not a copy of the text. A reader that already holds the older text
    // keeps it alive after it is replaced here.
    workspace.module_cache->source_texts[path] = std::move(text);
}

void remove_open_source(AnalysisWorkspace& workspace, const std::string& path) {
    std::lock_guard<std::mutex> lock(workspace.module_cache->mutex);
    // A path that is not held is no error; the erase then does nothing.
    workspace.module_cache->source_texts.erase(path);
}

std::shared_ptr<const std::string> open_source_text(AnalysisWorkspace& workspace, const std::string& path) {
    return held_source_text(*workspace.module_cache, path);
}

TypeCheckOutput check_program_types(const StmtList& program, const std::vector<std::string>& import_bases,
                                    AnalysisWorkspace& workspace) {
    return check_program(program, import_bases, workspace.module_cache);
}

namespace {

// Adds the names a pattern binds, descending into array elements so that nested patterns count
// too.
void collect_pattern_names(const Pattern& pattern, std::set<std::string>& names) {
    switch (pattern.kind) {
        case Pattern::Kind::Identifier:
            names.insert(pattern.name);
            break;
        case Pattern::Kind::Array:
            for (const Pattern& element : pattern.elements) collect_pattern_names(element, names);
            break;
        case Pattern::Kind::Dict:
            // The keys of a dict pattern are themselves the bound names: keys `a` and `b` add `a`
            // and `b`.
            for (const std::string& key : pattern.keys) names.insert(key);
            break;
        case Pattern::Kind::Ignore:
            break;
    }
    // This stands outside the switch because the rest name is kept apart from the kind and is
    // added whenever it is present.
    if (pattern.rest) names.insert(*pattern.rest);
}

// This and collect_declared_names call each other, which is how names in nested blocks are
// reached; the recursion goes as deep as the blocks nest.
void collect_body(const StmtList& body, DeclaredNames& names) {
    for (const Stmt& stmt : body) collect_declared_names(stmt, names);
}

// `a.b.c` gives `c`, and a name without a dot is returned whole.
std::string last_segment(const std::string& module) {
    size_t dot = module.rfind('.');
    return dot == std::string::npos ? module : module.substr(dot + 1);
}

// The folder an import of the document resolves against, when it is text.
std::vector<std::string> import_base_of(const std::optional<std::string>& path) {
    if (!path) return {};
    // A file `/work/main` gives the base `/work`. A bare file name has an empty parent, and then,
    // as for a document without a path, the list of bases is empty.
    std::string parent = std::filesystem::path(*path).parent_path().string();
    if (parent.empty() || !is_valid_utf8(parent)) return {};
    return {parent};
}

}  // namespace

// All names go into flat sets without their scope or position, so a name declared twice is held
// once. A statement of a kind not handled here adds nothing.
void collect_declared_names(const Stmt& stmt, DeclaredNames& names) {
    if (const auto* s = stmt.get_if<st::FuncDef>()) {
        names.functions.insert(s->name);
        collect_body(s->body, names);
    } else if (const auto* s = stmt.get_if<st::Let>()) {
        collect_pattern_names(s->pattern, names.variables);
    } else if (const auto* s = stmt.get_if<st::Const>()) {
        names.variables.insert(s->name);
    } else if (const auto* s = stmt.get_if<st::For>()) {
        names.variables.insert(s->var);
        collect_body(s->body, names);
    } else if (const auto* s = stmt.get_if<st::TryExcept>()) {
        names.variables.insert(s->except_var);
        collect_body(s->try_block, names);
        collect_body(s->except_block, names);
    } else if (const auto* s = stmt.get_if<st::StructDef>()) {
        names.structs.insert(s->name);
        // Methods go through the same walk as other statements, so their names land among the
        // functions and the names in their bodies are collected as well.
        collect_body(s->methods, names);
    } else if (const auto* s = stmt.get_if<st::Import>()) {
        // A plain import binds the module by its last segment: `net.http` adds `http`. An import
        // with a symbol list adds the listed items instead, and not the module's name.
        if (!s->symbols) {
            names.imports.insert(last_segment(s->module));
        } else {
            for (const std::string& item : *s->symbols) names.imports.insert(item);
        }
    } else if (const auto* s = stmt.get_if<st::If>()) {
        collect_body(s->then_branch, names);
        if (s->else_branch) collect_body(*s->else_branch, names);
    } else if (const auto* s = stmt.get_if<st::Match>()) {
        for (const auto& arm : s->cases) collect_body(arm.second, names);
        if (s->default_case) collect_body(*s->default_case, names);
    } else if (const auto* s = stmt.get_if<st::Loop>()) {
        collect_body(s->body, names);
    } else if (const auto* s = stmt.get_if<st::While>()) {
        collect_body(s->body, names);
    } else if (const auto* s = stmt.get_if<st::Block>()) {
        collect_body(s->body, names);
    } else if (const auto* s = stmt.get_if<st::Spawn>()) {
        collect_body(s->body, names);
    } else if (const auto* s = stmt.get_if<st::Test>()) {
        collect_body(s->body, names);
    } else if (const auto* s = stmt.get_if<st::TestGroup>()) {
        collect_body(s->tests, names);
    } else if (const auto* s = stmt.get_if<st::TestSetup>()) {
        collect_body(s->body, names);
    } else if (const auto* s = stmt.get_if<st::TestTeardown>()) {
        collect_body(s->body, names);
    } else if (const auto* s = stmt.get_if<st::Export>()) {
        // An export wraps one statement, so descending into it records the same names as the bare
        // declaration would.
        collect_declared_names(*s->stmt, names);
    }
}

// The object can be changed only while it is being filled here; the returned handle makes it
// const, so it can be shared without copies.
DocumentAnalysisHandle analyse_document(std::shared_ptr<const std::string> text,
                                        const std::optional<std::string>& path, AnalysisWorkspace& workspace) {
    auto analysis = std::make_shared<DocumentAnalysis>();
    // The text is stored before anything reads it, because the lexer and the parser both work on
    // this stored string. The parser reads it as it goes, so it must stay alive until parsing
    // ends.
    analysis->text = std::move(text);
    LexResult lexed = tokenize(*analysis->text, std::nullopt);
    analysis->tokens = std::move(lexed.tokens);
    analysis->lexical_errors = std::move(lexed.errors);
    // The parser lexes the shared text again as it reads: that finds the
    // same tokens and costs less than copying the whole list.
    ParserState parser = ParserState::make_on_demand(*analysis->text, std::nullopt);
    parser.record_spans = false;
    ParsedProgram parsed = parse_program(parser);
    analysis->statements = std::move(parsed.statements);
    analysis->parse_errors = std::move(parsed.errors);
    // This runs even after syntax errors, on the statements the parser did return, so queries such
    // as document_binds still know the names of a text that is being edited.
    collect_body(analysis->statements, analysis->declared_names);
    if (analysis->parse_errors.empty()) {
        analysis->type_summary = check_program_types(analysis->statements, import_base_of(path), workspace);
        // The warnings move to their own field and are held in one place only. The clear is needed
        // because a vector that was moved from has no promised content.
        analysis->type_warnings = std::move(analysis->type_summary.warnings);
        analysis->type_summary.warnings.clear();
    }
    return analysis;
}

// Moves the text into shared storage and hands it on, so a caller that moves its string in causes
// no copy of the characters.
DocumentAnalysisHandle analyse_document(std::string text, const std::optional<std::string>& path,
                                        AnalysisWorkspace& workspace) {
    return analyse_document(std::make_shared<const std::string>(std::move(text)), path, workspace);
}

DocumentAnalysisHandle analyse_source_text(std::string text, AnalysisWorkspace& workspace) {
    // Without a path there is no folder to serve as an import base, so the checker gets an empty
    // list.
    return analyse_document(std::move(text), std::nullopt, workspace);
}

}  // namespace zorv
