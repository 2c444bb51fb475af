// The stream AEAD workers: frames are sealed and opened in place with one
// cipher context per call, so memory stays at a chunk or two.
#include "interpreter/native_functions/crypto/stream_aead.hpp"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "builtins/random.hpp"
#include "interpreter/native_functions/crypto/shared.hpp"
#include "interpreter/native_functions/crypto/stream_io.hpp"
#include "interpreter/native_functions/crypto/stream_output.hpp"
#include "files/plain_io.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

// 9 bytes of magic, 8 of random nonce prefix at offset 9 and a 4-byte chunk size at offset 17. The
// offsets are written out as numbers below, so a change to the layout must reach each of them.
constexpr size_t kHeaderBytes = 21;
// One byte of kind, four of index and four of length, as FrameHead::write_to lays them out.
constexpr size_t kFrameHeadBytes = 9;
constexpr size_t kTagBytes = 16;
constexpr size_t kReadBufferBytes = 8192;
constexpr uint32_t kMaxFrameIndex = 0xFFFFFFFF;
constexpr uint8_t kDataFrame = 1;
constexpr uint8_t kFinalFrame = 0;
constexpr std::string_view kMagic = "ZORVAEAD1";
constexpr std::string_view kNoCipherError = "unspecified cipher error";

using Header = std::array<uint8_t, kHeaderBytes>;

// Most significant byte first whatever the host's order: 65536 is stored as 00 01 00 00.
void put_u32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

uint32_t get_u32(const uint8_t* in) {
    // The bytes are widened before shifting, because a plain uint8_t is promoted to int and a top
    // byte of 0x80 or more would reach its sign bit.
    return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | in[3];
}

// A frame's place in the file: what its nonce and associated data bind.
struct FrameHead {
    uint8_t kind = 0;
    uint32_t index = 0;
    uint32_t length = 0;

    // Writes kFrameHeadBytes bytes. The same layout goes into the file and into the associated
    // data, so both sides must build it here to agree.
    void write_to(uint8_t* out) const {
        out[0] = kind;
        put_u32(out + 1, index);
        put_u32(out + 5, length);
    }
};

// AES-256-GCM under sha256(key), one context reused for every frame.
class FrameCipher {
public:
    // Allocation may give null; start() tests for that, so it must succeed before seal or open is
    // called.
    FrameCipher() : context_(EVP_CIPHER_CTX_new()) {}
    ~FrameCipher() { EVP_CIPHER_CTX_free(context_); }
    // The destructor frees the context, so a copy would free it twice.
    FrameCipher(const FrameCipher&) = delete;
    FrameCipher& operator=(const FrameCipher&) = delete;

    // Hashing turns a key of any length into the 32 bytes AES-256 needs. The nonce is left null
    // here, since begin_frame sets one for each frame, and the direction chosen now stays for the
    // life of the context.
    Status<std::string> start(std::string_view key, bool encrypt) {
        unsigned char digest[32];
        unsigned int size = 0;
        if (context_ == nullptr ||
            EVP_Digest(key.data(), key.size(), digest, &size, EVP_sha256(), nullptr) != 1 ||
            EVP_CipherInit_ex(context_, EVP_aes_256_gcm(), nullptr, digest, nullptr, encrypt ? 1 : 0) != 1) {
            return fail("Failed to create stream AEAD cipher: " + openssl_error_text(kNoCipherError));
        }
        // The context has taken in the key by this point, so the stack copy can be wiped.
        OPENSSL_cleanse(digest, sizeof digest);
        return Unit{};
    }

    // Seals data[0, length) in place and puts the tag at data + length.
    Status<std::string> seal(const Header& header, const FrameHead& frame, uint8_t* data) {
        if (!begin_frame(header, frame)) return fail(openssl_error_text(kNoCipherError));
        int made = 0;
        // The final frame has no data, so the update is skipped and its tag covers the associated
        // data alone.
        if (frame.length > 0 && EVP_EncryptUpdate(context_, data, &made, data, static_cast<int>(frame.length)) != 1) {
            return fail(openssl_error_text(kNoCipherError));
        }
        int tail = 0;
        // GCM yields its tag only after the final call, so these two steps cannot change places.
        if (EVP_EncryptFinal_ex(context_, data + made, &tail) != 1 ||
            EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_GCM_GET_TAG, kTagBytes, data + frame.length) != 1) {
            return fail(openssl_error_text(kNoCipherError));
        }
        return Unit{};
    }

    // Opens data[0, length) in place against the tag at data + length.
    bool open(const Header& header, const FrameHead& frame, uint8_t* data) {
        if (!begin_frame(header, frame)) return false;
        int made = 0;
        if (frame.length > 0 && EVP_DecryptUpdate(context_, data, &made, data, static_cast<int>(frame.length)) != 1) {
            return false;
        }
        // The expected tag has to be set before the final call, which is where the comparison
        // happens.
        if (EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_GCM_SET_TAG, kTagBytes, data + frame.length) != 1) return false;
        int tail = 0;
        return EVP_DecryptFinal_ex(context_, data + made, &tail) == 1;
    }

