#pragma once
// The shared cells behind the socket values, their lock and the texts of
// failed socket I/O. Every copy of a TcpStream, TcpListener or UdpSocket
// value shares one cell; each cell has its own mutex, held for the whole
// socket work of one native.
#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include "interpreter/value.hpp"
#include "support/result.hpp"
#include "net/socket_fd.hpp"

namespace zorv {

// The socket is invalid once the stream was closed or upgraded to TLS.
struct SharedTcpStreamSocket {
    std::mutex mutex;
    bool poisoned = false;  // guarded by mutex
    SocketFd socket;        // guarded by mutex
};
// Listeners and UDP sockets keep their socket until the last value goes.
struct SharedTcpListenerSocket {
    std::mutex mutex;
    bool poisoned = false;  // guarded by mutex
    SocketFd socket;        // guarded by mutex
};
struct SharedUdpSocket {
    std::mutex mutex;
    bool poisoned = false;  // guarded by mutex
    SocketFd socket;        // guarded by mutex
};

// A held cell lock. A holder that unwinds by an exception leaves the cell
// poisoned, so later lockers fail instead of using a half-done socket.
template <typename Cell>
class NetworkLock {
public:
    explicit NetworkLock(Cell& cell) : cell_(&cell), lock_(cell.mutex), unwinding_(std::uncaught_exceptions()) {}
    NetworkLock(NetworkLock&&) noexcept = default;
    NetworkLock& operator=(NetworkLock&&) = delete;
    ~NetworkLock() {
        if (lock_.owns_lock() && std::uncaught_exceptions() > unwinding_) cell_->poisoned = true;
    }
    Cell& cell() const { return *cell_; }
    SocketFd& socket() const { return cell_->socket; }

private:
    Cell* cell_;
    std::unique_lock<std::mutex> lock_;
    int unwinding_;
};

// The guard, or "{label}: shared network lock poisoned".
template <typename Cell>
Result<NetworkLock<Cell>, std::string> lock_shared_network(Cell& cell, std::string_view label) {
    NetworkLock<Cell> lock(cell);
    if (cell.poisoned) return fail(std::string(label) + ": shared network lock poisoned");
    return lock;
}

// The cell of a socket value of that kind, else null.
SharedTcpStreamSocket* tcp_stream_cell(const Value& value);
SharedTcpListenerSocket* tcp_listener_cell(const Value& value);
SharedUdpSocket* udp_socket_cell(const Value& value);

// New socket values owning `socket`.
Value tcp_stream_value(std::string peer, SocketFd socket);
Value tcp_listener_value(std::string addr, SocketFd socket);
Value udp_socket_value(std::string addr, SocketFd socket);

// The raised form of operational socket failures: an ErrorObject with the
// message alone.
Value network_error_object(std::string message);

// The text of a failed socket call: would-block and timed-out errors (an
// expired socket timeout among them) name the socket's current receive and
// send timeouts; any other error is "{msg}: {error}".
std::string network_io_error_message(std::string_view msg, int error, int fd);

// A socket timeout in whole milliseconds, 0 when none is set; the
// message of a failed read is the system's.
Result<int64_t, std::string> socket_timeout_ms(int fd, int option);

}  // namespace zorv
