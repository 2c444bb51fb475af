// The test-run framework.
#include "main/test_run_command.hpp"

#include <chrono>
#include <iostream>

#include "errors/errors.hpp"
#include "interpreter/mod.hpp"
#include "main/diagnostic_output.hpp"
#include "main/run_setup.hpp"
#include "main/source_loading.hpp"

namespace zorv {

namespace {

using Clock = std::chrono::steady_clock;

// Clamps a negative span to 0, since the cast to an unsigned type would turn it into a huge
// number. The conversion to milliseconds drops the fraction, so 1.9 ms counts as 1.
uint64_t whole_ms_since(Clock::time_point start) {
    auto elapsed = Clock::now() - start;
    if (elapsed.count() < 0) return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// The message of a pending error, if one is pending; anything else pending
// is dropped.
std::optional<std::string> take_pending_error(Interpreter& in) {
    if (!in.pending) return std::nullopt;
    // The value is moved out before the reset, so the interpreter is left with nothing pending
    // whichever branch returns.
    Value pending = std::move(*in.pending);
    in.pending.reset();
    if (pending.is(ValueTag::Error)) return pending.text();
    if (pending.is(ValueTag::ErrorObject)) return pending.payload<ErrorObjectPayload>().message;
    return std::nullopt;
}

// The failure message of one test, or nothing when it passed.
std::optional<std::string> run_one_test(const TestSuite& suite, const StmtList& body, Interpreter& in) {
    // Setup, body and teardown share one interpreter, so the body can use what the setup left in
    // it. Errors come back through in.pending, which is therefore looked at after each part. The
    // first error ends the test, so the teardown runs only after a setup and body without one.
    if (suite.setup) {
        in.run_program(*suite.setup);
        if (auto error = take_pending_error(in)) return "Setup failed: " + *error;
    }
    for (const Stmt& stmt : body) {
        in.execute(stmt);
        if (auto error = take_pending_error(in)) return error;
    }
    if (suite.teardown) {
        in.run_program(*suite.teardown);
        if (auto error = take_pending_error(in)) return "Teardown failed: " + *error;
    }
    return std::nullopt;
}

// Terminal styles, left out when the colour decision says so.
std::string styled(std::string_view text, const char* sgr) {
    if (!colour_enabled()) return std::string(text);
    // The SGR number goes between ESC[ and m, and the closing ESC[0m resets the style so that it
    // does not run on into later text.
    return std::string("\x1b[") + sgr + "m" + std::string(text) + "\x1b[0m";
}

constexpr const char* kBold = "1";
constexpr const char* kBoldGreen = "1;32";
constexpr const char* kBoldRed = "1;31";
constexpr const char* kGreen = "32";
constexpr const char* kRed = "31";
constexpr const char* kDim = "2";

void print_result_line(const TestResult& result) {
    if (result.passed) {
        std::cout << "  " << styled("✓", kBoldGreen) << ' ' << styled(result.name, kGreen) << " ("
                  << result.duration_ms << "ms)\n";
        return;
    }
    std::cout << "  " << styled("✗", kBoldRed) << ' ' << styled(result.name, kRed) << " (" << result.duration_ms
              << "ms)\n";
    std::cout << "    " << styled("Error", kBoldRed) << ": " << styled(result.error.value_or(""), kDim) << '\n';
}

}  // namespace

// Walks the statements in source order. A later setup or teardown replaces an earlier one, also
// from inside a group, and the one left at the end applies to every test of the suite. Statements
// of other kinds are passed over.
void collect_test_suite(TestSuite& suite, const StmtList& statements) {
    for (const Stmt& stmt : statements) {
        if (const auto* test = stmt.get_if<st::Test>()) {
            suite.tests.emplace_back(test->name, test->body);
        } else if (const auto* setup = stmt.get_if<st::TestSetup>()) {
            suite.setup = setup->body;
        } else if (const auto* teardown = stmt.get_if<st::TestTeardown>()) {
            suite.teardown = teardown->body;
        } else if (const auto* group = stmt.get_if<st::TestGroup>()) {
            collect_test_suite(suite, group->tests);
        }
    }
}

// Appends to suite.results and copies the whole list into the report, so the suite is expected to
// come in without results.
TestSuiteReport run_test_suite(TestSuite& suite, const Interpreter& prepared) {
    Clock::time_point suite_start = Clock::now();
    for (const auto& [name, body] : suite.tests) {
        Clock::time_point start = Clock::now();
        std::optional<std::string> error;
        {
            // The block ends the interpreter's life before the time is taken, so a test's duration
            // covers building and destroying it too.
            Interpreter in(prepared.capabilities);
            in.environment = prepared.environment.clone();
            error = run_one_test(suite, body, in);
        }
        suite.results.push_back({name, !error, whole_ms_since(start), error});
    }
    TestSuiteReport report;
    report.total_duration_ms = whole_ms_since(suite_start);
    report.results = suite.results;
    report.total = report.results.size();
    // The conditional picks which counter to raise, so passed and failed add up to total.
    for (const TestResult& result : report.results) ++(result.passed ? report.passed : report.failed);
    return report;
}

void print_test_suite_summary(const TestSuiteReport& report, bool verbose) {
    // The parentheses matter: with braces the string would hold two characters instead of sixty.
    const std::string separator(60, '=');
    std::cout << '\n' << separator << '\n' << styled("Test Results", kBold) << '\n' << separator << '\n';
    if (verbose) {
        for (const TestResult& result : report.results) print_result_line(result);
        std::cout << '\n';
    }
    std::cout << "Tests: " << report.total << " total, " << styled(std::to_string(report.passed), kBoldGreen)
              << " passed, " << styled(std::to_string(report.failed), kBoldRed) << " failed\n";
    std::cout << "Time:  " << report.total_duration_ms << "ms\n";
    std::cout << separator << '\n' << '\n';
    if (report.failed == 0) {
        std::cout << styled("All tests passed! ✨", kBoldGreen) << '\n';
    } else {
        std::cout << styled(std::to_string(report.failed) + " test(s) failed", kBoldRed) << '\n';
    }
    std::cout.flush();
}

void run_test_run_command(const cmd::TestRun& args) {
    apply_net_destination_policy(args.capabilities);
    LoadedProgram program = load_program_source(args.file);
    Interpreter prepared(capability_flags_from_args(args.capabilities));
    TestSuite suite;
    collect_test_suite(suite, program.statements);
    // An empty suite has to stop here, because a report without any test has no failures and would
    // count as passed.
    if (suite.tests.empty()) {
        std::cout << "No tests found in " << args.file << '\n';
        std::cout.flush();
        exit_process(4);
    }
    TestSuiteReport report = run_test_suite(suite, prepared);
    print_test_suite_summary(report, args.verbose);
    exit_process(report.failed > 0 ? 1 : 0);
}

}  // namespace zorv