private:
    // Nonce: the header's prefix and the index; associated data: the header
    // as stored and the frame's head.
    bool begin_frame(const Header& header, const FrameHead& frame) {
        // 8 bytes of prefix from the header and 4 of frame index. As the index grows by one per
        // frame, no nonce repeats within a file.
        uint8_t nonce[12];
        std::memcpy(nonce, header.data() + 9, 8);
        put_u32(nonce + 8, frame.index);
        // 21 header bytes and 9 frame head bytes, 30 in all. A changed chunk size, kind, index or
        // length therefore fails the tag even though these fields are stored unencrypted.
        uint8_t aad[kHeaderBytes + kFrameHeadBytes];
        std::memcpy(aad, header.data(), kHeaderBytes);
        frame.write_to(aad + kHeaderBytes);
        int ignored = 0;
        // Null cipher and key with -1 for the direction keep what start() set and replace only the
        // nonce. The update with a null output then feeds associated data, which must come before
        // any frame data.
        return EVP_CipherInit_ex(context_, nullptr, nullptr, nullptr, nonce, -1) == 1 &&
               EVP_CipherUpdate(context_, nullptr, &ignored, aad, sizeof aad) == 1;
    }

    EVP_CIPHER_CTX* context_;
};

bool path_exists(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

// The checks and files both directions share: the output must not exist,
// the input must open, the temporary file must be made.
struct StreamFiles {
    FileDescriptor input;
    StreamOutputFile output;
};

// The temporary file is made last, so an existing output or an unreadable input is reported before
// anything is created.
Result<StreamFiles, std::string> open_stream_files(const std::string& input_path, const std::string& output_path,
                                                    size_t buffer_capacity) {
    if (path_exists(output_path)) return fail("stream AEAD output already exists: " + output_path);
    int fd = ::open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("Cannot open stream AEAD input '" + input_path + "': " + io_error_text(errno));
    FileDescriptor input(fd);
    auto temporary = stream_aead_temporary_path(output_path);
    if (!temporary) return fail(std::move(temporary).error());
    auto output = StreamOutputFile::create(*temporary, buffer_capacity);
    if (!output) return fail("Cannot create stream AEAD output '" + *temporary + "': " + output.error());
    return StreamFiles{std::move(input), std::move(output).value()};
}

// finish() has to succeed before the file takes its final name. The flag from the output's publish
// says whether the temporary name is gone; if it is not, the path goes into the summary so the
// caller can report it.
Result<StreamAeadSummary, std::string> publish(StreamFiles& files, const std::string& output_path,
                                               StreamAeadSummary summary) {
    if (auto finished = files.output.finish(); !finished) return fail(std::move(finished).error());
    auto removed = files.output.publish(output_path);
    if (!removed) return fail(std::move(removed).error());
    summary.temporary_removed = *removed;
    if (!summary.temporary_removed) summary.temporary_path = files.output.temporary_path();
    return summary;
}

// Expects frame.length bytes of plaintext at the front of `buffer` and 16 spare bytes behind them.
// Sealing comes before both writes, so a cipher failure adds no part of this frame to the output.
Status<std::string> write_frame(StreamOutputFile& output, FrameCipher& cipher, const Header& header,
                                const FrameHead& frame, std::vector<uint8_t>& buffer) {
    uint8_t head[kFrameHeadBytes];
    frame.write_to(head);
    if (auto sealed = cipher.seal(header, frame, buffer.data()); !sealed) return sealed;
    if (auto written = output.write(head); !written) return written;
    return output.write(std::span(buffer.data(), frame.length + kTagBytes));
}

// Writes the header, one data frame per read and an empty final frame. For 10 bytes read as 6 and
// then 4, the output is 21 + 31 + 29 + 25 = 106 bytes and chunks is 2; an empty input gives 21 +
// 25 = 46 bytes and chunks 0.
Status<std::string> encrypt_frames(int input, StreamOutputFile& output, FrameCipher& cipher, const Header& header,
                                   StreamAeadSummary& summary) {
    size_t chunk = static_cast<size_t>(summary.chunk_size);
    std::vector<uint8_t> frame_buffer(chunk + kTagBytes);
    Sha256Stream digest;
    if (auto written = output.write(header); !written) return written;
    summary.bytes_out = kHeaderBytes;
    uint32_t frames = 0;
    while (true) {
        // A read may return less than a chunk. It simply becomes a shorter frame, as each frame
        // stores its own length.
        auto got = read_once(input, std::span(frame_buffer.data(), chunk));
        if (!got) return fail(io_error_text(got.error()));
        if (*got == 0) break;
        // Data frames stop at index 0xFFFFFFFE, which leaves the last index for the final frame
        // and keeps the counter from wrapping into a used nonce.
        if (frames == kMaxFrameIndex) return fail(std::string("stream AEAD input has too many chunks"));
        // Must run before write_frame, which replaces the plaintext with ciphertext.
        digest.update(std::span(frame_buffer.data(), *got));
        FrameHead frame{kDataFrame, frames, static_cast<uint32_t>(*got)};
        if (auto written = write_frame(output, cipher, header, frame, frame_buffer); !written) return written;
        ++frames;
        summary.bytes_in += static_cast<int64_t>(*got);
        summary.bytes_out += static_cast<int64_t>(kFrameHeadBytes + *got + kTagBytes);
    }
    // Carries the next index, equal to the number of data frames. It marks the true end, so a file
    // cut at a frame boundary is told apart from a complete one.
    FrameHead final_frame{kFinalFrame, frames, 0};
    if (auto written = write_frame(output, cipher, header, final_frame, frame_buffer); !written) return written;
    summary.bytes_out += static_cast<int64_t>(kFrameHeadBytes + kTagBytes);
    summary.chunks = frames;
    summary.plaintext_sha256 = digest.hex_digest();
    return Unit{};
}

// Returns the bytes as stored, because every frame authenticates them as associated data.
Result<Header, std::string> read_header(BufferedReader& reader) {
    Header header;
    switch (reader.read_exact(header)) {
        case ExactRead::Filled: break;
        case ExactRead::EndOfInput: return fail(std::string("Invalid or truncated stream AEAD header: failed to fill whole buffer"));
        case ExactRead::Failed: return fail("Invalid or truncated stream AEAD header: " + io_error_text(reader.error()));
    }
    if (std::memcmp(header.data(), kMagic.data(), kMagic.size()) != 0) {
        return fail(std::string("Invalid stream AEAD magic"));
    }
    uint32_t chunk = get_u32(header.data() + 17);
    // The size comes from the file and sets decrypt_frames' allocation, so it is bounded before
    // use.
    if (chunk < kStreamAeadMinChunk || chunk > kStreamAeadMaxChunk) {
        return fail(std::string("Invalid stream AEAD chunk size"));
    }
    return header;
}

// The next frame's head, checked against what the file may hold next.
Result<FrameHead, std::string> read_frame_head(BufferedReader& reader, uint32_t expected, uint32_t chunk) {
    uint8_t head[kFrameHeadBytes];
    switch (reader.read_exact(head)) {
        case ExactRead::Filled: break;
        case ExactRead::EndOfInput: return fail(std::string("Truncated stream AEAD input before authenticated final frame"));
        case ExactRead::Failed: return fail(io_error_text(reader.error()));
    }
    FrameHead frame{head[0], get_u32(head + 1), get_u32(head + 5)};
    // `expected` counts up from 0, so a dropped, repeated or swapped frame is refused before its
    // body is read.
    if (frame.index != expected) {
        return fail("Invalid stream AEAD frame order: expected " + std::to_string(expected) + ", got " +
                    std::to_string(frame.index));
    }
    // Keeps the body read within the caller's buffer, which holds one chunk and a tag. The head is
    // not yet authenticated here, so its length must be tested first.
    if (frame.kind == kDataFrame && frame.length > chunk) {
        return fail(std::string("Stream AEAD frame exceeds declared chunk size"));
    }
    if (frame.kind == kFinalFrame && frame.length != 0) return fail(std::string("Invalid stream AEAD final frame length"));
    if (frame.kind != kDataFrame && frame.kind != kFinalFrame) return fail(std::string("Invalid stream AEAD frame type"));
    return frame;
}

// Each frame passes its head checks, is read whole and is opened before its plaintext is written
// or hashed. Success needs an authenticated final frame with nothing after it; on any other path
// the caller returns before publishing.
Status<std::string> decrypt_frames(BufferedReader& reader, StreamOutputFile& output, FrameCipher& cipher,
                                   const Header& header, StreamAeadSummary& summary) {
    uint32_t chunk = get_u32(header.data() + 17);
    std::vector<uint8_t> frame_buffer(chunk + kTagBytes);
    Sha256Stream digest;
    uint32_t expected = 0;
    while (true) {
        auto frame = read_frame_head(reader, expected, chunk);
        if (!frame) return fail(std::move(frame).error());
        if (reader.read_exact(std::span(frame_buffer.data(), frame->length + kTagBytes)) != ExactRead::Filled) {
            return fail(std::string("Truncated stream AEAD frame ciphertext"));
        }
        if (!cipher.open(header, *frame, frame_buffer.data())) {
            return fail("Stream AEAD authentication failed at frame " + std::to_string(frame->index));
        }
        // Tested after open(), so a forged final frame cannot end the stream early.
        if (frame->kind == kFinalFrame) break;
        std::span<const uint8_t> plaintext(frame_buffer.data(), frame->length);
        if (auto written = output.write(plaintext); !written) return written;
        digest.update(plaintext);
        // One more step would wrap `expected` to 0 and let an index be used again.
        if (frame->index == kMaxFrameIndex) return fail(std::string("stream AEAD frame counter overflow"));
        summary.bytes_out += frame->length;
        ++expected;
    }
    // The final frame must also be the end of the input, so one further byte is asked for and a
    // count of 0 is the only accepted answer.
    uint8_t extra;
    auto more = reader.read_some(std::span(&extra, 1));
    if (!more) return fail(io_error_text(more.error()));
    if (*more != 0) return fail(std::string("Trailing bytes after stream AEAD final frame"));
    summary.chunks = expected;
    summary.plaintext_sha256 = digest.hex_digest();
    return Unit{};
}

}  // namespace

