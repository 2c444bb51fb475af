// Driver exits: what each prints and the status it ends with.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "main/diagnostic_output.hpp"

namespace zorv {
namespace {

// What `body` wrote to stdout in the child that ran it.
std::string child_stdout(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    ::unlink(path.c_str());
    return text.str();
}

TEST(DiagnosticOutputDeathTest, LspRenameErrorDocument) {
    std::string path = testing::TempDir() + "rename_error-" + std::to_string(::getpid()) + ".json";
    EXPECT_EXIT(
        {
            std::freopen(path.c_str(), "w", stdout);
            exit_with_lsp_rename_error("Cannot rename a keyword");
        },
        testing::ExitedWithCode(4), "");
    EXPECT_EQ(child_stdout(path),
              "{\n"
              "  \"command\": \"lsp-rename\",\n"
              "  \"contract_version\": \"1.0.0\",\n"
              "  \"exit_code\": 4,\n"
              "  \"kind\": \"runtime_error\",\n"
              "  \"message\": \"Cannot rename a keyword\",\n"
              "  \"status\": \"error\"\n"
              "}\n");
}

TEST(DiagnosticOutputDeathTest, DiagnosticsAsTextThenTheStatus) {
    EXPECT_EXIT(render_cli_diagnostic({}, 7), testing::ExitedWithCode(7), "^$");
    Diagnostic first;
    first.code = "ZORVLEX002";
    first.subsystem = DiagnosticSubsystem::Lexer;
    first.message = "Null byte is not allowed in source";
    first.file = "main.zorv";
    first.line = 3;
    first.column = 7;
    first.help = "Fix the lexical error in source and run again.";
    Diagnostic second = first;
    second.severity = DiagnosticSeverity::Warning;
    second.line = 0;
    EXPECT_EXIT(render_cli_diagnostic({first, second}, 3), testing::ExitedWithCode(3),
                "^\\[ZORVLEX002\\] \\[lexer\\] error: Null byte is not allowed in source\n"
                "  --> main\\.zorv:3:7\n"
                "  = help: Fix the lexical error in source and run again\\.\n"
                "\\[ZORVLEX002\\] \\[lexer\\] warning: Null byte is not allowed in source\n"
                "  = help: Fix the lexical error in source and run again\\.\n$");
    EXPECT_EXIT(exit_with_internal_cli_error("boom"), testing::ExitedWithCode(6),
                "^\\[ZORVCLI001\\] \\[cli\\] error: boom\n$");
}

}  // namespace
}  // namespace zorv
