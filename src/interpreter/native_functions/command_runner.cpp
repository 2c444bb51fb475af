// The command runner. Reader threads own their pipe and finish at end of
// stream; the run sees a reader finished when it holds the only reference
// to the reader's result, so no lock is held while waiting or sleeping.
#include "interpreter/native_functions/command_runner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include "confined_path.hpp"
#include "main/interrupt_flags.hpp"

// Spawns a child with both output streams on pipes, drains each on its own thread and polls until
// the child is collected and both readers are done, or until the deadline or an interrupt. Each
// pipe end has one owner at a time: Pipes first, then the reader thread that closes it. Results
// travel through shared PumpResult slots, which the run reads only after joining the readers. The
// wait status is gathered once, either by the polling waitpid or by kill_and_reap, and the outcome
// is built from it at the end.
extern char** environ;

namespace zorv {

namespace {

// Written by one reader thread; the run looks at the fields after join, which makes those writes
// visible.
struct PumpResult {
    std::string bytes;
    bool truncated = false;
    std::string error;  // a read failure, empty when none
};

// Reads the pipe to its end, keeping at most `limit` bytes; closes it.
void pump(int fd, uint64_t limit, std::shared_ptr<PumpResult> result) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result->error = os_error_text(errno);
            break;
        }
        if (n == 0) break;
        // Comparing first keeps the unsigned subtraction from wrapping. With limit 10 and 8 bytes
        // held, room is 2; a read of 5 sets truncated and appends 2.
        uint64_t room = limit > result->bytes.size() ? limit - result->bytes.size() : 0;
        if (static_cast<uint64_t>(n) > room) result->truncated = true;
        // Past the limit this appends nothing but the loop reads on, so the child does not block
        // on a full pipe.
        result->bytes.append(buffer, static_cast<size_t>(std::min<uint64_t>(room, static_cast<uint64_t>(n))));
    }
    ::close(fd);
}

// pump's parameter is the other reference and goes away when pump returns, so a count of 1 means
// the pipe is drained and closed.
bool finished(const std::shared_ptr<PumpResult>& slot) { return slot.use_count() == 1; }

void sleep_poll_interval() {
    timespec left{0, 10'000'000};
    // clock_nanosleep returns its error instead of setting errno, and writes the unslept time to
    // `left`, so a retry after a signal sleeps only the remainder.
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}

Failure<CommandRunFailure> failure(std::string message) { return fail(CommandRunFailure{false, std::move(message), {}}); }

// Closes whatever it still owns on every return path; -1 marks an end that was never opened, is
// already closed or was handed to a thread.
struct Pipes {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    ~Pipes() {
        for (int fd : {out[0], out[1], err[0], err[1]}) {
            if (fd >= 0) ::close(fd);
        }
    }
};

// Starts the child in a session of its own; the pid or the spawn errno.
Result<pid_t, int> spawn_child(const std::string& program, const std::vector<std::string>& arguments, Pipes& pipes) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // As session leader the child also leads a process group whose id is its pid, which is what
    // makes kill(-pid) reach its descendants in that group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 leaves descriptors 1 and 2 open across exec, while the O_CLOEXEC originals vanish
    // there.
    posix_spawn_file_actions_adddup2(&actions, pipes.out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipes.err[1], 2);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers refer into `words`, which must not grow or change from here until the spawn
    // returns.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Returns the error number directly, so errno is not consulted.
    int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return fail(spawned);
    return pid;
}

// Kills the child's process group and collects it; false when the wait fails.
bool kill_and_reap(pid_t pid, int& status, int& error) {
    // Falls back to the child alone when the group cannot be signalled.
    if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = errno;
            return false;
        }
    }
    return true;
}

}  // namespace

