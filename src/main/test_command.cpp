// The fixture test command.
#include "main/test_command.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include "files/confined_path.hpp"
#include "support/current_executable.hpp"
#include "main/test_output_normalization.hpp"
#include "parser/lexer.hpp"
#include "parser/parser.hpp"

// Runs each fixture in tests/ through a child process of this same executable and compares the
// normalised output with a snapshot file beside the fixture. A fixture is first read, checked for
// a skip header and parsed in this process; only then is a child started, with its output
// collected through two pipes under a time limit. Verdicts accumulate in one RunState, which feeds
// the summary and the exit status. The children receive this process's environment, which the
// declaration here makes available.
extern char** environ;

namespace zorv {

namespace {

constexpr const char* kTestDirectory = "tests";

// A name that is nothing but the extension, ".zorv", is not a fixture, because its dot is at index
// 0. For "a.b.zorv" the last dot decides, so it is one.
bool is_fixture_name(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "zorv";
}

// The fixture entries in listing order, or nothing when tests/ cannot be
// listed.
std::optional<std::vector<std::string>> list_fixtures() {
    DIR* dir = ::opendir(kTestDirectory);
    if (!dir) return std::nullopt;
    std::vector<std::string> fixtures;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (is_fixture_name(name)) fixtures.push_back(std::string(kTestDirectory) + "/" + std::string(name));
    }
    ::closedir(dir);
    return fixtures;
}

std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    // For an empty file this sets the fail bit on out, but str() still gives the empty string, so
    // an empty file is not mistaken for one that cannot be opened.
    out << in.rdbuf();
    return out.str();
}

