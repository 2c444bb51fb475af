// Appending a byte range of a regular file to an open private spool, copied
// as is or turned into CRLF text, base64 lines or dot-stuffed SMTP data on
// the way, without ever holding the whole range in memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "builtins/base64_codec.hpp"
#include "interpreter/native_functions/io/private.hpp"
#include "interpreter/native_functions/io/shared.hpp"

namespace zorv {

namespace {

constexpr std::string_view kNative = "io_private_spool_write_file_range";
constexpr size_t kChunkBytes = 65536;
// 64 MiB; the refusal text in spool_write_file_range spells this limit out, as it does the path
// limit below, so number and text change together.
constexpr uint64_t kMaxRangeBytes = 67108864;
constexpr size_t kMaxSourcePathBytes = 4096;
// 57 is a multiple of 3, so a full line encodes without padding: 57 / 3 * 4 = 76.
constexpr size_t kBase64LineInput = 57;  // 76 characters a line

enum class TransferMode { Raw, Crlf, Base64Crlf, SmtpDotStuffCrlf };

std::optional<TransferMode> transfer_mode(std::string_view text) {
    if (text == "raw") return TransferMode::Raw;
    if (text == "crlf") return TransferMode::Crlf;
    if (text == "base64-crlf") return TransferMode::Base64Crlf;
    if (text == "smtp-dot-stuff-crlf") return TransferMode::SmtpDotStuffCrlf;
    return std::nullopt;
}

std::string named(std::string_view text) { return std::string(kNative) + " " + std::string(text); }

std::string last_os_error() { return os_error_text(errno); }

// Closes the source on every path out.
struct SourceFile {
    int fd;
    ~SourceFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads exactly `size` bytes; end of file before that is a failure too.
std::optional<std::string> read_exactly(int fd, uint8_t* data, size_t size) {
    // One read may return fewer bytes than asked, so the loop goes on from `done` until the
    // request is filled.
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return file_range_read_error(kNative, last_os_error());
        }
        // The range was checked against the file size before the transfer, so this is reached when
        // the file no longer holds those bytes, as after a truncation.
        if (n == 0) return file_range_read_error(kNative, "failed to fill whole buffer");
        done += static_cast<size_t>(n);
    }
    return std::nullopt;
}

std::optional<std::string> append(PrivateSpoolState& state, const std::vector<uint8_t>& bytes) {
    return spool_append_checked(state, bytes.data(), bytes.size(), kNative);
}

// Copies the range chunk by chunk; each chunk is read in full before it is appended, so a short
// file never adds a partly filled chunk. Chunks appended before a failure stay in the spool,
// counted and hashed.
std::optional<std::string> transfer_raw(PrivateSpoolState& state, int fd, uint64_t count, std::vector<uint8_t>& buffer) {
    for (uint64_t remaining = count; remaining > 0;) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(remaining, kChunkBytes));
        if (auto error = read_exactly(fd, buffer.data(), chunk)) return error;
        if (auto error = spool_append_checked(state, buffer.data(), chunk, kNative)) return error;
        remaining -= chunk;
    }
    return std::nullopt;
}

// Every line break (CR, LF or CR LF) becomes CR LF; a CR at the end of one
// chunk is held until the next byte shows whether an LF follows it.
std::optional<std::string> transfer_crlf(PrivateSpoolState& state, int fd, uint64_t count, bool dot_stuff,
                                         std::vector<uint8_t>& buffer) {
    // Both flags live outside the chunk loop, so a break split over two chunks still counts once:
    // `a` CR at the end of one and LF `b` at the start of the next give `a` CR LF `b`.
    bool pending_cr = false;
    bool line_start = true;
    std::vector<uint8_t> out;
    // Worst case: every input byte yields two, as LF does, plus two for a CR held from the
    // previous chunk.
    out.reserve(2 * kChunkBytes + 2);
    for (uint64_t remaining = count; remaining > 0;) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(remaining, kChunkBytes));
        if (auto error = read_exactly(fd, buffer.data(), chunk)) return error;
        out.clear();
        for (size_t i = 0; i < chunk; ++i) {
            uint8_t byte = buffer[i];
            // The held CR is a line break whatever follows, so CR LF is written first. An LF now
            // belongs to that break and is swallowed; another CR is a break of its own and is held
            // in turn, so CR CR LF gives two breaks.
            if (pending_cr) {
                out.push_back('\r');
                out.push_back('\n');
                if (byte == '\n' || byte == '\r') {
                    line_start = true;
                    pending_cr = byte == '\r';
                    continue;
                }
                pending_cr = false;
                line_start = true;
            } else if (byte == '\n') {
                out.push_back('\r');
                out.push_back('\n');
                line_start = true;
                continue;
            } else if (byte == '\r') {
                pending_cr = true;
                continue;
            }
            // With dot stuffing, `.x` at a line start becomes `..x`, while the dot in `a.x` stays
            // single.
            if (byte == '.' && dot_stuff && line_start) out.push_back('.');
            out.push_back(byte);
            line_start = false;
        }
        if (!out.empty()) {
            if (auto error = append(state, out)) return error;
        }
        remaining -= chunk;
    }
    if (count == 0) return std::nullopt;
    // A CR still held at the end gets its line break here. Dot-stuffed output must also end on a
    // full line, so `a` becomes `a` CR LF, while plain CRLF mode leaves it as `a`. The SMTP
    // closing dot line is not added.
    if (pending_cr || (dot_stuff && !line_start)) return append(state, {'\r', '\n'});
    return std::nullopt;
}

