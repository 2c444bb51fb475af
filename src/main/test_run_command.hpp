#pragma once
// `zorv test-run FILE`: the tests a script declares (test, test_setup,
// test_teardown, test_group) run in-process on the tree walker, each in an
// interpreter of its own, followed by a summary.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "main/commands.hpp"
#include "parser/ast.hpp"

namespace zorv {

struct Interpreter;

struct TestResult {
    std::string name;
    bool passed = false;
    uint64_t duration_ms = 0;
    std::optional<std::string> error;  // present exactly when failed
};

struct TestSuite {
    std::vector<std::pair<std::string, StmtList>> tests;
    std::vector<TestResult> results;
    std::optional<StmtList> setup;
    std::optional<StmtList> teardown;
};

struct TestSuiteReport {
    uint64_t total_duration_ms = 0;
    std::vector<TestResult> results;
    uint64_t total = 0;
    uint64_t passed = 0;
    uint64_t failed = 0;
};

// Adds the test statements of the list; groups are read in place.
void collect_test_suite(TestSuite& suite, const StmtList& statements);
TestSuiteReport run_test_suite(TestSuite& suite, const Interpreter& prepared);
void print_test_suite_summary(const TestSuiteReport& report, bool verbose);

// The whole arm; ends the process (0, 1, or 4 when there is no test).
[[noreturn]] void run_test_run_command(const cmd::TestRun& args);

}  // namespace zorv
