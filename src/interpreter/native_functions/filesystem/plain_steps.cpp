/*
 * Does the file work that the synchronous natives and the async jobs share, and reports each
 * failure as finished text with the path in it. Reads go through read_plain_bytes, which bounds
 * the size before and after reading, and read_plain_text adds a UTF-8 check. Writes go through
 * write_plain_checked, which tests the payload size, then the absence of the destination unless
 * overwriting, and only then writes. The two checks can also be called alone by writers with their
 * own write step. No state is kept between calls.
 */
#include "interpreter/native_functions/filesystem/plain_steps.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <memory>

#include "files/plain_io.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

std::string failure(std::string_view label, std::string_view path, std::string_view rest) {
    return std::string(label) + " '" + std::string(path) + "': " + std::string(rest);
}

std::string too_large_to_read(std::string_view path, uint64_t size) {
    return failure("Cannot read file", path,
                   "exceeds maximum read size (" + std::to_string(size) + " bytes > " +
                       std::to_string(kPlainFileLimit) + " bytes)");
}

// Lets unique_ptr close the directory on each way out of the listing.
struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

}  // namespace

Result<std::string, std::string> read_plain_bytes(std::string_view path, std::string_view read_label) {
    auto status = status_of(path, true);
    if (!status) return fail(failure("Cannot read file", path, io_error_text(status.error())));
    // Refuses a large file before it is opened. Pipes and some system files report size 0 and
    // pass, which is why the bytes actually read are counted again below.
    if (static_cast<uint64_t>(status->st_size) > kPlainFileLimit) {
        return fail(too_large_to_read(path, static_cast<uint64_t>(status->st_size)));
    }
    auto opened = open_plain(path, O_RDONLY);
    if (!opened) return fail(failure(read_label, path, io_error_text(opened.error())));
    FileDescriptor file(opened.value());
    // One byte past the limit tells a growing file or a stream from one
    // that fits, without reading it to its end.
    auto bytes = read_at_most(file.get(), kPlainFileLimit + 1);
    if (!bytes) return fail(failure(read_label, path, io_error_text(bytes.error())));
    // The number in this message is what was read, so it is at most the limit plus one and not the
    // full length of the source.
    if (bytes->size() > kPlainFileLimit) return fail(too_large_to_read(path, bytes->size()));
    return std::move(bytes).value();
}

Result<std::string, std::string> read_plain_text(std::string_view path) {
    auto bytes = read_plain_bytes(path, "Cannot read file");
    // A failed read skips the UTF-8 test and keeps its own error.
    if (bytes && !is_valid_utf8(bytes.value())) {
        return fail(failure("Cannot read file", path, io_error_text(kInvalidUtf8)));
    }
    return bytes;
}

Status<std::string> check_payload_size(std::string_view label, std::string_view path, size_t length) {
    // A payload of exactly the limit passes.
    if (length <= kPlainFileLimit) return Unit{};
    return fail(failure(label, path,
                        "payload exceeds maximum write size (" + std::to_string(length) + " bytes > " +
                            std::to_string(kPlainFileLimit) + " bytes)"));
}

Status<std::string> check_absent_for_write(std::string_view path) {
    // Any failed status counts as absent; a cause such as a denied directory is left to the write
    // that follows.
    if (!status_of(path, true)) return Unit{};
    return fail(failure("Cannot write file", path, "file already exists (pass overwrite=true to replace it)"));
}

Status<std::string> write_plain_checked(std::string_view label, std::string_view path,
                                        std::span<const uint8_t> bytes, bool overwrite) {
    // Both checks come before the write, so a refused call leaves the destination untouched. The
    // caller's label appears only in errors of the write itself.
    if (auto sized = check_payload_size("Cannot write file", path, bytes.size()); !sized) return sized;
    if (!overwrite) {
        if (auto absent = check_absent_for_write(path); !absent) return absent;
    }
    auto written = write_plain_file(path, bytes);
    if (!written) return fail(failure(label, path, io_error_text(written.error())));
    return Unit{};
}

Result<std::vector<std::string>, std::string> list_plain_directory(std::string_view path) {
    auto cannot_list = [&](int code) { return failure("Cannot list directory", path, io_error_text(code)); };
    // opendir would stop at the NUL and list a different directory.
    if (path.find('\0') != std::string_view::npos) return fail(cannot_list(kPathHasNul));
    std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(std::string(path).c_str()));
    if (!directory) return fail(cannot_list(errno));
    std::vector<std::string> names;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        // An entry that cannot be read cannot be stepped over either: the
        // next read would meet the same failure.
        if (entry == nullptr) break;
        std::string_view name(entry->d_name);
        // A name that is not UTF-8 is skipped without an error, so the list can be shorter than
        // the directory.
        if (name == "." || name == ".." || !is_valid_utf8(name)) continue;
        // Copied because the entry's buffer may be reused by the next readdir.
        names.emplace_back(name);
    }
    return names;
}

}  // namespace zorv
