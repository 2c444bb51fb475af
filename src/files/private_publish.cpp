/*
 * Writes a PDF under a random name in the destination's own directory and lets it take the
 * requested name only once its bytes are synced. publish_private_pdf fixes the order: check the
 * parent, create the temporary, set its mode, write, sync, move, mark. PrivateTemporary owns both
 * the descriptor and the name, so an early return at any later step closes and unlinks the file.
 * The digest helpers stand apart from this path.
 */
#include "files/private_publish.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "beneath/beneath_digest.hpp"
#include "files/plain_io.hpp"

namespace zorv {
namespace {

// Bounds the retries after a name collision; any other open error ends the loop at once.
constexpr int kTemporaryNameAttempts = 32;

// The directory holding the destination's last component, read as the
// destination check reads paths: trailing slashes and single dots skipped.
std::string parent_directory(std::string_view destination) {
    std::string_view path = destination;
    // Loops because dropping "/." can expose another slash: "/out/a.pdf/./" becomes
    // "/out/a.pdf/.", then "/out/a.pdf", whose parent is "/out".
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        if (path.size() > 1 && path.ends_with("/.")) {
            path.remove_suffix(2);
            continue;
        }
        break;
    }
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    std::string_view parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    // For "/a.pdf" the text before the slash is empty, which means the root.
    return parent.empty() ? std::string("/") : std::string(parent);
}

// The temporary file, removed on destruction unless it was published.
class PrivateTemporary {
public:
    PrivateTemporary(std::string path, int fd) : path_(std::move(path)), file_(fd) {}
    PrivateTemporary(const PrivateTemporary&) = delete;
    PrivateTemporary& operator=(const PrivateTemporary&) = delete;
    // Runs before file_ closes, so the name goes first and the descriptor after it.
    ~PrivateTemporary() {
        if (!published_) ::unlink(path_.c_str());
    }
    int fd() const { return file_.get(); }
    const std::string& path() const { return path_; }
    void mark_published() { published_ = true; }

private:
    std::string path_;
    FileDescriptor file_;
    bool published_ = false;
};

Result<std::unique_ptr<PrivateTemporary>, std::string> create_private_temporary(const std::string& directory) {
    std::string prefix = directory == "/" ? std::string("/") : directory + "/";
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::string path = prefix + ".zorv-pdf-" + random_temp_suffix();
        // O_EXCL makes an existing entry, even a dangling link, fail with EEXIST instead of being
        // opened.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return std::make_unique<PrivateTemporary>(std::move(path), fd);
        if (errno != EEXIST) break;
    }
    return fail(std::string("could not create private pdf output"));
}

Status<int> secure_descriptor(int fd) {
    // The creation mask can take bits from open's mode (0277 would leave 0400), so the mode is set
    // again explicitly.
    while (::fchmod(fd, 0600) != 0) {
        if (errno != EINTR) return fail(errno);
    }
    return Unit{};
}

}  // namespace

std::string sha256_hex(std::span<const uint8_t> bytes) {
    Sha256Stream digest;
    digest.update(bytes);
    return digest.hex_digest();
}

std::string sha256_hex(std::string_view text) {
    return sha256_hex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Status<std::string> publish_private_pdf(std::string_view destination, std::span<const uint8_t> pdf) {
    std::string directory = parent_directory(destination);
    auto parent = status_of(directory, true);
    if (!parent || !S_ISDIR(parent->st_mode)) {
        return fail(std::string("pdf destination parent must be an existing directory"));
    }
    auto temporary = create_private_temporary(directory);
    if (!temporary) return fail(std::move(temporary).error());
    PrivateTemporary& file = **temporary;
    if (!secure_descriptor(file.fd())) return fail(std::string("could not secure private pdf output"));
    if (!write_all(file.fd(), pdf) || !sync_descriptor(file.fd())) {
        return fail(std::string("could not write private pdf output"));
    }
    std::string target(destination);
    // System calls read a path up to its first NUL, so such a target is refused before a shorter
    // name could be used.
    if (target.find('\0') != std::string::npos || move_without_replacing(file.path(), target) != 0) {
        return fail(std::string("pdf destination already exists or could not be published"));
    }
    // Must follow the successful move: set earlier, a failed move would leave the temporary
    // behind.
    file.mark_published();
    return Unit{};
}

}  // namespace zorv