// Each complete group of 57 input bytes becomes one 76-character line.
void encode_base64_line(std::vector<uint8_t>& out, const uint8_t* data, size_t size) {
    size_t start = out.size();
    out.resize(start + base64_encoded_size(size));
    // The address is taken after the resize, which may have moved the vector's storage.
    base64_encode_to(reinterpret_cast<char*>(out.data() + start), std::span(data, size));
    out.push_back('\r');
    out.push_back('\n');
}

std::optional<std::string> transfer_base64(PrivateSpoolState& state, int fd, uint64_t count,
                                           std::vector<uint8_t>& buffer) {
    // At most 56 bytes are left over from one chunk, so the leftover plus a full chunk fits.
    std::vector<uint8_t> collected(kChunkBytes + kBase64LineInput);
    size_t held = 0;
    std::vector<uint8_t> lines;
    for (uint64_t remaining = count; remaining > 0;) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(remaining, kChunkBytes));
        if (auto error = read_exactly(fd, collected.data() + held, chunk)) return error;
        held += chunk;
        lines.clear();
        size_t used = 0;
        // A first chunk of 65536 bytes gives 1149 lines of 57 bytes and leaves 43; with the next
        // full chunk, 65579 bytes give 1150 lines and leave 29.
        for (; held - used >= kBase64LineInput; used += kBase64LineInput) {
            encode_base64_line(lines, collected.data() + used, kBase64LineInput);
        }
        // The leftover moves to the front, where the next read continues behind it; encoding it
        // now would put a short line in the middle of the output.
        std::copy(collected.begin() + used, collected.begin() + held, collected.begin());
        held -= used;
        if (!lines.empty()) {
            if (auto error = append(state, lines)) return error;
        }
        remaining -= chunk;
    }
    if (held == 0) return std::nullopt;
    lines.clear();
    encode_base64_line(lines, collected.data(), held);
    return append(state, lines);
}

// Checks the source before any byte moves, then transfers the range; the
// result is the number of bytes the spool gained.
Result<uint64_t, std::string> spool_write_file_range(PrivateSpoolState& state, const std::string& path,
                                                     uint64_t offset, uint64_t count, std::string_view mode_text) {
    auto mode = transfer_mode(mode_text);
    if (!mode) return fail(named("mode is unsupported"));
    if (path.empty() || path.size() > kMaxSourcePathBytes) return fail(named("path must be 1-4096 bytes"));
    if (count > kMaxRangeBytes) return fail(named("count exceeds the 64 MiB limit"));
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) return fail(named("cannot inspect file: ") + last_os_error());
    if (!S_ISREG(status.st_mode)) return fail(named("requires a non-symlink regular file"));
    // Non-blocking, so that a FIFO swapped in after the check cannot hang the open.
    SourceFile source{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
    if (source.fd < 0) return fail(file_range_open_error(kNative, last_os_error()));
    // The path may name another file by now, so the type is checked again, and the size taken, on
    // the opened descriptor that the bytes come from.
    if (::fstat(source.fd, &status) != 0) return fail(file_range_inspect_error(kNative, last_os_error()));
    // The range may end exactly at the end of the file: with 100 bytes, offset 90 and count 10
    // pass, count 11 fails. The sum cannot wrap, as offset comes from a non-negative int64 and
    // count is at most 64 MiB.
    if (!S_ISREG(status.st_mode) || offset + count > static_cast<uint64_t>(status.st_size)) {
        return fail(named("range exceeds the regular file"));
    }
    if (::lseek(source.fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        return fail(file_range_seek_error(kNative, last_os_error()));
    }
    // The gain is measured on the spool, as it can differ from count: 57 input bytes in base64
    // mode add 78.
    uint64_t before = state.bytes_written;
    std::vector<uint8_t> buffer(kChunkBytes);
    std::optional<std::string> error;
    switch (*mode) {
        case TransferMode::Raw: error = transfer_raw(state, source.fd, count, buffer); break;
        case TransferMode::Crlf: error = transfer_crlf(state, source.fd, count, false, buffer); break;
        case TransferMode::SmtpDotStuffCrlf: error = transfer_crlf(state, source.fd, count, true, buffer); break;
        case TransferMode::Base64Crlf: error = transfer_base64(state, source.fd, count, buffer); break;
    }
    if (error) return fail(std::move(*error));
    return state.bytes_written - before;
}

}  // namespace