Result<CommandRunOutcome, CommandRunFailure> run_command_with_timeout(const std::string& program,
                                                                      const std::vector<std::string>& arguments,
                                                                      const CommandRunOptions& options,
                                                                      const std::string& label) {
    install_process_interrupt_handlers();
    Pipes pipes;
    if (::pipe2(pipes.out, O_CLOEXEC) != 0 || ::pipe2(pipes.err, O_CLOEXEC) != 0) {
        return failure("Failed to spawn process '" + label + "': " + os_error_text(errno));
    }
    Result<pid_t, int> spawned = spawn_child(program, arguments, pipes);
    if (!spawned) {
        std::string reason = os_error_text(spawned.error());
        return fail(CommandRunFailure{spawned.error() == ENOENT, "Failed to spawn process '" + label + "': " + reason,
                                      reason});
    }
    pid_t pid = *spawned;
    ::close(pipes.out[1]);
    ::close(pipes.err[1]);
    // The parent's write ends had to be closed, or the readers would never see end of stream; -1
    // keeps the destructor from closing them twice.
    pipes.out[1] = pipes.err[1] = -1;

    auto out_slot = std::make_shared<PumpResult>(), err_slot = std::make_shared<PumpResult>();
    int status = 0, wait_error = 0;
    std::thread out_reader, err_reader;
    try {
        out_reader = std::thread(pump, pipes.out[0], options.max_output_bytes, out_slot);
        // Given up only once the thread exists: if its constructor throws, Pipes still owns the
        // descriptor and closes it.
        pipes.out[0] = -1;
        err_reader = std::thread(pump, pipes.err[0], options.max_output_bytes, err_slot);
        pipes.err[0] = -1;
    } catch (const std::system_error&) {
        // Killing first closes the child's write ends, so a reader already started can reach end
        // of stream and be joined; destroying a joinable thread would terminate the process.
        kill_and_reap(pid, status, wait_error);
        if (out_reader.joinable()) out_reader.join();
        return failure("Failed to start output reader for process '" + label + "'");
    }

    CommandRunOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(options.timeout_ms);
    bool collected = false;
    for (;;) {
        if (!collected) {
            pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done < 0 && errno != EINTR) {
                std::string message = "Failed while waiting for process '" + label + "': " + os_error_text(errno);
                // Detached readers stay valid, as each owns its descriptor and shares ownership of
                // its slot.
                out_reader.detach();
                err_reader.detach();
                return failure(std::move(message));
            }
            // waitpid gives 0 while the child runs. Once true, the pid is not waited for again.
            collected = done == pid;
        }
        // The child's exit is not enough: output may still be unread, or a descendant may hold a
        // pipe open.
        if (collected && finished(out_slot) && finished(err_slot)) break;
        bool cancel = process_interrupted();
        // The limit covers draining as well as running; with timeout_ms 0, a first pass that is
        // not finished is already late.
        bool late = std::chrono::steady_clock::now() - start >= limit;
        if (cancel || late) {
            (cancel ? outcome.cancelled : outcome.timed_out) = true;
            if (!collected && !kill_and_reap(pid, status, wait_error)) {
                out_reader.detach();
                err_reader.detach();
                return failure("Failed to terminate " + std::string(cancel ? "cancelled" : "timed-out") +
                               " process '" + label + "': " + os_error_text(wait_error));
            }
            // `collected` stays false after kill_and_reap, so this runs only for a child that had
            // exited by itself earlier.
            if (collected) ::kill(-pid, SIGKILL);  // descendants still holding the pipes
            break;
        }
        sleep_poll_interval();
    }
    out_reader.join();
    err_reader.join();
    // A read failure discards the output of both streams and takes precedence over a timeout or
    // cancellation.
    if (!out_slot->error.empty()) return failure("Failed to read stdout for process '" + label + "': " + out_slot->error);
    if (!err_slot->error.empty()) return failure("Failed to read stderr for process '" + label + "': " + err_slot->error);
    outcome.stdout_bytes = std::move(out_slot->bytes);
    outcome.stderr_bytes = std::move(err_slot->bytes);
    outcome.stdout_truncated = out_slot->truncated;
    outcome.stderr_truncated = err_slot->truncated;
    // The low seven bits hold the ending signal: status 0x0300 gives exit code 3, status 9 gives
    // -1.
    outcome.exit_code = (status & 0x7f) == 0 ? WEXITSTATUS(status) : -1;
    // The flags matter because a child may exit with 0 and still time out while a descendant holds
    // its pipes.
    outcome.success = status == 0 && !outcome.timed_out && !outcome.cancelled;
    return outcome;
}

}  // namespace zorv
