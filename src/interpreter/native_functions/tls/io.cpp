// Moving data over an open TlsStream. Each operation holds the session's
// mutex from its state check to the end of its I/O, so copies of one
// stream used from several tasks never interleave their bytes.
#include <openssl/err.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "interpreter/native_functions/net/file_range.hpp"
#include "interpreter/native_functions/net/sockets.hpp"
#include "interpreter/native_functions/tls/internal.hpp"
#include "net/network_body_size.hpp"
#include "files/plain_io.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

using TlsLock = NetworkLock<SharedTlsSession>;

// The held session lock, or the error object of a poisoned one.
Result<TlsLock, NativeOutcome> lock_shared_tls(const Value& stream, std::string_view op) {
    // Relies on the caller having checked the TlsStream tag, since the payload is read without a
    // test. Every copy of the stream reaches the same session here.
    SharedTlsSession& session = *stream.payload<TlsStreamObject>().session;
    TlsLock lock(session);
    // The flag is guarded by the mutex, so it can be read only once the lock is held. The failing
    // return lets the lock go again.
    if (session.poisoned) return fail(tls_error_object(std::string(op) + ": shared TLS lock poisoned"));
    return lock;
}

// A closed stream is a state problem and so a plain message, while failed I/O on an open one gives
// an error object.
NativeOutcome closed_stream(std::string_view op) { return tls_plain_error(std::string(op) + ": TLS stream is closed"); }

// One SSL_write, repeated while a signal interrupts it: the bytes taken
// (0 when the peer's close-notify ended the stream) or the error text.
Result<size_t, std::string> write_some(SSL* ssl, const uint8_t* data, size_t size) {
    // The retry passes the same data and size again, as OpenSSL requires when a write is repeated.
    for (;;) {
        // SSL_get_error also looks at this thread's error queue, so an entry left by an earlier
        // call could change its verdict. With errno zeroed too, a nonzero value afterwards stems
        // from this write.
        ERR_clear_error();
        errno = 0;
        // SSL_write takes an int, so one call offers at most 2147483647 bytes. Of a
        // 3221225472-byte buffer the remaining 1073741825 are left to the caller's next round.
        int rc = SSL_write(ssl, data, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
        // Saved at once, because the OpenSSL calls below may change errno.
        int saved_errno = errno;
        if (rc > 0) return static_cast<size_t>(rc);
        int error = SSL_get_error(ssl, rc);
        ERR_clear_error();
        bool would_block = error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ;
        if (would_block && saved_errno == EINTR) continue;
        if (error == SSL_ERROR_ZERO_RETURN) return size_t{0};
        // An expired send timeout leaves errno at EAGAIN.
        if ((would_block || error == SSL_ERROR_SYSCALL) && saved_errno != 0) return fail(io_error_text(saved_errno));
        // Reached by protocol faults and by a socket failure that set no errno, where there is no
        // system text to give.
        return fail(std::string("TLS protocol error"));
    }
}

// Advances by what write_some reports until nothing is left. A result of 0 has to count as
// failure, or the loop would repeat forever without progress. With size 0 the loop is never
// entered and the answer is true.
bool write_all(SSL* ssl, const uint8_t* data, size_t size) {
    for (size_t done = 0; done < size;) {
        auto written = write_some(ssl, data + done, size - done);
        if (!written || *written == 0) return false;
        done += *written;
    }
    return true;
}

// One read: the byte count, 0 at the end of the stream (close-notify or
// a plain end of the socket), nothing on any error.
std::optional<size_t> read_once(SSL* ssl, uint8_t* data, size_t size) {
    // Both are reset for the same reason as in write_some; the end-of-stream test below also
    // depends on errno being 0 when no system error occurred.
    ERR_clear_error();
    errno = 0;
    int rc = SSL_read(ssl, data, static_cast<int>(size));
    int saved_errno = errno;
    if (rc > 0) return static_cast<size_t>(rc);
    int error = SSL_get_error(ssl, rc);
    // Peeked before the queue is cleared, as the reason code is needed to tell an abrupt end from
    // a real failure.
    unsigned long detail = ERR_peek_error();
    ERR_clear_error();
    if (error == SSL_ERROR_ZERO_RETURN) return 0;
    // OpenSSL can report a socket that ended without close-notify in two ways: as a system error
    // with no details, caught here, or as a protocol error with its own reason code, caught below.
    if (error == SSL_ERROR_SYSCALL && detail == 0 && saved_errno == 0) return 0;
    if (error == SSL_ERROR_SSL && ERR_GET_REASON(detail) == SSL_R_UNEXPECTED_EOF_WHILE_READING) return 0;
    // Timeouts land here as well: unlike write_some, a read that wants more data is not repeated.
    return std::nullopt;
}

// The type depends on the bytes that happened to arrive. If a read ends inside a character, say
// after C3 of the pair C3 A9, the text is not valid UTF-8 and the whole chunk becomes Bytes.
Value received_value(std::vector<uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (is_valid_utf8(text)) return value_string_from_str(text);
    return value_bytes(std::move(bytes));
}

}  // namespace