// Checks the cap before writing, so a refused append leaves the file, the digest and the counter
// as they were. After a full write the digest and then the counter advance, which keeps the digest
// covering exactly `bytes_written` bytes.
std::optional<std::string> spool_append_checked(PrivateSpoolState& state, const uint8_t* data, size_t size,
                                                std::string_view native) {
    std::string name(native);
    uint64_t total = state.bytes_written + size;
    if (total < state.bytes_written) return name + " size overflow";
    if (total > state.max_bytes) {
        return name + " exceeds maximum bytes (" + std::to_string(total) + " > " + std::to_string(state.max_bytes) + ")";
    }
    if (state.fd < 0) return name + " spool is closed";
    if (auto error = write_all_bytes(state.fd, data, size)) return name + " write failed: " + *error;
    state.digest->update(data, size);
    state.bytes_written = total;
    return std::nullopt;
}

std::string file_range_open_error(std::string_view native, const std::string& error) {
    return std::string(native) + " cannot open file safely: " + error;
}
std::string file_range_inspect_error(std::string_view native, const std::string& error) {
    return std::string(native) + " cannot inspect opened file: " + error;
}
std::string file_range_seek_error(std::string_view native, const std::string& error) {
    return std::string(native) + " cannot seek file: " + error;
}
std::string file_range_read_error(std::string_view native, const std::string& error) {
    return std::string(native) + " file read failed: " + error;
}
std::string file_range_partial_read_error(std::string_view native, uint64_t bytes, const std::string& error) {
    return std::string(native) + " file read failed after " + std::to_string(bytes) + " bytes: " + error;
}

NativeOutcome io_private_spool_write_file_range(std::span<const Value> args) {
    if (args.size() != 5) return native_failure(named("requires spool, path, offset, count, and mode"));
    PrivateSpoolRecord* spool = private_spool_of(args[0]);
    if (!spool || !args[1].is(ValueTag::Str) || !args[2].is(ValueTag::Int) || !args[3].is(ValueTag::Int) ||
        !args[4].is(ValueTag::Str)) {
        return native_failure(named("requires (PrivateSpool, string, int, int, string) arguments"));
    }
    if (args[2].as_int() < 0 || args[3].as_int() < 0) {
        return native_failure(named("offset and count must be non-negative"));
    }
    uint64_t offset = static_cast<uint64_t>(args[2].as_int());
    uint64_t count = static_cast<uint64_t>(args[3].as_int());
    // The lock is held for the whole transfer, file reads included, so other operations under it
    // on the same spool wait and the figures below belong to this call.
    return with_locked_spool(*spool, kNative, [&](std::unique_ptr<PrivateSpoolState>& state) -> NativeOutcome {
        if (!state) return native_failure(named("spool is closed"));
        auto output = spool_write_file_range(*state, args[1].text(), offset, count, args[4].text());
        if (!output) return native_failure(std::move(output).error());
        DictMap map;
        dict_insert(map, "input_bytes", Value::from_int(static_cast<int64_t>(count)));
        dict_insert(map, "output_bytes", Value::from_int(static_cast<int64_t>(output.value())));
        dict_insert(map, "bytes_written", Value::from_int(static_cast<int64_t>(state->bytes_written)));
        // Cannot wrap: spool_append_checked refuses anything that would take bytes_written past
        // max_bytes.
        dict_insert(map, "remaining_bytes", Value::from_int(static_cast<int64_t>(state->max_bytes - state->bytes_written)));
        dict_insert(map, "mode", args[4]);
        return Value::new_dict(std::move(map));
    });
}

}  // namespace zorv
