// The version probe: posix_spawn, a reader thread on the output pipe and a
// 10 ms polling loop, so neither the child nor a grandchild that keeps the
// pipe open can hold the upgrade past its deadline.
#include "upgrade/version_probe.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "files/confined_path.hpp"
#include "support/utf8_text.hpp"
#include "upgrade/archive_verify.hpp"
#include "support/value_sharing.hpp"

extern char** environ;

namespace zorv {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollStep = std::chrono::milliseconds(10);
constexpr uint64_t kProbeOutputLimit = 4096;

// What the reader thread hands back; shared so a detached thread stays valid.
struct ReaderOutcome {
    std::atomic<bool> done{false};
    std::optional<Result<std::vector<uint8_t>, std::string>> result;
};

void sleep_until_at_most(Clock::time_point deadline) {
    auto left = deadline - Clock::now();
    if (left > Clock::duration::zero()) std::this_thread::sleep_for(std::min<Clock::duration>(left, kPollStep));
}

// The child with stdin and stderr on /dev/null and stdout on `out_fd`;
// the errno of a failed start.
Result<pid_t, int> spawn_probe(const std::string& path, int out_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("--version"), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail(rc);
    return pid;
}

// Starts the child, retrying "text file busy" until the deadline.
Result<pid_t, std::string> start_child(const std::string& path, int out_fd, Clock::time_point deadline) {
    while (true) {
        auto started = spawn_probe(path, out_fd);
        if (started) return *started;
        if (started.error() != ETXTBSY || Clock::now() >= deadline) {
            return fail("cannot execute staged binary: " + os_error_text(started.error()));
        }
        sleep_until_at_most(deadline);
    }
}

// One non-blocking look at the child, as "Ok(None)", "Ok(Some(status))"
// or "Err(error)".
struct WaitPoll {
    bool failed = false;
    bool exited = false;
    int status = 0;
    std::string debug;
};

// Through the process descriptor when the kernel gave one, else the pid.
WaitPoll poll_child(pid_t pid, int pidfd) {
    if (pidfd < 0) {
        int status = 0;
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got < 0) return {.failed = true, .debug = "Err(" + os_error_text(errno) + ")"};
        if (got == 0) return {.debug = "Ok(None)"};
        return {.exited = true, .status = status, .debug = "Ok(Some(" + std::to_string(status) + "))"};
    }
    siginfo_t info{};
    if (waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG) != 0) {
        return {.failed = true, .debug = "Err(" + os_error_text(errno) + ")"};
    }
    if (info.si_pid == 0) return {.debug = "Ok(None)"};
    // Zero only for a normal exit with code 0, like a wait status.
    int status = info.si_code == CLD_EXITED ? (info.si_status & 0xff) << 8 : 0x7f;
    return {.exited = true, .status = status, .debug = "Ok(Some(" + std::to_string(status) + "))"};
}

void kill_and_reap(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Waits for the child's end until the deadline; its wait status, or the failure.
Result<int, std::string> wait_for_child(pid_t pid, Clock::time_point deadline) {
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    while (true) {
        WaitPoll poll = poll_child(pid, pidfd);
        if (poll.exited) {
            if (pidfd >= 0) close(pidfd);
            return poll.status;
        }
        if (poll.failed || Clock::now() >= deadline) {
            kill_and_reap(pid);
            if (pidfd >= 0) close(pidfd);
            return fail("staged --version failed or timed out: " + poll.debug);
        }
        sleep_until_at_most(deadline);
    }
}

bool output_matches(const std::vector<uint8_t>& bytes, std::string_view version) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!is_valid_utf8(text)) return false;
    auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text == "zorv " + std::string(version);
}

}  // namespace

Status<std::string> probe_staged_version(const std::string& staged_path, std::string_view version) {
    auto deadline = Clock::now() + std::chrono::seconds(10);
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return fail("cannot execute staged binary: " + os_error_text(errno));
    auto child = start_child(staged_path, pipe_fds[1], deadline);
    close(pipe_fds[1]);
    if (!child) {
        close(pipe_fds[0]);
        return fail(std::move(child).error());
    }
    auto outcome = std::make_shared<ReaderOutcome>();
    share_values();
    std::thread reader([outcome, fd = pipe_fds[0]] {
        DescriptorReader source{fd};
        outcome->result.emplace(read_bounded(source, kProbeOutputLimit));
        close(fd);
        outcome->done.store(true, std::memory_order_release);
    });
    auto waited = wait_for_child(*child, deadline);
    if (!waited) {
        reader.detach();
        return fail(std::move(waited).error());
    }
    while (!outcome->done.load(std::memory_order_acquire) && Clock::now() < deadline) sleep_until_at_most(deadline);
    if (!outcome->done.load(std::memory_order_acquire)) {
        reader.detach();
        return fail(std::string("staged version output timed out"));
    }
    reader.join();
    if (!outcome->result) return fail(std::string("version reader failed"));
    if (!*outcome->result) return fail(std::move(*outcome->result).error());
    if (*waited != 0 || !output_matches(**outcome->result, version)) {
        return fail(std::string("staged binary version does not match release metadata"));
    }
    return Unit{};
}

}  // namespace zorv