NativeOutcome tls_send_native(TlsArgs args) {
    if (args.size() != 2) return tls_plain_error("tls_send requires (TlsStream, string_or_bytes_data) arguments");
    if (!args[0].is(ValueTag::TlsStream)) return tls_plain_error("tls_send requires a TlsStream");
    // Only a view into the argument; the payload is not copied before it is written.
    std::string_view data;
    if (args[1].is(ValueTag::Str)) {
        data = args[1].text();
    } else if (args[1].is(ValueTag::Bytes)) {
        const auto& bytes = args[1].payload<BytesObject>().bytes;
        data = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } else {
        return tls_plain_error("tls_send requires string or bytes data");
    }
    auto lock = lock_shared_tls(args[0], "tls_send");
    if (!lock) return std::move(lock.error());
    // The reference is used under the lock, so `lock` must stay in scope until the write is over.
    SharedTlsSession& session = lock->cell();
    if (!session.connection) return closed_stream("tls_send");
    // Empty data passes without any SSL_write, yet a closed stream has already been refused above.
    if (!write_all(session.connection->ssl.get(), reinterpret_cast<const uint8_t*>(data.data()), data.size())) {
        return tls_error_object("TLS write failed");
    }
    // Success means that everything was written, so the count is the full byte length, not a
    // character count. After a failure the caller does not learn how many bytes went out.
    return Value::from_int(static_cast<int64_t>(data.size()));
}

NativeOutcome tls_receive_native(TlsArgs args) {
    if (args.size() != 2 || !args[0].is(ValueTag::TlsStream) || !args[1].is(ValueTag::Int)) {
        return tls_plain_error("tls_receive requires (TlsStream, int_size) arguments");
    }
    // Checked before the lock is taken, so a bad size is reported even for a closed stream and
    // without waiting for another operation.
    auto size = validate_network_body_size(args[1].as_int(), "tls_receive");
    if (!size) return tls_plain_error(std::move(size.error()));
    auto lock = lock_shared_tls(args[0], "tls_receive");
    if (!lock) return std::move(lock.error());
    SharedTlsSession& session = lock->cell();
    if (!session.connection) return closed_stream("tls_receive");
    // Sized to the full request up front and cut to what came: asking for 4096 and getting 10
    // bytes returns 10. One read is made, so a short result is normal.
    std::vector<uint8_t> buffer(static_cast<size_t>(*size));
    auto received = read_once(session.connection->ssl.get(), buffer.data(), buffer.size());
    if (!received) return tls_error_object("TLS read failed or timed out");
    buffer.resize(*received);
    return received_value(std::move(buffer));
}

NativeOutcome tls_close_native(TlsArgs args) {
    if (args.size() != 1 || !args[0].is(ValueTag::TlsStream)) return tls_plain_error("tls_close requires a TlsStream");
    auto lock = lock_shared_tls(args[0], "tls_close");
    if (!lock) return std::move(lock.error());
    SharedTlsSession& session = lock->cell();
    if (session.connection) {
        // Moving out of the optional leaves it engaged, so the reset below is what makes other
        // copies see the stream as closed. The local then frees the session and the socket at the
        // end of this block, still under the lock.
        TlsConnection connection = std::move(*session.connection);
        session.connection.reset();
        // One close-notify, without waiting for the peer's.
        ERR_clear_error();
        // The result is ignored, as the connection is dropped either way; the queue is cleared
        // afterwards so no error stays for a later call on this thread.
        SSL_shutdown(connection.ssl.get());
        ERR_clear_error();
        ::shutdown(connection.socket.get(), SHUT_RDWR);
    }
    // Closing again finds no connection and also returns true.
    return Value::from_bool(true);
}

NativeOutcome tls_send_file_range_native(TlsArgs args) {
    if (args.size() != 4 || !args[0].is(ValueTag::TlsStream) || !args[1].is(ValueTag::Str) || !args[2].is(ValueTag::Int) ||
        !args[3].is(ValueTag::Int)) {
        return tls_plain_error("tls_send_file_range requires (TlsStream, string_path, int_offset, int_count) arguments");
    }
    constexpr std::string_view kOp = "tls_send_file_range";
    // Held for the whole transfer, so a receive or close on another copy waits until the range is
    // sent.
    auto lock = lock_shared_tls(args[0], kOp);
    if (!lock) return std::move(lock.error());
    SharedTlsSession& session = lock->cell();
    if (!session.connection) return closed_stream(kOp);
    SSL* ssl = session.connection->ssl.get();
    // Path, offset and count go on unchecked beyond their types. The callback may take fewer bytes
    // than offered, or 0 after a close-notify, and the raw pointer stays valid because tls_close
    // needs the same lock.
    auto sent = send_file_range(kOp, args[1].text(), args[2].as_int(), args[3].as_int(),
                                [ssl](const uint8_t* data, size_t size) { return write_some(ssl, data, size); });
    if (!sent) return tls_error_object(std::move(sent.error()));
    return Value::from_int(static_cast<int64_t>(*sent));
}

}  // namespace zorv
