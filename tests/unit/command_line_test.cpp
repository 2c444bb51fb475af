// The full command tree: the record each accepted command line yields, and
// the exit each refused one takes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "main/command_help.hpp"
#include "main/command_parser.hpp"
#include "main/exact_version.hpp"

namespace zorv {
namespace {

using Words = std::vector<std::string>;

// Runs the two stages of command line handling and returns one result type for both. parse_words
// matches the words against the tree, and commands_from_matches turns those matches into a typed
// record. The words start after the program name, so {"check", "app.zorv"} is a full command line
// here. Help and version requests also come back through the error side, so a failed result does
// not by itself mean a mistake by the user.
Result<Commands, CommandLineExit> parse(const Words& words) {
    auto matches = cli::parse_words(cli::root_command(), words);
    // The first stage's error is already a complete exit with status and texts, so it is handed on
    // unchanged.
    if (!matches) return fail(std::move(matches).error());
    auto commands = cli::commands_from_matches(*matches);
    // The second stage's error is read only for its message. usage_error wraps it so that callers
    // can check status, stdout_text and stderr_text in the same way whichever stage refused the
    // line.
    if (!commands) return fail(cli::usage_error(commands.error().message));
    return std::move(commands).value();
}

// Builds an expected record from T's defaults plus the fields that edit sets. Fields left alone in
// the lambda are still compared, so a row also pins the defaults of the options it does not
// mention. T has to be named at the call because nothing in the arguments gives it away; Edit is
// deduced from the lambda.
template <typename T, typename Edit>
Commands with(Edit edit) {
    T record;
    // The record is passed as an lvalue and the lambdas take auto&. A lambda taking its parameter
    // by value would change a copy, and the row would then expect plain defaults.
    edit(record);
    return Commands{std::move(record)};
}

// One row of the acceptance table. The expected side is the whole record, and many rows fill it by
// position: cmd::Check{"app.zorv", true, false, true} stands for -q and --json, with -v as the
// false between them. Reordering neighbouring bool fields in a record would still compile but
// change what such rows mean.
struct Accepted {
    Words words;
    Commands expected;
};

// Compares the entire record for each row, so an option that also disturbed an unrelated field
// would fail here. Bare rows such as {"serve"} or {"bench"} show that a command line without
// options equals the default-constructed record.
TEST(CommandLine, AcceptedCommandLinesYieldTheirRecords) {
    // The pack rows fix where options stop. In "ns cmd --json" the flag still belongs to pack run,
    // but in "ns cmd a --json" the word a has begun the command's own arguments, so --json is
    // passed along. A "--" placed before those arguments is dropped, while in "a -- b" it comes
    // too late and is kept. The bench rows cover short option spellings: -w0 gives 0, and
    // -w=18446744073709551615 drops the equals sign and gives the largest 64-bit value.
    const Accepted cases[] = {
        {{"upgrade"}, cmd::Upgrade{}},
        {{"upgrade", "v1.2.4", "--check", "--json", "--allow-downgrade"},
         cmd::Upgrade{"1.2.4", true, true, true}},
        {{"upgrade", "1.2.4"}, with<cmd::Upgrade>([](auto& u) { u.version = "1.2.4"; })},
        {{"agent", "new", "demo"}, cmd::Agent{cmd::agent::New{{.name = "demo"}}}},
        {{"agent", "new", "demo", "--provider=openai", "--dir", "d", "--no-git"},
         cmd::Agent{cmd::agent::New{{.name = "demo", .dir = "d", .provider = "openai", .no_git = true}}}},
        {{"agent", "run"}, cmd::Agent{cmd::agent::Run{}}},
        {{"agent", "run", "hi", "--file", "p.txt", "--quillbay", "--quillbay-profile", "x"},
         cmd::Agent{cmd::agent::Run{{.prompt = "hi", .file = "p.txt", .quillbay = true, .quillbay_profile = "x"}}}},
        {{"agent", "inspect", "--json"}, cmd::Agent{cmd::agent::Inspect{{true}}}},
        {{"agent", "eval"}, cmd::Agent{cmd::agent::Eval{}}},
        {{"agent", "auth", "set"}, cmd::Agent{cmd::agent::Auth{cmd::agent::AuthSet{}}}},
        {{"agent", "auth", "set", "--name", "KEY", "--from-env"},
         cmd::Agent{cmd::agent::Auth{cmd::agent::AuthSet{{.name = "KEY", .from_env = true}}}}},
        {{"agent", "auth", "status", "--project"},
         cmd::Agent{cmd::agent::Auth{cmd::agent::AuthStatus{{.project = true}}}}},
        {{"agent", "auth", "remove", "openai", "--json"},
         cmd::Agent{cmd::agent::Auth{cmd::agent::AuthRemove{{.provider = "openai", .json = true}}}}},
        {{"mcp", "make"}, cmd::Mcp{cmd::mcp::Make{}}},
        {{"mcp", "make", "repo", "--briskit-path", "kit", "--profile-only", "--no-ai", "--dry-run"},
         cmd::Mcp{cmd::mcp::Make{
             .repo = "repo", .briskit_path = "kit", .profile_only = true, .no_ai = true, .dry_run = true}}},
        {{"run", "app.zorv", "--jit", "a", "--jit"},
         with<cmd::Run>([](auto& r) {
             r.args.file = "app.zorv";
             // The first --jit follows the file but precedes any script argument, so it is still
             // an option of run.
             r.args.jit = true;
             // The word a starts the script arguments, and from there nothing is interpreted: the
             // second --jit reaches the script as text and is not refused as a repeated flag.
             r.args.script_args = {"a", "--jit"};
         })},
        {{"run", "--untrusted", "app.zorv", "--", "--x"},
         with<cmd::Run>([](auto& r) {
             r.args.file = "app.zorv";
             r.args.capabilities.untrusted = true;
             // The "--" ends option parsing and is itself removed, leaving only --x for the
             // script.
             r.args.script_args = {"--x"};
         })},
        {{"run", "app.zorv", "--scheduler-timeout-ms", "+25", "--name", "x"},
         with<cmd::Run>([](auto& r) {
             r.args.file = "app.zorv";
             // A leading plus sign is accepted in unsigned numbers, so "+25" is stored as 25.
             r.args.scheduler_timeout_ms = 25;
             // An option that run does not know, here --name, begins the script arguments instead
             // of being refused. Most other commands reject such a word as unexpected, which the
             // refusal table checks.
             r.args.script_args = {"--name", "x"};
         })},
        {{"check", "app.zorv"}, cmd::Check{"app.zorv"}},
        {{"check", "-q", "--json", "app.zorv"}, cmd::Check{"app.zorv", true, false, true}},
        {{"check", "app.zorv", "-v"}, cmd::Check{"app.zorv", false, true, false}},
        {{"serve"}, cmd::Serve{}},
        {{"serve", "site", "--port", "+80", "--hardened", "false", "--tls-cert", "c.pem", "--max-connections", "0"},
         with<cmd::Serve>([](auto& s) {
             s.dir = "site";
             s.port = 80;
             // This option takes an explicit true or false, unlike the plain flags, because its
             // default is true and a bare flag could not switch it off. Leaving out the value is
             // refused.
             s.hardened = false;
             s.tls_cert = "c.pem";
             // Zero is accepted as a value by the parser and stored as it is.
             s.max_connections = 0;
         })},
        {{"serve", "--port", "65535", "--cache-max-age", "4294967295", "--access-log", "site"},
         with<cmd::Serve>([](auto& s) {
             s.dir = "site";
             // The largest port that fits 16 bits. The refusal table holds its neighbour 65536, so
             // the two rows together pin the limit.
             s.port = 65535;
             // The largest unsigned 32-bit value, with 4294967296 as the refused neighbour. The u
             // suffix keeps the literal unsigned.
             s.cache_max_age = 4294967295u;
             s.access_log = true;
         })},
        {{"repl"}, cmd::Repl{}},
        {{"test"}, cmd::Test{}},
        {{"test", "--runtime", "vm", "-v", "--update"}, cmd::Test{true, cmd::TestRuntime::Vm, true}},
        {{"test", "--runtime=interpreter"}, cmd::Test{false, cmd::TestRuntime::Interpreter, false}},
        {{"test-run", "t.zorv", "-v", "--allow-fs-read"},
         with<cmd::TestRun>([](auto& t) {
             t.file = "t.zorv";
             t.verbose = true;
             // Capability flags land in a nested record. Here it sits directly in the test-run
             // record, whereas run reaches it through args.
             t.capabilities.allow_fs_read = true;
         })},
        {{"bench"}, cmd::Bench{}},
        {{"bench", "dir", "--warmup", "5"}, cmd::Bench{"dir", 10, 5}},
        {{"bench", "-i", "0", "-w0"}, cmd::Bench{std::nullopt, 0, 0}},
        {{"bench", "--iterations", "+3", "-w=18446744073709551615"},
         cmd::Bench{std::nullopt, 3, 18446744073709551615u}},
        {{"format", "a.zorv"}, cmd::Format{"a.zorv"}},
        {{"format", "a.txt", "--indent", "+2", "--line-length", "0", "--check", "--write"},
         cmd::Format{"a.txt", 2, 0, false, true, true, false}},
        {{"lint", "a.zorv", "--fix", "--json"}, cmd::Lint{"a.zorv", true, true}},
        {{"init"}, cmd::Init{}},
        {{"init", "--dir", "app", "--name", "demo"}, cmd::Init{"app", "demo"}},
        {{"package-add", "left-pad"}, cmd::PackageAdd{"left-pad"}},
        {{"package-add", "--version", "2", "left-pad"}, cmd::PackageAdd{"left-pad", "2"}},
        {{"package-add", "left-pad", "--version", "^1.2", "--manifest", "sub/zorv.toml"},
         cmd::PackageAdd{"left-pad", "^1.2", "sub/zorv.toml"}},
        {{"package-install", "--frozen"}, cmd::PackageInstall{std::nullopt, std::nullopt, true}},
        {{"package-publish", "--publish"}, cmd::PackagePublish{std::nullopt, true}},
        {{"pack", "run", "ns", "cmd"}, cmd::Pack{cmd::pack::Run{"ns", "cmd"}}},
        {{"pack", "run", "--json", "ns", "cmd"}, cmd::Pack{cmd::pack::Run{"ns", "cmd", true}}},
        {{"pack", "run", "ns", "cmd", "--json"}, cmd::Pack{cmd::pack::Run{"ns", "cmd", true}}},
        {{"pack", "run", "ns", "cmd", "a", "--json"},
         cmd::Pack{cmd::pack::Run{"ns", "cmd", false, false, {"a", "--json"}}}},
        {{"pack", "run", "ns", "cmd", "--verbose", "-x"},
         cmd::Pack{cmd::pack::Run{"ns", "cmd", false, false, {"--verbose", "-x"}}}},
        {{"pack", "run", "ns", "cmd", "--", "--json"},
         cmd::Pack{cmd::pack::Run{"ns", "cmd", false, false, {"--json"}}}},
        {{"pack", "run", "ns", "cmd", "a", "--", "b"},
         cmd::Pack{cmd::pack::Run{"ns", "cmd", false, false, {"a", "--", "b"}}}},
        {{"doctor"}, cmd::Doctor{}},
        {{"doctor", "generic", "--profile", "other", "--list-profiles"},
         cmd::Doctor{false, false, true, "other", "generic"}},
        {{"ecosystem", "golden-path"}, cmd::Ecosystem{cmd::ecosystem::GoldenPath{}}},
        {{"ecosystem", "golden-path", "--timeout-seconds", "+30", "--output-root", "out"},
         cmd::Ecosystem{cmd::ecosystem::GoldenPath{.output_root = "out", .timeout_seconds = 30}}},
        {{"docgen", "src"}, with<cmd::Docgen>([](auto& d) { d.path = "src"; })},
        {{"docgen", "src", "--format", "pdf", "--languages", "ruby,zig", "--public-only", "--include-private",
          "--external-link-timeout-ms", "0", "--max-discovery-depth", "+5"},
         with<cmd::Docgen>([](auto& d) {
             d.path = "src";
             d.format = "pdf";
             // The list stays one string; the parser does not split it at the comma.
             d.languages = "ruby,zig";
             d.public_only = true;
             // Both visibility flags may be given together and are stored independently. This
             // differs from pairs such as --quiet and --verbose, which exclude each other at parse
             // time.
             d.include_private = true;
             d.external_link_timeout_ms = 0;
             d.max_discovery_depth = 5;
         })},
        {{"bench-cross"},
         cmd::BenchCross{"benchmarks/cross-language/bench_parallel_map.zorv",
                         "benchmarks/cross-language/bench_process_pool.py", "python3"}},
        {{"bench-ssg", "--runs", "+3", "--variability-warning-threshold=-1", "--trend-warning-threshold", "1e1"},
         with<cmd::BenchSsg>([](auto& b) {
             // The script paths and the interpreter name are expected although the command line
             // mentions none of them, so this row also checks the defaults the parser supplies.
             b.zorv_script = "benchmarks/cross-language/bench_ssg.zorv";
             b.python_script = "benchmarks/cross-language/bench_ssg.py";
             b.python = "python3";
             b.runs = 3;
             // A negative number has to be attached with an equals sign. As a separate word, "-1"
             // would look like an option and leave the threshold without a value, as the refused
             // "--port -1" row shows.
             b.variability_warning_threshold = -1.0;
             // Exponent notation is accepted: "1e1" is 10.0.
             b.trend_warning_threshold = 10.0;
         })},
        {{"profile", "p.zorv"}, cmd::Profile{"p.zorv"}},
        {{"profile", "p.zorv", "--cpu", "--flamegraph", "f.out"}, cmd::Profile{"p.zorv", true, true, true, "f.out"}},
        {{"lsp-complete", "a.zorv", "--line", "3", "--column", "7"},
         with<cmd::LspComplete>([](auto& q) {
             q.file = "a.zorv";
             q.line = 3;
             q.column = 7;
         })},
        {{"lsp-definition", "--line", "+12", "--column", "0", "a.zorv", "--json"},
         with<cmd::LspDefinition>([](auto& q) {
             q.file = "a.zorv";
             // The column is not set here, so the row relies on the record's default being equal
             // to the 0 given on the command line.
             q.line = 12;
             q.json = true;
         })},
        {{"lsp-references", "a.zorv", "--line", "1", "--column", "2", "--include-definition"},
         cmd::LspReferences{"a.zorv", 1, 2, true, false}},
        {{"lsp-hover", "a.zorv", "--line", "1", "--column", "2"},
         with<cmd::LspHover>([](auto& q) {
             q.file = "a.zorv";
             q.line = 1;
             q.column = 2;
         })},
        {{"lsp-diagnostics", "a.zorv", "--json"}, cmd::LspDiagnostics{"a.zorv", true}},
        {{"lsp-rename", "a.zorv", "--line", "1", "--column", "2", "--new-name="}, cmd::LspRename{"a.zorv", 1, 2, ""}},
        {{"lsp-code-actions", "a.zorv"}, cmd::LspCodeActions{"a.zorv"}},
        {{"lsp"}, cmd::Lsp{}},
        {{"lsp", "--deterministic-logs", "--request-timeout-ms", "0"}, cmd::Lsp{true, 0}},
    };
    for (const Accepted& c : cases) {
        auto parsed = parse(c.words);
        // Has to be an ASSERT, because the next line dereferences the result. The streamed text is
        // evaluated only when the check fails, which is the only time an error exists to be read.
        ASSERT_TRUE(parsed) << c.words.front() << ": " << parsed.error().stderr_text;
        // A bare boolean comparison cannot show which field differs, so the message identifies the
        // row by its first word and its word count. The three accepted check rows, for example,
        // have 2, 4 and 3 words.
        EXPECT_TRUE(*parsed == c.expected) << "words starting " << c.words.front() << " " << c.words.size();
    }
}

// Kept apart from the table because NaN never compares equal to itself, so a whole-record
// comparison would fail even on a correct parse.
TEST(CommandLine, BenchSsgDefaultsAndSpecialNumbers) {
    auto parsed = parse({"bench-ssg", "--throughput-gate-ms", "NaN"});
    ASSERT_TRUE(parsed);
    const auto& bench = std::get<cmd::BenchSsg>(*parsed);
    EXPECT_TRUE(std::isnan(*bench.throughput_gate_ms));
    // Only the gate was given, so this and the following expectations read defaults.
    EXPECT_EQ(bench.warmup_runs, 0u);
    EXPECT_EQ(bench.runs, 1u);
    EXPECT_FALSE(bench.tmp_dir);
    // Exact comparison of doubles works here because 7.5 and 42.0 have exact binary
    // representations.
    EXPECT_EQ(bench.mean_median_drift_warning_threshold, 7.5);
    EXPECT_EQ(bench.range_spread_warning_threshold, 42.0);
    // The equals sign is needed for the same reason as with negative numbers: the value starts
    // with a dash.
    auto infinite = parse({"bench-ssg", "--throughput-gate-ms=-Infinity"});
    ASSERT_TRUE(infinite);
    EXPECT_EQ(*std::get<cmd::BenchSsg>(*infinite).throughput_gate_ms, -INFINITY);
}

// One row of the refusal table. Only a fragment of stderr is held, so the text around it can
// change without touching the row.
struct Refused {
    Words words;
    int status;
    std::string message;  // a part of stderr
};

// Refusals from either stage have to look alike to the caller: status 2, an explanation on stderr
// and nothing on stdout.
TEST(CommandLine, RefusedCommandLinesEndWithTheirExit) {
    // Many rows sit one step past an accepted value, such as 18446744073709551616 for 64-bit
    // numbers. Group commands without a subcommand, like {"agent"}, print their usage but still
    // count as errors. The strings built from bytes such as \xff are not valid UTF-8, and the
    // expected fragment stops at the opening quote, so the rows do not fix how those bytes are
    // shown. {"pack", "run", "ns", "--verbose", "cmd"} is refused because an unknown option may
    // only begin the command's arguments once both names are present.
    const Refused cases[] = {
        {{"--frobnicate"}, 2, "The following argument was not expected: --frobnicate"},
        {{"upgrade", "1.2"}, 2, "use an exact stable version such as 1.2.4 (ranges are unsupported)"},
        {{"upgrade", "^1.2"}, 2, "use an exact stable version such as 1.2.4"},
        {{"upgrade", "V1.2.4"}, 2, "use an exact stable version such as 1.2.4"},
        {{"upgrade", "vv1.2.4"}, 2, "use an exact stable version such as 1.2.4"},
        {{"upgrade", "01.2.4"}, 2, "use an exact stable version such as 1.2.4"},
        {{"upgrade", "1.2.4-rc.1"}, 2, "prerelease and build-metadata versions are unsupported"},
        {{"upgrade", "1.2.4+build.5"}, 2, "prerelease and build-metadata versions are unsupported"},
        {{"agent"}, 2, "Usage: zorv agent <COMMAND>"},
        {{"agent", "auth"}, 2, "Usage: zorv agent auth <COMMAND>"},
        {{"agent", "bogus"}, 2, "unrecognized subcommand 'bogus'"},
        {{"agent", "new"}, 2, "NAME is required"},
        {{"agent", "new", "demo", "--credential-stdin", "--no-credential"}, 2, "excludes"},
        {{"agent", "new", "demo", "--provider"}, 2, "--provider requires a value"},
        {{"agent", "run", "--quillbay-profile", "x"}, 2, "--quillbay-profile requires --quillbay"},
        {{"agent", "auth", "set", "openai", "--name", "K"}, 2, "PROVIDER excludes --name"},
        {{"agent", "auth", "set", "--from-stdin", "--from-env"}, 2, "--from-stdin excludes --from-env"},
        {{"agent", "auth", "status", "p", "--name", "K"}, 2, "PROVIDER excludes --name"},
        {{"agent", "new", std::string("de\xff", 3)}, 2, "NAME: '"},
        {{"mcp"}, 2, "Usage: zorv mcp <COMMAND>"},
        {{"mcp", "make", "--artifacts-only", "--profile-only"}, 2, "--profile-only excludes --artifacts-only"},
        {{"run"}, 2, "FILE is required"},
        {{"run", "--measurements", "m.json", "a.zorv", "--interpreter"}, 2, "excludes"},
        {{"run", "a.zorv", "--scheduler-timeout-ms", "18446744073709551616"}, 2, "is not an unsigned 64-bit integer"},
        {{"run", "a.zorv", std::string("\xc3", 1)}, 2, "SCRIPT_ARGS: '"},
        {{"check"}, 2, "FILE is required"},
        {{"check", "a", "b"}, 2, "The following argument was not expected: b"},
        {{"check", "-qv", "a"}, 2, "--quiet excludes --verbose"},
        {{"check", "-q", "-v", "a"}, 2, "--quiet excludes --verbose"},
        {{"check", "--version"}, 2, "The following argument was not expected: --version"},
        {{"check", "a", "--json=true"}, 2, "--json does not take a value"},
        {{"check", "a", "--json", "--json"}, 2, "--json was given more than once"},
        {{"serve", "a", "b"}, 2, "The following argument was not expected: b"},
        {{"serve", "--port", "65536"}, 2, "--port: '65536' is not an unsigned 16-bit integer"},
        {{"serve", "--port", "-1"}, 2, "--port requires a value"},
        {{"serve", "--port", "0x50"}, 2, "is not an unsigned 16-bit integer"},
        {{"serve", "--port", " 80"}, 2, "is not an unsigned 16-bit integer"},
        {{"serve", "--hardened"}, 2, "--hardened requires a value"},
        {{"serve", "--hardened", "--port", "1"}, 2, "--hardened requires a value"},
        {{"serve", "--hardened", "yes"}, 2, "is not true or false"},
        {{"serve", "--cache-max-age", "4294967296"}, 2, "is not an unsigned 32-bit integer"},
        {{"repl", "x"}, 2, "The following argument was not expected: x"},
        {{"test", "--runtime", "VM"}, 2, "--runtime: 'VM' is not one of: interpreter, vm, dual"},
        {{"test-run"}, 2, "FILE is required"},
        {{"bench", "-i", "3.5"}, 2, "is not an unsigned size"},
        {{"bench", "--warmup", "18446744073709551616"}, 2, "is not an unsigned size"},
        {{"bench", "--iterations"}, 2, "--iterations requires a value"},
        {{"format"}, 2, "FILE is required"},
        {{"format", "a", "--indent", "-2"}, 2, "--indent requires a value"},
        {{"format", "a", "--indent=-2"}, 2, "is not an unsigned size"},
        {{"init", "app"}, 2, "The following argument was not expected: app"},
        {{"package-add"}, 2, "NAME is required"},
        {{"package-add", "left-pad", "1.2"}, 2, "The following argument was not expected: 1.2"},
        {{"package-add", "left-pad", "--version"}, 2, "--version requires a value"},
        {{"package-install", "--frozen=yes"}, 2, "--frozen does not take a value"},
        {{"pack"}, 2, "Usage: zorv pack <COMMAND>"},
        {{"pack", "run"}, 2, "NAMESPACE is required"},
        {{"pack", "run", "ns"}, 2, "COMMAND is required"},
        {{"pack", "run", "ns", "--verbose", "cmd"}, 2, "The following argument was not expected: --verbose"},
        {{"pack", "bogus"}, 2, "unrecognized subcommand 'bogus'"},
        {{"doctor", "a", "b"}, 2, "The following argument was not expected: b"},
        {{"ecosystem"}, 2, "Usage: zorv ecosystem <COMMAND>"},
        {{"ecosystem", "golden-path", "extra"}, 2, "The following argument was not expected: extra"},
        {{"ecosystem", "golden-path", "--timeout-seconds", "-1"}, 2, "--timeout-seconds requires a value"},
        {{"docgen"}, 2, "PATH is required"},
        {{"docgen", "p", "--max-link-checks", "18446744073709551616"}, 2, "is not an unsigned size"},
        {{"docgen", "p", "--max-discovery-depth=-1"}, 2, "is not an unsigned size"},
        {{"docgen", "p", "--max-discovery-depth", "1.5"}, 2, "is not an unsigned size"},
        {{"bench-ssg", "--runs=-3"}, 2, "is not an unsigned size"},
        {{"bench-ssg", "--runs", ""}, 2, "--runs: '' is not an unsigned size"},
        {{"bench-ssg", "--trend-warning-threshold", "abc"}, 2, "is not a number"},
        {{"bench-ssg", "--trend-warning-threshold", "nan(1)"}, 2, "is not a number"},
        {{"profile"}, 2, "FILE is required"},
        {{"profile", "p", "--flamegraph"}, 2, "--flamegraph requires a value"},
        {{"profile", "p", "--cpu=true"}, 2, "--cpu does not take a value"},
        {{"lsp-complete", "a", "--line", "1"}, 2, "--column is required"},
        {{"lsp-complete", "a", "--line", "1.5", "--column", "1"}, 2, "is not an unsigned size"},
        {{"lsp-complete", "a", "--line=", "--column", "1"}, 2, "--line: '' is not an unsigned size"},
        {{"lsp-rename", "a", "--line", "1", "--column", "1"}, 2, "--new-name is required"},
        {{"lsp-diagnostics", "a", "--line", "1"}, 2, "The following argument was not expected: --line"},
        {{"lsp", "x"}, 2, "The following argument was not expected: x"},
        {{"help", "bogus"}, 2, "unrecognized subcommand 'bogus'"},
    };
    for (const Refused& c : cases) {
        auto parsed = parse(c.words);
        // Stops the test if the line was accepted, since the checks below read the error.
        ASSERT_FALSE(parsed) << c.words.front() << " " << c.words.size();
        EXPECT_EQ(parsed.error().status, c.status) << c.message;
        EXPECT_NE(parsed.error().stderr_text.find(c.message), std::string::npos)
            << "expected '" << c.message << "' in: " << parsed.error().stderr_text;
        // Keeps diagnostics out of stdout, where they could be mistaken for a command's output.
        EXPECT_TRUE(parsed.error().stdout_text.empty()) << c.message;
    }
}

// One row of the help table. It has no status field because the test expects 0 for each row.
struct HelpCase {
    Words words;
    std::string contains;  // a part of stdout
};

// Help and version requests yield no record, so they take the same failed path as refusals. Status
// 0 and text on stdout are what set them apart.
TEST(CommandLine, HelpAndVersionRequestsPrintOnStdout) {
    // Some fragments include layout on purpose. "Commands:\n  upgrade " requires upgrade to be the
    // first command listed, and the --quiet row fixes the spacing between an option and its
    // description. Both word orders, {"help", "check"} and {"check", "--help"}, are covered, as is
    // help asked for inside a group with {"agent", "help", "new"}.
    const HelpCase cases[] = {
        {{"--version"}, "zorv 1.8.2\n"},
        {{"-V"}, "zorv 1.8.2\n"},
        {{"--help"}, "Usage: zorv [OPTIONS] [COMMAND]"},
        {{"help"}, "Commands:\n  upgrade "},
        {{"help", "check"}, "Usage: zorv check [OPTIONS] <FILE>"},
        {{"check", "--help"}, "  -q, --quiet    Suppress success output (failures still print diagnostics)\n"},
        {{"help", "agent", "auth", "set"}, "Usage: zorv agent auth set [OPTIONS] [PROVIDER]"},
        {{"agent", "help", "new"}, "Usage: zorv agent new [OPTIONS] <NAME>"},
        {{"pack", "run", "-h"}, "[COMMAND_ARGS]..."},
        {{"serve", "--help"}, "[default: true] [possible values: true, false]"},
        {{"bench", "--help"}, "Number of iterations per benchmark (default: 10) [default: 10]"},
        {{"bench-ssg", "--help"}, "CV threshold (%) for measurement variability warnings [default: 5]\n"},
        {{"test", "--help"}, "- dual: Run VM first and fall back to interpreter only when VM output does not match"},
        {{"lsp-complete", "--help"}, "Usage: zorv lsp-complete [OPTIONS] --line <LINE> --column <COLUMN> <FILE>"},
        {{"help", "run"}, "  [SCRIPT_ARGS]..."},
    };
    for (const HelpCase& c : cases) {
        auto parsed = parse(c.words);
        ASSERT_FALSE(parsed) << c.contains;
        EXPECT_EQ(parsed.error().status, 0) << c.contains;
        EXPECT_NE(parsed.error().stdout_text.find(c.contains), std::string::npos)
            << "expected '" << c.contains << "' in: " << parsed.error().stdout_text;
    }
}

// The run entry of the tree and the fast run command line describe the
// same options with the same texts; the tree's help has no version line.
TEST(CommandLine, RunHelpAgreesWithTheFastRunCommandLine) {
    // This parser expects the program name as its first word, unlike parse in this file.
    auto fast = parse_fast_run_arguments({"zorv", "--help"});
    ASSERT_FALSE(fast);
    auto tree = parse({"help", "run"});
    ASSERT_FALSE(tree);
    // Points into the command tree and is used after the loop, so root_command() has to expose
    // storage that outlives the loop's expression.
    const cli::CommandSpec* run = nullptr;
    for (const auto& command : cli::root_command().subcommands) {
        if (command.name == "run") run = &command;
    }
    // Without this stop, a renamed run entry would lead to a null dereference below.
    ASSERT_NE(run, nullptr);
    // The check goes one way: each argument in the tree has to appear in the fast help. An option
    // found only in the fast help would not be noticed here.
    for (const cli::ArgSpec& arg : run->args) {
        EXPECT_NE(fast.error().stdout_text.find(std::string(arg.help)), std::string::npos) << arg.id;
        // Positional arguments are matched by their help text alone, since they have no long
        // option name to look for.
        if (!arg.is_positional()) {
            EXPECT_NE(fast.error().stdout_text.find(cli::long_name(arg)), std::string::npos) << arg.id;
        }
    }
    EXPECT_EQ(tree.error().stdout_text.find("--version"), std::string::npos);
}

// An unknown first word is not an error at the top level: matching succeeds and hands the words
// on. Unknown words inside a group, such as {"agent", "bogus"}, are refused, and so is an unknown
// leading option like --frobnicate. The test calls parse_words directly to look at the matches
// before any conversion to a record.
TEST(CommandLine, UnknownFirstWordsAreExternal) {
    for (const Words& words : {Words{"mypack", "lint", "--json"}, Words{""}, Words{"RUN", "x.zorv"}}) {
        auto matches = cli::parse_words(cli::root_command(), words);
        ASSERT_TRUE(matches);
        // A null subcommand is the sign of an external command, so callers have to check it before
        // using the pointer.
        ASSERT_TRUE(matches->subcommand == nullptr);
        // The first word is kept with the rest, so the receiver still sees which command was asked
        // for.
        EXPECT_EQ(matches->external, words);
    }
    EXPECT_TRUE(cli::is_subcommand_name("lsp-code-actions"));
    // help is handled as a request by the parser but is not an entry of the tree, so it does not
    // count as a subcommand name.
    EXPECT_FALSE(cli::is_subcommand_name("help"));
    // Names are matched by exact case, in line with {"RUN", "x.zorv"} being external above.
    EXPECT_FALSE(cli::is_subcommand_name("Check"));
}

// Pins both the set and the order of the top-level commands. Adding, removing or moving one in the
// tree means changing this list at the same position.
TEST(CommandLine, TreeListsTheSubcommandsInOrder) {
    const char* order[] = {"upgrade", "agent", "mcp", "run", "check", "serve", "repl", "test", "test-run", "bench",
                           "format", "lint", "init", "package-add", "package-install", "package-publish", "pack",
                           "doctor", "ecosystem", "docgen", "bench-cross", "bench-ssg", "profile", "lsp-complete",
                           "lsp-definition", "lsp-references", "lsp-hover", "lsp-diagnostics", "lsp-rename",
                           "lsp-code-actions", "lsp"};
    auto subcommands = cli::root_command().subcommands;
    // The sizes have to agree before the loop, because it indexes order by the tree's length.
    ASSERT_EQ(subcommands.size(), std::size(order));
    for (size_t i = 0; i < subcommands.size(); ++i) EXPECT_EQ(subcommands[i].name, order[i]);
}

// A single leading v is dropped and the rest has to be three plain numbers. Refusals come with one
// of two messages, and the last three checks show which input gets which.
TEST(ExactStableVersion, CanonicalFormOrRefusal) {
    EXPECT_EQ(parse_exact_stable_version("v1.9.0").value(), "1.9.0");
    EXPECT_EQ(parse_exact_stable_version("10.20.30").value(), "10.20.30");
    EXPECT_FALSE(parse_exact_stable_version(""));
    EXPECT_FALSE(parse_exact_stable_version("1.2.3.4"));
    EXPECT_FALSE(parse_exact_stable_version(" 1.2.3"));
    // An empty prerelease part is not valid in semantic versioning, so the input gets the general
    // message and not the one about prereleases.
    EXPECT_EQ(parse_exact_stable_version("1.2.3-").error(),
              "use an exact stable version such as 1.2.4 (ranges are unsupported)");
    // Numeric prerelease identifiers may not have leading zeros, so "01" makes the whole version
    // malformed. By contrast, "1.2.4-rc.1" in the refusal table is well formed and gets the
    // specific message.
    EXPECT_EQ(parse_exact_stable_version("1.2.3-01").error(),
              "use an exact stable version such as 1.2.4 (ranges are unsupported)");
    // Build metadata may have leading zeros, so "001" is well formed. The version is recognised as
    // carrying metadata and refused for that reason.
    EXPECT_EQ(parse_exact_stable_version("1.2.3+001").error(),
              "prerelease and build-metadata versions are unsupported; use an exact stable release");
}

}  // namespace
}  // namespace zorv
