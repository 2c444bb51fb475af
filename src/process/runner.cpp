// The command runner. The child is started with posix_spawn in a session
// of its own; the run waits on a pidfd and on an eventfd the pumps bump
// when they end, so it wakes at once when the child is done and otherwise
// every 10 ms to look at the deadline and the cancellation sources.
#include "process/runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>

#include "builtins/random.hpp"
#include "files/confined_path.hpp"
#include "main/interrupt_flags.hpp"
#include "process/output_pump.hpp"
#include "files/plain_io.hpp"
#include "process/env.hpp"
#include "process/terminal_handover.hpp"

namespace zorv {

namespace {

using Clock = std::chrono::steady_clock;
using EnvList = std::vector<std::pair<std::string, std::string>>;

constexpr int kStepMs = 10;
constexpr int kPipeBytes = 1 << 20;

Failure<ProcessRunFailure> failure(std::string message, ProcessFailureStage stage = ProcessFailureStage::Spawn,
                                   std::string reason = {}) {
    if (reason.empty()) reason = message;
    return fail(ProcessRunFailure{std::move(message), 0, stage, std::move(reason)});
}

Failure<ProcessRunFailure> spawn_failure(const std::string& prefix, int error) {
    return fail(ProcessRunFailure{prefix + os_error_text(error), error, ProcessFailureStage::Spawn, os_error_text(error)});
}

void set_variable(EnvList& env, const std::string& name, std::string value) {
    auto found = std::find_if(env.begin(), env.end(), [&](const auto& entry) { return entry.first == name; });
    if (found != env.end()) {
        found->second = std::move(value);
    } else {
        env.emplace_back(name, std::move(value));
    }
}

// The child's environment, from one snapshot of ours taken under the
// environment lock. A name the C environment cannot hold is refused: "A=B"
// would reach the child as the variable A.
Result<EnvList, std::string> child_environment(const ProcessOptions& options) {
    for (const auto& [name, value] : options.env) {
        if (auto refused = env_name_refusal(name)) return fail(std::move(*refused));
    }
    EnvList current = env_snapshot();
    EnvList env;
    if (options.env_allow) {
        for (const std::string& name : *options.env_allow) {
            if (name.find('\0') != std::string::npos) continue;
            auto found =
                std::find_if(current.begin(), current.end(), [&](const auto& entry) { return entry.first == name; });
            if (found != current.end()) set_variable(env, name, found->second);
        }
    } else if (options.inherit_env) {
        env = std::move(current);
    }
    for (const std::string& name : options.env_deny) {
        std::erase_if(env, [&](const auto& entry) { return entry.first == name; });
    }
    for (const auto& [name, value] : options.env) set_variable(env, name, value);
    return env;
}

bool is_executable_file(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's path: itself when it holds a slash, else the first
// executable file of that name along the child's PATH.
Result<std::string, int> find_program(const std::string& program, const EnvList& env) {
    if (program.empty()) return fail(ENOENT);
    if (program.find('/') != std::string::npos) return program;
    std::string search = "/bin:/usr/bin";
    for (const auto& [name, value] : env) {
        if (name == "PATH") search = value;
    }
    int error = ENOENT;
    size_t start = 0;
    for (;;) {
        size_t end = search.find(':', start);
        std::string dir = search.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (is_executable_file(candidate)) return candidate;
        if (::access(candidate.c_str(), F_OK) == 0) error = EACCES;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return fail(error);
}

std::string temporary_directory() {
    std::optional<std::string> dir = env_get("TMPDIR");
    return dir && !dir->empty() ? *dir : std::string("/tmp");
}

// ".tmp" and six letters or digits from the operating system's random
// source: the name must not be guessable in a shared directory.
Result<std::string, std::string> spool_name() {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    uint8_t random[6];
    if (auto got = os_random_bytes(random); !got) return fail(std::move(got).error());
    std::string name = ".tmp";
    for (uint8_t byte : random) name.push_back(kAlphabet[byte % kAlphabet.size()]);
    return name;
}

bool same_file(int a, int b) {
    struct stat first {}, second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// A read-only descriptor of a file that holds the bytes and has no name
// any more by the time the child starts.
Result<int, ProcessRunFailure> private_stdin_spool(const std::string& bytes, const std::string& label) {
    auto name = spool_name();
    if (!name) return failure("Failed to create private stdin spool for '" + label + "': " + name.error());
    std::string path = temporary_directory() + "/" + *name;
    FileDescriptor writer(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (writer.get() < 0) return failure("Failed to create private stdin spool for '" + label + "': " + os_error_text(errno));
    if (auto written = write_all(writer.get(), std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        !written) {
        std::string reason = io_error_text(written.error());
        ::unlink(path.c_str());
        return failure("Failed to write private stdin spool for '" + label + "': " + reason);
    }
    FileDescriptor reader(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string reopen = "Failed to reopen private stdin spool read-only for '" + label + "': ";
    if (reader.get() < 0) {
        std::string reason = os_error_text(errno);
        ::unlink(path.c_str());
        return failure(reopen + reason);
    }
    struct stat probe {};
    if (::fstat(writer.get(), &probe) != 0 || ::fstat(reader.get(), &probe) != 0) {
        std::string reason = os_error_text(errno);
        ::unlink(path.c_str());
        return failure(reopen + reason);
    }
    if (!same_file(writer.get(), reader.get())) {
        ::unlink(path.c_str());
        return failure(reopen + "private stdin spool was replaced before reopening");
    }
    if (::unlink(path.c_str()) != 0) {
        return failure("Failed to unlink private stdin spool for '" + label + "': " + os_error_text(errno));
    }
    return reader.release();
}

// Starts the child, leading a new session, or with `group_only` a new
// process group in our session (it keeps our terminal); an output
// descriptor of -1 leaves ours to the child. The pid or the spawn errno.
Result<pid_t, int> spawn_child(const std::string& path, const PreparedCommand& command, const EnvList& env,
                               const std::optional<std::string>& cwd, int stdin_fd, int out_fd, int err_fd,
                               bool group_only) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (group_only) {
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    } else {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    }
    if (stdin_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
    } else if (command.stdin_null) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    if (cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
    std::vector<std::string> words{command.program};
    words.insert(words.end(), command.arguments.begin(), command.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries;
    entries.reserve(env.size());
    for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return fail(spawned);
    return pid;
}

bool cancel_requested(const ProcessOptions& options) {
    if (process_interrupted()) return true;
    struct stat status {};
    return options.cancel_file && ::stat(options.cancel_file->c_str(), &status) == 0;
}

// Sleeps up to `timeout` ms, waking early when the child ends or a pump does.
void wait_step(int pidfd, int wake_fd, bool collected, int timeout) {
    pollfd fds[2] = {{wake_fd, POLLIN, 0}, {pidfd, POLLIN, 0}};
    int count = pidfd >= 0 && !collected ? 2 : 1;
    if (::poll(fds, count, timeout) > 0 && (fds[0].revents & POLLIN)) {
        eventfd_t drained = 0;
        ::eventfd_read(wake_fd, &drained);
    }
}

// Kills the child's process group; with `reap`, collects the child. A
// reaped child's pid may already be someone else's, so it is never
// signalled alone.
bool kill_group(pid_t pid, bool reap, int& status, int& error) {
    if (::kill(-pid, SIGKILL) != 0 && reap) ::kill(pid, SIGKILL);
    if (!reap) return true;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = errno;
            return false;
        }
    }
    return true;
}

// Whether the child has ended, reaping it then. With `end_group` its group
// is killed first, while the unreaped child still holds the group's id: what
// it left running there ends with it, and no other process can be hit.
Result<bool, int> reap_if_ended(pid_t pid, bool end_group, int& status) {
    if (end_group) {
        siginfo_t info{};
        if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) return false;
            return fail(errno);
        }
        if (info.si_pid != pid) return false;
        ::kill(-pid, SIGKILL);
    }
    for (;;) {
        pid_t done = ::waitpid(pid, &status, end_group ? 0 : WNOHANG);
        if (done >= 0) return done == pid;
        if (errno != EINTR) return fail(errno);
        if (!end_group) return false;
    }
}

void detach(PumpHandle& pump) {
    if (pump.thread.joinable()) pump.thread.detach();
}

std::optional<std::string> join(PumpHandle& pump, const char* stream, const std::string& label) {
    pump.thread.join();
    if (pump.result->error) {
        return "Failed to read " + std::string(stream) + " for process '" + label + "': " + *pump.result->error;
    }
    return std::nullopt;
}

PumpSetup pump_setup(int fd, const char* stream, const ProcessOptions& options, const std::optional<std::string>& path,
                     const std::shared_ptr<std::atomic<bool>>& stop, const std::shared_ptr<int>& wake) {
    PumpSetup setup;
    setup.fd = fd;
    setup.stream = stream;
    setup.max_output_bytes = options.uncapped_output ? kUncappedOutput : options.max_output_bytes;
    if (options.stdout_stop_bytes && setup.stream == "stdout") {
        setup.max_output_bytes = *options.stdout_stop_bytes;
        setup.end_at_cap = true;
    }
    setup.channel = options.stream_channel;
    setup.path = path;
    setup.redact_values = options.redact_values;
    setup.stop = stop;
    setup.wake_fd = wake;
    return setup;
}

// The wait of a child that writes to our own streams: no pumps, only the
// deadline (unless there is none) and cancellation.
Result<ProcessRunOutcome, ProcessRunFailure> wait_inherited(pid_t pid, const ProcessOptions& options,
                                                            const std::string& label) {
    FileDescriptor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    FileDescriptor idle(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    ProcessRunOutcome outcome;
    const auto start = Clock::now();
    const auto limit = std::chrono::milliseconds(std::min<uint64_t>(options.timeout_ms, uint64_t{1} << 40));
    int status = 0, wait_error = 0;
    for (;;) {
        auto ended = reap_if_ended(pid, options.stepped, status);
        if (!ended) {
            std::string reason = os_error_text(ended.error());
            return failure("Failed while waiting for process '" + label + "': " + reason, ProcessFailureStage::Status,
                           reason);
        }
        if (*ended) break;
        bool cancel = cancel_requested(options);
        bool over = !options.no_deadline && Clock::now() - start >= limit;
        if (cancel || over) {
            (cancel ? outcome.cancelled : outcome.timed_out) = true;
            if (!kill_group(pid, true, status, wait_error)) {
                std::string reason = os_error_text(wait_error);
                return failure("Failed to terminate " + std::string(cancel ? "cancelled" : "timed-out") +
                                   " process '" + label + "': " + reason,
                               ProcessFailureStage::Status, reason);
            }
            break;
        }
        wait_step(pidfd.get(), idle.get(), false, kStepMs);
    }
    outcome.exit_code = (status & 0x7f) == 0 ? WEXITSTATUS(status) : -1;
    outcome.success = status == 0 && !outcome.timed_out && !outcome.cancelled;
    return outcome;
}

}  // namespace

Result<ProcessRunOutcome, ProcessRunFailure> run_command_with_timeout(const PreparedCommand& command,
                                                                      const ProcessOptions& options,
                                                                      const std::optional<std::string>& stdin_bytes,
                                                                      const std::string& label) {
    // A stepped child gets the terminal, so Ctrl+C reaches it rather than
    // us; its end by that signal is passed on. The handlers stay out of it.
    if (!options.stepped) install_process_interrupt_handlers();
    std::string spawn_prefix = "Failed to spawn process '" + label + "': ";
    auto prepared = child_environment(options);
    if (!prepared) return failure(spawn_prefix + prepared.error(), ProcessFailureStage::Spawn, prepared.error());
    EnvList env = std::move(prepared).value();
    Result<std::string, int> path = find_program(command.program, env);
    if (!path) return spawn_failure(spawn_prefix, path.error());
    FileDescriptor spool;
    if (stdin_bytes) {
        auto made = private_stdin_spool(*stdin_bytes, label);
        if (!made) return fail(std::move(made).error());
        spool = FileDescriptor(*made);
    }
    if (options.inherit_streams) {
        Result<pid_t, int> spawned =
            spawn_child(*path, command, env, options.cwd, spool.get(), -1, -1, options.stepped);
        if (!spawned) return spawn_failure(spawn_prefix, spawned.error());
        spool = FileDescriptor();
        return wait_inherited(*spawned, options, label);
    }
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return spawn_failure(spawn_prefix, errno);
    FileDescriptor out_read(out[0]), out_write(out[1]);
    if (::pipe2(err, O_CLOEXEC) != 0) return spawn_failure(spawn_prefix, errno);
    FileDescriptor err_read(err[0]), err_write(err[1]);
    // A larger pipe lets a fast writer run ahead of its reader with fewer
    // wake-ups; refused beyond the system limit, which is fine.
    ::fcntl(out[0], F_SETPIPE_SZ, kPipeBytes);
    ::fcntl(err[0], F_SETPIPE_SZ, kPipeBytes);
    int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (event < 0) return spawn_failure(spawn_prefix, errno);
    // Shared with the pumps; closed by whichever holder is last.
    std::shared_ptr<int> wake(new int(event), [](int* fd) {
        ::close(*fd);
        delete fd;
    });

    Result<pid_t, int> spawned =
        spawn_child(*path, command, env, options.cwd, spool.get(), out_write.get(), err_write.get(), options.stepped);
    if (!spawned) return spawn_failure(spawn_prefix, spawned.error());
    pid_t pid = *spawned;
    out_write = FileDescriptor();
    err_write = FileDescriptor();
    spool = FileDescriptor();
    FileDescriptor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    TerminalHandover terminal;
    if (options.stepped) terminal.give(pid);

    auto stop = std::make_shared<std::atomic<bool>>(false);
    int status = 0, wait_error = 0;
    auto out_pump = start_output_pump(pump_setup(out_read.release(), "stdout", options, options.stream_stdout_path, stop, wake));
    Result<PumpHandle, std::string> err_pump = fail(std::string());
    if (out_pump) {
        err_pump = start_output_pump(pump_setup(err_read.release(), "stderr", options, options.stream_stderr_path, stop, wake));
    }
    if (!out_pump || !err_pump) {
        std::string reason = out_pump ? err_pump.error() : out_pump.error();
        stop->store(true);
        kill_group(pid, true, status, wait_error);
        if (out_pump) out_pump->thread.join();
        return failure("Failed to start output reader for process '" + label + "': " + reason);
    }

    ProcessRunOutcome outcome;
    const auto start = Clock::now();
    const auto limit = std::chrono::milliseconds(std::min<uint64_t>(options.timeout_ms, uint64_t{1} << 40));
    bool collected = false;
    uint64_t waited_ms = 0;
    for (;;) {
        if (!collected) {
            auto ended = reap_if_ended(pid, options.stepped, status);
            if (!ended) {
                std::string reason = os_error_text(ended.error());
                std::string message = "Failed while waiting for process '" + label + "': " + reason;
                detach(*out_pump);
                detach(*err_pump);
                return failure(std::move(message), ProcessFailureStage::Status, reason);
            }
            collected = *ended;
        }
        if (collected && out_pump->finished() && err_pump->finished()) break;
        if (out_pump->result->capped.load()) {
            // Past the cap nothing more is kept: the child is stopped there.
            stop->store(true);
            if (!collected) kill_group(pid, true, status, wait_error);
            break;
        }
        bool cancel = !options.stepped && cancel_requested(options);
        auto elapsed = Clock::now() - start;
        bool over = !options.no_deadline && (options.stepped ? waited_ms >= options.timeout_ms : elapsed >= limit);
        if (options.stepped && collected && over) {
            // The child is gone but something it left holds a pipe: keep what came.
            stop->store(true);
            break;
        }
        if (cancel || over) {
            (cancel ? outcome.cancelled : outcome.timed_out) = true;
            stop->store(true);
            if (!kill_group(pid, !collected, status, wait_error)) {
                detach(*out_pump);
                detach(*err_pump);
                std::string reason = os_error_text(wait_error);
                return failure("Failed to terminate " + std::string(cancel ? "cancelled" : "timed-out") +
                                   " process '" + label + "': " + reason,
                               ProcessFailureStage::Status, reason);
            }
            break;
        }
        if (options.stepped) {
            wait_step(pidfd.get(), *wake, collected, static_cast<int>(std::min<uint64_t>(options.step_ms, 1000)));
            waited_ms += options.step_ms;
        } else {
            auto ms = options.no_deadline
                          ? int64_t{kStepMs}
                          : std::chrono::duration_cast<std::chrono::milliseconds>(limit - elapsed).count() + 1;
            wait_step(pidfd.get(), *wake, collected, static_cast<int>(std::clamp<int64_t>(ms, 0, kStepMs)));
        }
    }
    bool had_terminal = terminal.given();
    terminal.take_back();
    // Ctrl+C at the terminal ended the child alone: it ends us as it would have.
    if (had_terminal && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) ::raise(SIGINT);
    std::optional<std::string> out_failed = join(*out_pump, "stdout", label);
    std::optional<std::string> err_failed = join(*err_pump, "stderr", label);
    if (out_failed) return failure(std::move(*out_failed), ProcessFailureStage::Collect, *out_pump->result->error);
    if (err_failed) return failure(std::move(*err_failed), ProcessFailureStage::Collect, *err_pump->result->error);
    outcome.stdout_bytes = std::move(out_pump->result->bytes);
    outcome.stderr_bytes = std::move(err_pump->result->bytes);
    outcome.stdout_truncated = out_pump->result->truncated;
    outcome.stderr_truncated = err_pump->result->truncated;
    outcome.exit_code = (status & 0x7f) == 0 ? WEXITSTATUS(status) : -1;
    outcome.success = status == 0 && !outcome.timed_out && !outcome.cancelled;
    return outcome;
}

}  // namespace zorv
