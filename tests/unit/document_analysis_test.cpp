/*
 * Runs source text through the language server's analysis and checks the parse errors, type
 * results and declared names that come back. A workspace is passed to each analysis and holds what
 * lasts between them: the texts of open documents and a cache of loaded modules. The import tests
 * write a small module to a temporary folder, analyse a document that imports it and look at the
 * return type the checker saw. That type shows whether the file or an open text was used, and the
 * cache counters show whether the module was loaded again.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "source_tools/lsp_server/document_analysis.hpp"

namespace zorv {

namespace {

namespace fs = std::filesystem;

// A new fixture object is made for each test, so the tests that use it have a folder and module of
// their own.
class DocumentAnalysisImports : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the trailing X characters, so this has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/zorv-analysis-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // The module paths in the analysis are compared with lib_ as text. Resolving symbolic
        // links here keeps the two equal where /tmp is itself a link.
        folder_ = fs::canonical(pattern).string();
        lib_ = folder_ + "/lib.zorv";
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // an analysis reads it.
        std::ofstream(lib_) << "export func size() -> int { return 1 }\n";
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The return type of lib.size as the importing document's check saw it.
    std::string imported_return(AnalysisWorkspace& workspace) {
        // main.zorv is never written to disk: its text is passed in, and its path serves to place
        // it in the folder where "lib" is found.
        auto analysis = analyse_document("import lib\nlet n = lib.size()\n", folder_ + "/main.zorv", workspace);
        EXPECT_TRUE(analysis->type_summary.loaded_module_paths.count(lib_));
        auto module = analysis->type_summary.modules.find("lib");
        // A lookup that fails returns a readable word instead of using an end iterator, so the
        // caller's comparison fails and shows which step was missing.
        if (module == analysis->type_summary.modules.end()) return "no module";
        auto size = module->second.functions.find("size");
        if (size == module->second.functions.end() || !size->second.return_type) return "no function";
        return type_display(*size->second.return_type);
    }

    std::string folder_;
    std::string lib_;
};

TEST_F(DocumentAnalysisImports, AnOpenTextWinsOverTheFileUntilItCloses) {
    AnalysisWorkspaceHandle workspace = make_analysis_workspace();
    EXPECT_EQ(imported_return(*workspace), "Int");
    // The file still says int, so "String" shows both that the open text is preferred and that the
    // module cached by the first analysis is not served for it. After removal the reverse must
    // hold too.
    set_open_source(*workspace, lib_, std::make_shared<const std::string>("export func size() -> string { return \"s\" }\n"));
    EXPECT_EQ(imported_return(*workspace), "String");
    remove_open_source(*workspace, lib_);
    EXPECT_EQ(imported_return(*workspace), "Int");
}

TEST_F(DocumentAnalysisImports, ModulesStayInTheWorkspaceCache) {
    AnalysisWorkspaceHandle workspace = make_analysis_workspace();
    EXPECT_EQ(workspace->module_cache->capacity, 128u);
    // Fills the cache. The counters are read after it, so the second run is measured alone: no new
    // miss means that no module was loaded again.
    imported_return(*workspace);
    uint64_t misses = workspace->module_cache->misses;
    uint64_t hits = workspace->module_cache->hits;
    imported_return(*workspace);
    EXPECT_EQ(workspace->module_cache->misses, misses);
    EXPECT_GT(workspace->module_cache->hits, hits);
}

TEST(DocumentAnalysis, WithoutAPathImportsResolveNowhere) {
    AnalysisWorkspaceHandle workspace = make_analysis_workspace();
    auto analysis = analyse_source_text("import lib\n", *workspace);
    EXPECT_TRUE(analysis->type_summary.loaded_module_paths.empty());
    // The declared name comes from the import statement itself, so it is present although no
    // module was loaded.
    EXPECT_EQ(analysis->declared_names.imports, (std::set<std::string>{"lib"}));
}

TEST(DocumentAnalysis, AParseErrorSkipsTheTypeCheck) {
    AnalysisWorkspaceHandle workspace = make_analysis_workspace();
    // The first line alone would give a type warning and the second does not parse. The same first
    // line is analysed alone below and does warn, so the empty results here come from the parse
    // error.
    auto analysis = analyse_source_text("let x: int = \"s\"\nlet y = (\n", *workspace);
    EXPECT_FALSE(analysis->parse_errors.empty());
    EXPECT_TRUE(analysis->type_warnings.empty());
    EXPECT_TRUE(analysis->type_summary.variables.empty());
    EXPECT_TRUE(analysis->type_summary.functions.empty());
    auto clean = analyse_source_text("let x: int = \"s\"\n", *workspace);
    EXPECT_FALSE(clean->type_warnings.empty());
    EXPECT_EQ(clean->type_summary.variables.count("x"), 1u);
}

TEST(DocumentAnalysis, DeclaredNamesCoverNestedBodies) {
    AnalysisWorkspaceHandle workspace = make_analysis_workspace();
    auto analysis = analyse_source_text(
        "from tools.text import shout, Word\n"
        "import helpers\n"
        "export func outer(param) {\n"
        "    let [first, ...rest] = [1, 2]\n"
        "    if true { const LIMIT = 3 } else { for item in rest { let inner = item } }\n"
        "    try { let attempt = 1 } except problem { let handled = 2 }\n"
        "}\n"
        "struct Point {\n"
        "    x: int\n"
        "    func len(self) { return 0 }\n"
        "}\n"
        "enum Colour { Red }\n",
        *workspace);
    const DeclaredNames& names = analysis->declared_names;
    // The method "len" is listed beside the top-level function, without its struct's name.
    EXPECT_EQ(names.functions, (std::set<std::string>{"len", "outer"}));
    // Names bound by destructuring, a loop, an except clause and nested blocks are included. The
    // parameters "param" and "self" and the field "x" are not.
    EXPECT_EQ(names.variables, (std::set<std::string>{"LIMIT", "attempt", "first", "handled", "inner", "item",
                                                      "problem", "rest"}));
    EXPECT_EQ(names.structs, (std::set<std::string>{"Point"}));
    // A from-import contributes the names it brings in and not its module path, while a plain
    // import contributes the module's name.
    EXPECT_EQ(names.imports, (std::set<std::string>{"Word", "helpers", "shout"}));
}

}  // namespace

}  // namespace zorv
