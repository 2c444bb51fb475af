// Handing the terminal's foreground to a child's process group and back.
#include "process/terminal_handover.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace zorv {

void TerminalHandover::give(pid_t group) {
    if (given_ || ::isatty(STDIN_FILENO) != 1 || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return;
    if (::tcsetpgrp(STDIN_FILENO, group) != 0) return;
    given_ = true;
    // The child may have read before it had the foreground and been stopped.
    ::kill(-group, SIGCONT);
}

void TerminalHandover::take_back() {
    if (!given_) return;
    given_ = false;
    // We are a background group now: unblocked, SIGTTOU would stop us.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace zorv
