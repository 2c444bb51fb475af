/*
 * Holds one descriptor, or -1 for none: a move or release() leaves -1 behind in the old owner, and
 * reset(), which the destructor also runs, closes what is held before it takes the new value.
 */
#pragma once
// An owned operating-system socket descriptor: closed once, when its owner
// goes; moved, never copied.
#include <unistd.h>

#include <utility>

namespace zorv {

class SocketFd {
public:
    SocketFd() = default;
    explicit SocketFd(int fd) noexcept : fd_(fd) {}
    SocketFd(SocketFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    SocketFd& operator=(SocketFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;
    ~SocketFd() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    // After this the caller must close the descriptor.
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace zorv