bool file_exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// A header naming test-run, or an inventory skip, in the first three lines.
bool skipped_by_header(std::string_view text) {
    // After a trailing newline start equals the text's size; substr accepts that and gives an
    // empty last line.
    size_t start = 0;
    for (int line_number = 0; line_number < 3 && start <= text.size(); ++line_number) {
        size_t newline = text.find('\n', start);
        std::string_view line = text.substr(start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // This marker may stand anywhere in the line, while the inventory one must be the first
        // thing after blanks.
        if (line.find("Run with: zorv test-run") != std::string_view::npos) return true;
        size_t first = line.find_first_not_of(" \t\n\r\v\f");
        if (first != std::string_view::npos && line.substr(first).starts_with("# Inventory: skip")) return true;
        if (newline == std::string_view::npos) break;
        start = newline + 1;
    }
    return false;
}

// Replaces what follows the last dot: "tests/a.zorv" becomes "tests/a.out" or
// "tests/a.interpreter.out". The fixture must contain a dot, which is_fixture_name has made sure
// of.
std::string with_extension(const std::string& fixture, std::string_view extension) {
    return fixture.substr(0, fixture.rfind('.') + 1) + std::string(extension);
}

// The lexer's and parser's findings as the lines printed under the
// fixture; empty when the fixture parses.
std::vector<std::string> syntax_findings(const std::string& source, const std::string& fixture) {
    std::vector<std::string> lines;
    LexResult lexed = tokenize(source, fixture);
    if (!lexed.errors.empty()) {
        for (const LexError& e : lexed.errors) {
            lines.push_back("Lexer error at " + std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message);
        }
        if (lexed.unlisted_errors > 0) lines.push_back(unlisted_errors_text(lexed.unlisted_errors));
        // Tokens from a source with lexical errors are not parsed, so the list holds findings of
        // one stage.
        return lines;
    }
    ParserState parser = ParserState::make(std::move(lexed.tokens));
    parser.record_spans = false;
    ParsedProgram parsed = parse_program(parser);
    for (const SyntaxError& e : parsed.errors) {
        lines.push_back("Parser error at " + std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message);
    }
    if (parsed.unlisted_errors > 0) lines.push_back(unlisted_errors_text(parsed.unlisted_errors));
    return lines;
}

const char* runtime_name(cmd::TestRuntime runtime) {
    switch (runtime) {
        case cmd::TestRuntime::Interpreter: return "interpreter";
        case cmd::TestRuntime::Vm: return "vm";
        case cmd::TestRuntime::Dual: return "dual";
    }
    // Reached for a value outside the enumerators, so that the function returns something in that
    // case too.
    return "dual";
}

// Totals shared by all fixtures of a run. A fixture counts as either skipped or runnable, and the
// two add up to those discovered. The three runtime counters tell which runtime matched a
// snapshot; regenerating one raises passed but none of them. Once failed is set it stays set and
// decides the exit status.
struct RunState {
    uint64_t skipped = 0, runnable = 0, passed = 0;
    uint64_t vm_primary = 0, interpreter_primary = 0, interpreter_fallback = 0;
    bool failed = false;
};

void print_line(const std::string& line) { std::cout << line << '\n'; }

void print_failure(const std::string& fixture, const std::string& message) {
    print_line("[✗] " + fixture);
    print_line(message);
}

// One fixture, from reading it to its verdict.
class FixtureRun {
public:
    FixtureRun(RunState& state, const std::string& fixture, bool update, cmd::TestRuntime runtime, bool verbose)
        : state_(state), fixture_(fixture), update_(update), runtime_(runtime), verbose_(verbose) {}

    // Each early return is a verdict or a skip. The header is looked at before the syntax, so a
    // skipped fixture need not even parse.
    void run() {
        if (verbose_) print_line("[i] Running fixture: " + fixture_);
        std::string source = read_text(fixture_).value_or("");
        if (skipped_by_header(source)) {
            ++state_.skipped;
            if (verbose_) print_line("[i] Skipping fixture by header policy: " + fixture_);
            return;
        }
        ++state_.runnable;
        std::string output_snapshot = with_extension(fixture_, "out");
        interpreter_snapshot_ = with_extension(fixture_, "interpreter.out");
        snapshot_ = output_snapshot;
        // An interpreter run prefers its own snapshot when there is one, for regenerating as well
        // as for comparing. A dual run keeps the common one here and consults the interpreter's in
        // compare().
        if (runtime_ == cmd::TestRuntime::Interpreter && file_exists(interpreter_snapshot_)) {
            snapshot_ = interpreter_snapshot_;
        }
        // Comes before any child is started and before regeneration, so a fixture with syntax
        // errors fails without touching its snapshot.
        std::vector<std::string> findings = syntax_findings(source, fixture_);
        if (!findings.empty()) {
            print_line("[✗] " + fixture_);
            for (const std::string& line : findings) print_line(line);
            state_.failed = true;
            return;
        }
        // The reported time starts after the parse, and in a dual run it covers both children when
        // the second is needed.
        start_ = std::chrono::steady_clock::now();
        auto executable = current_executable();
        if (!executable) return fail_with("Failed to locate current executable: " + executable.error());
        executable_ = std::move(*executable);
        // A missing snapshot is created from the current output and the fixture passes, even
        // without update.
        if (update_ || !file_exists(snapshot_)) return regenerate();
        compare();
    }

private:
    void fail_with(const std::string& message) {
        print_failure(fixture_, message);
        state_.failed = true;
    }

    // An empty result means the failure has been printed and recorded already, so callers just
    // return.
    std::optional<std::string> child_output(bool interpreter) {
        auto output = run_fixture_child(executable_, fixture_, interpreter, fixture_time_limit());
        if (!output) {
            fail_with(output.error());
            return std::nullopt;
        }
        return normalize_fixture_output(*output);
    }

    void pass(bool fallback) {
        auto elapsed = std::chrono::steady_clock::now() - start_;
        std::string line = "[✓] " + fixture_ + " (" + format_fixture_duration(elapsed) + ")";
        if (fallback) line += " [dual fallback: interpreter]";
        print_line(line);
        if (verbose_) print_line("    snapshot: " + snapshot_);
        ++state_.passed;
    }

    void regenerate() {
        // Dual regenerates from the interpreter, as the interpreter runtime does; only Vm takes
        // the VM's output.
        auto output = child_output(runtime_ != cmd::TestRuntime::Vm);
        if (!output) return;
        // The temporary stream is closed at the end of this statement, before the pass is
        // announced. The text stored is the normalised one.
        std::ofstream(snapshot_, std::ios::binary | std::ios::trunc) << *output;
        pass(false);
    }

    void compare() {
        std::string raw = read_text(snapshot_).value_or("");
        // The child's output arrives trimmed, so the snapshot is trimmed as well; a final newline
        // in the file makes no difference.
        std::string expected = normalize_fixture_output(trim_unicode_whitespace(raw));
        if (runtime_ != cmd::TestRuntime::Dual) {
            bool interpreter = runtime_ == cmd::TestRuntime::Interpreter;
            auto got = child_output(interpreter);
            if (!got) return;
            if (*got == expected) {
                // The conditional yields the counter itself, not a copy, so the increment lands in
                // the shared state.
                ++(interpreter ? state_.interpreter_primary : state_.vm_primary);
                return pass(false);
            }
            return mismatch(expected, *got, std::nullopt);
        }
        // The VM goes first, and the interpreter runs only when the VM's output differs. A VM
        // child that times out, or fails without output, ends the fixture here with no fallback.
        auto vm = child_output(false);
        if (!vm) return;
        if (*vm == expected) {
            ++state_.vm_primary;
            return pass(false);
        }
        // Unless the interpreter has its own snapshot, it is held to the same text as the VM.
        std::string interpreter_expected = expected;
        if (file_exists(interpreter_snapshot_)) {
            interpreter_expected = normalize_fixture_output(read_text(interpreter_snapshot_).value_or(""));
        }
        auto interpreted = child_output(true);
        if (!interpreted) return;
        if (*interpreted == interpreter_expected) {
            ++state_.interpreter_fallback;
            return pass(true);
        }
        // The expected text printed is the VM's, followed by both outputs.
        mismatch(expected, *vm, *interpreted);
    }

    void mismatch(const std::string& expected, const std::string& got, const std::optional<std::string>& fallback) {
        print_line("[✗] " + fixture_);
        print_line("Expected:");
        print_line(expected);
        print_line(std::string("Got (") + runtime_name(runtime_) + ")");
        print_line(got);
        print_line("");
        if (fallback) {
            print_line("Got (interpreter fallback)");
            print_line(*fallback);
            print_line("");
        }
        state_.failed = true;
    }

    // Refers to the caller's totals, which must outlive this object.
    RunState& state_;
    std::string fixture_;
    bool update_;
    cmd::TestRuntime runtime_;
    bool verbose_;
    std::string snapshot_;
    std::string interpreter_snapshot_;
    std::string executable_;
    std::chrono::steady_clock::time_point start_;
};

void print_summary(const RunState& state, cmd::TestRuntime runtime) {
    print_line("");
    print_line("[✓] Passed " + std::to_string(state.passed) + "/" + std::to_string(state.runnable) + " tests");
    // The test keeps the unsigned subtraction from wrapping. With 5 runnable, 3 passed and 1
    // skipped, the line below shows failed=2 and discovered=6.
    uint64_t failed = state.runnable > state.passed ? state.runnable - state.passed : 0;
    print_line("[i] Fixture outcomes: passed=" + std::to_string(state.passed) + ", failed=" + std::to_string(failed) +
               ", skipped=" + std::to_string(state.skipped) + ", expected_fail=0, runnable=" +
               std::to_string(state.runnable) + ", discovered=" + std::to_string(state.runnable + state.skipped));
    switch (runtime) {
        case cmd::TestRuntime::Vm:
            print_line("[i] Runtime strategy: vm (vm_primary=" + std::to_string(state.vm_primary) + ")");
            break;
        case cmd::TestRuntime::Dual:
            print_line("[i] Runtime strategy: dual (vm_primary=" + std::to_string(state.vm_primary) +
                       ", interpreter_fallback=" + std::to_string(state.interpreter_fallback) + ")");
            break;
        case cmd::TestRuntime::Interpreter:
            print_line("[i] Runtime strategy: interpreter (interpreter_primary=" +
                       std::to_string(state.interpreter_primary) + ")");
            break;
    }
}

// ---- the child process --------------------------------------------------------

struct ChildPipes {
    // Index 0 is the reading end and 1 the writing end; -1 marks an end that is not open. The
    // destructor closes what is left, which covers the early returns of run_fixture_child.
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    ~ChildPipes() {
        for (int fd : {out[0], out[1], err[0], err[1]}) {
            if (fd >= 0) ::close(fd);
        }
    }
};

std::string lossy_trimmed(const std::string& bytes) { return std::string(trim_unicode_whitespace(display_path(bytes))); }

// Reads both pipes until they close or the deadline passes; false on timeout.
bool drain_until(int out_fd, int err_fd, std::string& out, std::string& err,
                 std::chrono::steady_clock::time_point deadline) {
    // Both pipes are watched together: a child blocked on a full stderr pipe would not get to
    // close stdout, so reading them one after the other could hang until the deadline.
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The deadline is for the whole run and is tested on every turn, so a child that keeps
        // printing is stopped too. Less than a millisecond left is cut to 0 and counts as expired.
        if (left.count() <= 0) return false;
        // Capping the wait at one second also keeps the cast in range: a limit of 365 days is
        // 31,536,000,000 ms, more than a 32-bit int holds.
        int ready = ::poll(fds, 2, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) return true;
        for (int i = 0; i < 2 && ready > 0; ++i) {
            // Any event leads to a read, not just POLLIN, because a hang-up is confirmed by the
            // read that returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // poll skips entries with a negative descriptor. The pipe end itself stays open
                // until ChildPipes closes it.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    return true;
}

}  // namespace

std::chrono::seconds fixture_time_limit() {
    const char* value = std::getenv("ZORV_TEST_TIMEOUT_SECONDS");
    if (value) {
        char* end = nullptr;
        // strtoull signals overflow through errno and does not clear it on success, so it has to
        // be reset beforehand.
        errno = 0;
        unsigned long long seconds = std::strtoull(value, &end, 10);
        // The whole value must be a number from 1 to 31,536,000, which is 365 days. "30s" fails on
        // its trailing letter and "-5" wraps to a huge number above the bound; both give the
        // default.
        if (errno == 0 && end != value && *end == '\0' && seconds > 0 && seconds <= 86400ULL * 365) {
            return std::chrono::seconds(seconds);
        }
    }
    return std::chrono::seconds(kDefaultFixtureTimeoutSeconds);
}

// Picks the largest unit that the time reaches: 1,500,000 ns prints as "1.50ms" and 999 ns as
// "999.00ns". The unit is chosen before rounding, so 999,999 ns prints as "1000.00µs".
std::string format_fixture_duration(std::chrono::nanoseconds elapsed) {
    double ns = static_cast<double>(elapsed.count());
    const char* unit = "ns";
    double value = ns;
    if (ns >= 1e9) {
        value = ns / 1e9;
        unit = "s";
    } else if (ns >= 1e6) {
        value = ns / 1e6;
        unit = "ms";
    } else if (ns >= 1e3) {
        value = ns / 1e3;
        unit = "µs";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f%s", value, unit);
    return text;
}

// The child stays in our process group, so an interrupt from the terminal
// reaches it too; a fixture that outlives its time limit is killed.
Result<std::string, std::string> run_fixture_child(const std::string& executable, const std::string& fixture,
                                                   bool interpreter, std::chrono::seconds time_limit) {
    auto failure = [](int error) { return "Failed to execute test script: " + os_error_text(error); };
    ChildPipes pipes;
    // Close-on-exec keeps these descriptors out of the child; the copies that dup2 makes at 1 and
    // 2 do not carry the flag and survive. If the second pipe fails, the destructor closes the
    // first.
    if (::pipe2(pipes.out, O_CLOEXEC) != 0 || ::pipe2(pipes.err, O_CLOEXEC) != 0) return fail(failure(errno));
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // A fixture that reads its input meets the end of file at once instead of waiting on the
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipes.out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipes.err[1], 2);
    std::vector<std::string> words = {executable, "run", fixture};
    if (interpreter) words.emplace_back("--interpreter");
    std::vector<char*> argv;
    // The pointers lead into the strings in words, so that vector must be complete before this
    // loop and unchanged until the spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number, so errno is not consulted here.
    if (spawned != 0) return fail(failure(spawned));
    ::close(pipes.out[1]);
    ::close(pipes.err[1]);
    // As long as this process held a writing end, the reads would not see the end of the output.
    // The -1 keeps the destructor from closing the same numbers a second time.
    pipes.out[1] = pipes.err[1] = -1;

    std::string out, err;
    bool finished = drain_until(pipes.out[0], pipes.err[0], out, err, std::chrono::steady_clock::now() + time_limit);
    // Must come before the wait, which would otherwise block on a child that is still running.
    if (!finished) ::kill(pid, SIGKILL);
    int status = 0;
    // The child is reaped after a timeout too, so it does not remain as a zombie; a wait
    // interrupted by a signal is repeated.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fail(failure(errno));
    }
    if (!finished) {
        return fail("Fixture " + fixture + " timed out after " + std::to_string(time_limit.count()) + " seconds");
    }
    std::string stdout_text = lossy_trimmed(out);
    std::string stderr_text = lossy_trimmed(err);
    // Output takes precedence over the exit status: a child that fails with a message still
    // returns its text, so a snapshot can hold an expected error. Stderr follows stdout whatever
    // order they were written in.
    if (!stdout_text.empty() && !stderr_text.empty()) return stdout_text + "\n" + stderr_text;
    if (!stdout_text.empty()) return stdout_text;
    if (!stderr_text.empty()) return stderr_text;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string();
    // A child ended by a signal has no exit code and is reported as -1.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return fail("Fixture " + fixture + " exited with code " + std::to_string(code) + " and produced no output");
}

// Returns 5 when tests/ cannot be listed, 3 when a fixture failed and 0 otherwise, which includes
// a directory without fixtures. A failing fixture does not stop the ones after it.
int run_test_fixtures(bool update, cmd::TestRuntime runtime, bool verbose) {
    std::optional<std::vector<std::string>> fixtures = list_fixtures();
    if (!fixtures) {
        std::cerr << "[!] Failed to read test directory: " << kTestDirectory << '\n';
        return 5;
    }
    RunState state;
    for (const std::string& fixture : *fixtures) {
        FixtureRun(state, fixture, update, runtime, verbose).run();
        // Shows each verdict as soon as it is known, even when stdout is a file or a pipe.
        std::cout.flush();
    }
    print_summary(state, runtime);
    std::cout.flush();
    return state.failed ? 3 : 0;
}

}  // namespace zorv