// Puts a hidden, uniquely named file in the output's own directory: "out/a.bin" gives
// "out/.a.bin.zorv-stream-" and a UUID. Trailing slashes are dropped first, and a path without a
// slash gives a name relative to the working directory.
Result<std::string, std::string> stream_aead_temporary_path(std::string_view output_path) {
    std::string_view path = output_path;
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    size_t slash = path.rfind('/');
    std::string_view directory = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Covers names that cannot be reused as they are; for "/" the directory stays "/" and the
    // name, being empty, becomes "output".
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) name = "output";
    auto uuid = uuid_v4_string();
    if (!uuid) return fail("Cannot create stream AEAD output: " + uuid.error());
    return std::string(directory) + "." + std::string(name) + ".zorv-stream-" + uuid.value();
}

Result<StreamAeadSummary, std::string> encrypt_stream_aead_file(const std::string& input_path,
                                                                const std::string& output_path, std::string_view key,
                                                                int64_t chunk_size) {
    if (chunk_size < kStreamAeadMinChunk || chunk_size > kStreamAeadMaxChunk) {
        return fail("aes_encrypt_file_stream chunk size must be between " + std::to_string(kStreamAeadMinChunk) +
                    " and " + std::to_string(kStreamAeadMaxChunk) + " bytes");
    }
    // The capacity exceeds a full frame, which adds 25 bytes to its chunk: 9 of head and 16 of
    // tag.
    auto files = open_stream_files(input_path, output_path, static_cast<size_t>(chunk_size) + 64);
    if (!files) return fail(std::move(files).error());
    FrameCipher cipher;
    if (auto started = cipher.start(key, true); !started) return fail(std::move(started).error());
    Header header;
    std::memcpy(header.data(), kMagic.data(), kMagic.size());
    // Drawn afresh for each call, because the frame index restarts at 0 in every file and the key
    // may be the same.
    if (RAND_bytes(header.data() + 9, 8) != 1) return fail("Failed to create stream AEAD cipher: " + openssl_error_text(kNoCipherError));
    put_u32(header.data() + 17, static_cast<uint32_t>(chunk_size));
    StreamAeadSummary summary;
    summary.chunk_size = chunk_size;
    // Returning here skips publish, so a failed run does not give its partial file the output's
    // name.
    if (auto done = encrypt_frames(files->input.get(), files->output, cipher, header, summary); !done) {
        return fail(std::move(done).error());
    }
    return publish(*files, output_path, std::move(summary));
}

Result<StreamAeadSummary, std::string> decrypt_stream_aead_file(const std::string& input_path,
                                                                const std::string& output_path, std::string_view key) {
    // The writer's capacity is the chunk size, known once the header is read.
    auto files = open_stream_files(input_path, output_path, 0);
    if (!files) return fail(std::move(files).error());
    // Reads through the descriptor that `files` owns, so `files` has to stay alive as long as the
    // reader. The same reader serves the header and the frames, since it may already have buffered
    // bytes beyond the header.
    BufferedReader reader(files->input.get(), kReadBufferBytes);
    auto header = read_header(reader);
    if (!header) return fail(std::move(header).error());
    StreamAeadSummary summary;
    summary.chunk_size = get_u32(header->data() + 17);
    // read_header has bounded this size, so it can now set the writer's capacity, before the first
    // plaintext is written.
    files->output.reserve_buffer(static_cast<size_t>(summary.chunk_size));
    FrameCipher cipher;
    if (auto started = cipher.start(key, false); !started) return fail(std::move(started).error());
    if (auto done = decrypt_frames(reader, files->output, cipher, *header, summary); !done) {
        return fail(std::move(done).error());
    }
    return publish(*files, output_path, std::move(summary));
}

}  // namespace zorv
