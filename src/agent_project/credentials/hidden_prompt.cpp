#include "agent_project/credentials/hidden_prompt.hpp"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "agent_project/credentials/credential_value.hpp"
#include "files/plain_io.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

constexpr int kRestoringSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr size_t kSignalCount = sizeof(kRestoringSignals) / sizeof(kRestoringSignals[0]);

// Read by the signal handler: the terminal and the settings to put back.
volatile sig_atomic_t g_terminal_fd = -1;
volatile sig_atomic_t g_interrupted = 0;
struct termios g_saved_settings {};
struct sigaction g_previous_actions[kSignalCount];

// Puts the echo back, then lets the signal do what it did before (for the
// default action: end the process) once this handler returns.
void restore_and_reraise(int signal_number) {
    int saved_errno = errno;
    if (g_terminal_fd >= 0) {
        ::tcsetattr(g_terminal_fd, TCSANOW, &g_saved_settings);
        (void)::write(g_terminal_fd, "\n", 1);
        g_terminal_fd = -1;
    }
    g_interrupted = 1;
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (kRestoringSignals[i] == signal_number) ::sigaction(signal_number, &g_previous_actions[i], nullptr);
    }
    ::raise(signal_number);
    errno = saved_errno;
}

// Echo off for its lifetime; the settings and signal actions it changed
// are put back by the destructor.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {}
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    Status<int> start() {
        if (::tcgetattr(fd_, &g_saved_settings) != 0) return fail(errno);
        g_terminal_fd = fd_;
        g_interrupted = 0;
        struct sigaction action {};
        action.sa_handler = restore_and_reraise;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < kSignalCount; ++i) ::sigaction(kRestoringSignals[i], &action, &g_previous_actions[i]);
        handlers_installed_ = true;
        struct termios quiet = g_saved_settings;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        if (::tcsetattr(fd_, TCSAFLUSH, &quiet) != 0) return fail(errno);
        return Unit{};
    }

    ~EchoOff() {
        if (g_terminal_fd >= 0) {
            ::tcsetattr(fd_, TCSANOW, &g_saved_settings);
            (void)::write(fd_, "\n", 1);
        }
        g_terminal_fd = -1;
        if (handlers_installed_) {
            for (size_t i = 0; i < kSignalCount; ++i) ::sigaction(kRestoringSignals[i], &g_previous_actions[i], nullptr);
        }
    }

private:
    int fd_;
    bool handlers_installed_ = false;
};

// One line; bytes past the value limit are dropped but leave the answer
// longer than the limit, so the size check still refuses it.
Result<std::string, int> read_line(int fd) {
    std::string line;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A handler that let the process live still ends the prompt:
            // the echo is already back on.
            if (errno == EINTR && !g_interrupted) continue;
            return fail(errno);
        }
        if (n == 0) return line;
        std::string_view chunk(buffer, static_cast<size_t>(n));
        size_t newline = chunk.find('\n');
        std::string_view kept = chunk.substr(0, newline);
        size_t room = kCredentialMaxBytes + 1 - std::min(line.size(), kCredentialMaxBytes + 1);
        line.append(kept.substr(0, room));
        if (newline != std::string_view::npos) return line;
    }
}

}  // namespace

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

Result<std::string, std::string> read_hidden_line(std::string_view prompt) {
    auto opened = open_plain("/dev/tty", O_RDWR | O_NOCTTY);
    if (!opened) return fail(io_error_text(opened.error()));
    FileDescriptor terminal(*opened);
    Result<std::string, int> line = std::string();
    {
        EchoOff echo_off(terminal.get());
        if (auto started = echo_off.start(); !started) return fail(io_error_text(started.error()));
        if (auto shown = write_all(terminal.get(), text_bytes(prompt)); !shown) {
            return fail(io_error_text(shown.error()));
        }
        line = read_line(terminal.get());
    }
    if (!line) return fail(io_error_text(line.error()));
    std::string value = std::move(*line);
    if (value.ends_with('\r')) value.pop_back();
    if (!is_valid_utf8(value)) return fail(io_error_text(kInvalidUtf8));
    return value;
}

}  // namespace zorv
