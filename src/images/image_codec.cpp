// Picks the codec by extension, reads the file and publishes encoded files
// whole: bytes go to a fresh temporary file beside the target, which is
// flushed and renamed over it, so a failed save leaves nothing behind.
#include "images/image_codec.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "builtins/paths.hpp"
#include "builtins/random.hpp"
#include "files/confined_path.hpp"
#include "files/plain_io.hpp"

namespace zorv {

namespace {

using Decoder = Result<PixelBuffer, std::string> (*)(std::span<const uint8_t>);
using Encoder = Result<PictureVector<uint8_t>, std::string> (*)(const PixelBuffer&);

// One row of the format table. The extension must be lower case, because codec_for compares it
// with the lowered text from image_extension.
struct Codec {
    std::string_view extension;
    Decoder decode;
    Encoder encode;
};

constexpr Codec kCodecs[] = {
    {"png", decode_png, encode_png},   {"jpg", decode_jpeg, encode_jpeg}, {"jpeg", decode_jpeg, encode_jpeg},
    {"gif", decode_gif, encode_gif},   {"webp", decode_webp, encode_webp}, {"tif", decode_tiff, encode_tiff},
    {"tiff", decode_tiff, encode_tiff}, {"bmp", decode_bmp, encode_bmp},
};

// Whole-file reads stop here: no supported picture within the sample limit
// needs more.
constexpr off_t kMaxImageFileBytes = off_t{1} << 30;

// Finds the table row for a path by linear search. The pointer refers to the static table, so
// nobody frees it; null means that error has been filled in, and on success error is left as it
// was.
const Codec* codec_for(std::string_view path, std::string& error) {
    std::string extension = image_extension(path);
    if (extension.empty()) {
        error = "the image format could not be determined from the file name (no extension)";
        return nullptr;
    }
    for (const Codec& codec : kCodecs) {
        if (codec.extension == extension) return &codec;
    }
    error = "the file extension ." + extension + " is not a supported image format";
    return nullptr;
}

// Reads as many bytes as fstat reported, checking type and size on the open descriptor so that the
// checks and the reads concern the same file. Each return after the open closes the descriptor
// first. An empty file gives an empty vector, which is left to the decoder to judge.
Result<PictureVector<uint8_t>, std::string> read_whole_file(const std::string& path) {
    // Non-blocking so a FIFO cannot hold the open; only regular files are read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(os_error_text(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // errno is saved first because close may overwrite it.
        int error = errno;
        ::close(fd);
        return fail(os_error_text(error));
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail(S_ISDIR(status.st_mode) ? os_error_text(EISDIR) : std::string("not a regular file"));
    }
    if (status.st_size > kMaxImageFileBytes) {
        ::close(fd);
        return fail(std::string("the file is larger than the decoder's limit"));
    }
    PictureVector<uint8_t> bytes;
    try {
        // PictureAllocator throws when malloc fails, so a large file ends in an error text here
        // instead of an abort.
        bytes.resize(static_cast<size_t>(status.st_size));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return fail(std::string("out of memory"));
    }
    size_t done = 0;
    // read may return fewer bytes than asked for, so the loop continues from done until the buffer
    // is full, and retries when a signal interrupts it.
    while (done < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            return fail(os_error_text(error));
        }
        // The file became shorter after fstat; the resize below drops the part that was never
        // filled.
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    ::close(fd);
    return bytes;
}

// Writes, flushes, closes, then renames, in that order: the target name changes only once the
// complete bytes have been flushed. Until the rename an existing target keeps its old content, and
// each failure after the open unlinks the temporary file.
Status<std::string> publish_whole(const std::string& path, std::span<const uint8_t> bytes) {
    std::string directory = path_dirname(path);
    if (directory.empty()) directory = ".";
    Result<std::string, std::string> uuid = uuid_v4_string();
    if (!uuid) return fail(uuid.error());
    // The temporary file shares the target's directory, so the rename stays within one file
    // system, where it replaces the target in one step. For out/pic.png the name is
    // out/.pic.png.zorv-atomic-, the uuid, then .tmp.
    std::string temporary = directory + "/." + path_basename(path) + ".zorv-atomic-" + *uuid + ".tmp";
    // O_EXCL makes the open fail if the name already exists, so no other file is overwritten. The
    // process umask may narrow the 0644 mode.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(os_error_text(errno));
    // Takes the error as an argument so that errno is read before close and unlink can change it.
    auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return fail(os_error_text(error));
    };
    // A write error that is not a positive errno is reported as EIO.
    if (auto written = write_all(fd, bytes); !written) return abandon(written.error() > 0 ? written.error() : EIO);
    if (::fsync(fd) != 0) return abandon(errno);
    // This failure does not go through abandon, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return fail(os_error_text(error));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return fail(os_error_text(error));
    }
    return Unit{};
}

}  // namespace

// Takes what follows the last dot, so archive.tar.PNG gives png. A name ending in a dot gives an
// empty string, which codec_for reports as no extension.
std::string image_extension(std::string_view path) {
    std::string name = path_basename(path);
    size_t dot = name.rfind('.');
    if (name == ".." || dot == std::string::npos || dot == 0) return {};
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) {
        // Lowers ASCII letters only, so the result does not depend on the locale.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

Result<PixelBuffer, std::string> load_image_file(std::string_view path) {
    std::string error;
    const Codec* codec = codec_for(path, error);
    // An unsupported extension fails before the file is opened.
    if (!codec) return fail(std::move(error));
    Result<PictureVector<uint8_t>, std::string> bytes = read_whole_file(std::string(path));
    if (!bytes) return fail(std::move(bytes).error());
    try {
        return codec->decode(*bytes);
    } catch (const std::bad_alloc&) {
        return fail(std::string("out of memory"));
    }
}

// Encodes completely in memory before publish_whole touches the disk, so a failed encode creates
// no file at all.
Status<std::string> save_image_file(const PixelBuffer& image, std::string_view path) {
    std::string error;
    const Codec* codec = codec_for(path, error);
    if (!codec) return fail(std::move(error));
    if (image.width == 0 || image.height == 0) return fail(std::string("cannot encode an image with no pixels"));
    // The lambda lets the result be initialised straight from a try block, turning an encoder's
    // failed allocation into an error text.
    Result<PictureVector<uint8_t>, std::string> bytes = [&]() -> Result<PictureVector<uint8_t>, std::string> {
        try {
            return codec->encode(image);
        } catch (const std::bad_alloc&) {
            return fail(std::string("out of memory"));
        }
    }();
    if (!bytes) return fail(std::move(bytes).error());
    return publish_whole(std::string(path), *bytes);
}

// Fills the copy through read_rgba8, which spreads gray over the colours, reduces 16-bit samples
// and supplies alpha 255 where the source has none. With 3 channels alpha is dropped, not blended.
// More than 4 would read past the rgba array.
PixelBuffer to_rgb8(const PixelBuffer& image, uint8_t channels) {
    PixelBuffer out;
    out.width = image.width;
    out.height = image.height;
    out.channels = channels;
    out.depth = 8;
    // May throw std::bad_alloc; nothing here catches it, so callers need a guard such as the one
    // in save_image_file.
    out.samples.resize(static_cast<size_t>(image.width) * image.height * channels);
    // Walking row by row with channels together matches PixelBuffer::index, so one advancing
    // pointer is enough.
    uint16_t* dst = out.samples.data();
    uint8_t rgba[4];
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            read_rgba8(image, x, y, rgba);
            for (uint8_t c = 0; c < channels; ++c) *dst++ = rgba[c];
        }
    }
    return out;
}

}  // namespace zorv
