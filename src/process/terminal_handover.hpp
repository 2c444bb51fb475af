#pragma once
// The terminal's foreground for a child in a process group of its own: a
// group that is not in the foreground is stopped when it reads the
// terminal, and Ctrl+C would reach us instead of it. Handed over only when
// our standard input is the terminal and we hold its foreground.
#include <sys/types.h>

namespace zorv {

class TerminalHandover {
public:
    TerminalHandover() = default;
    TerminalHandover(const TerminalHandover&) = delete;
    TerminalHandover& operator=(const TerminalHandover&) = delete;
    ~TerminalHandover() { take_back(); }

    // Makes `group` the foreground and lets it go on if a read stopped it first.
    void give(pid_t group);
    // Our own group in the foreground again; nothing when it was never given.
    void take_back();
    bool given() const { return given_; }

private:
    bool given_ = false;
};

}  // namespace zorv
