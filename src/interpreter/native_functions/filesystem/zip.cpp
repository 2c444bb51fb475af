// Zip natives of the filesystem family, built into the archives library
// with zip_single_file_read of the compression family. Argument mistakes and use of a
// closed archive fail with the handler's message; failures of the file
// system, the writer or the extraction come back as an ErrorObject, which
// the runtimes raise like any other failure.
#include "interpreter/native_functions/filesystem/zip.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>

#include "files/confined_path.hpp"
#include "archives/zip_extract.hpp"
#include "archives/zip_read.hpp"
#include "archives/zip_write.hpp"
#include "interpreter/native_functions/compression/zip.hpp"
#include "lazy_libraries/archives_library.hpp"

namespace zorv {

namespace {

using Args = std::span<const Value>;

// The archive handle: every copy of the value shares it; the writer is
// gone once the archive was closed.
struct ZipArchiveHandle final : ZipArchiveObject {
    // Held by zip_add_file, zip_add_dir and zip_close from the writer check to their return, so
    // calls from threads sharing one handle cannot interleave their entries.
    std::mutex mutex;
    std::unique_ptr<ZipWriter> writer;  // guarded by mutex

    // After zip_close the writer is null and there is nothing left to do. A destructor has no
    // caller to answer, so a failed finish can only be reported on stderr.
    ~ZipArchiveHandle() override {
        if (!writer) return;
        // The last copy went without zip_close: the archive is still finished.
        if (auto finished = writer->finish(); !finished) {
            std::fprintf(stderr, "ZipWriter::drop: failed to finalize archive: %s\n", finished.error().c_str());
        }
    }
};

Value operational_failure(std::string message) {
    return value_error_object(std::move(message), {}, std::nullopt, std::nullopt);
}

// Null for a bare payload that zip_create did not make.
ZipArchiveHandle* handle_of(const Value& value) {
    if (!value.is(ValueTag::ZipArchive)) return nullptr;
    // The dynamic_cast tells a handle made by zip_create from a bare ZipArchiveObject and gives
    // null for the latter. The const is cast away because callers lock the mutex and change the
    // writer through a const Value.
    return dynamic_cast<ZipArchiveHandle*>(const_cast<ZipArchiveObject*>(&value.payload<ZipArchiveObject>()));
}

NativeOutcome zip_create(Args args) {
    if (args.size() != 1 || !args[0].is(ValueTag::Str)) {
        return native_failure("zip_create requires a string path argument");
    }
    const std::string& path = args[0].text();
    auto writer = ZipWriter::create(path);
    if (!writer) return operational_failure("Failed to create zip file '" + path + "': " + writer.error());
    auto handle = Ref<ZipArchiveHandle>::make();
    handle->path = path;
    handle->writer = std::move(*writer);
    return host_value(Ref<ZipArchiveObject>(std::move(handle)));
}

// The last component when there is one, else the path as given.
std::string entry_name_for(const std::string& path) {
    std::string_view rest = path;
    // Each pass drops trailing slashes and then a final "." component, so rest keeps shrinking and
    // the loop ends. "docs/a.txt/" gives "a.txt"; "docs/sub/." first becomes "docs/sub" and then
    // gives "sub".
    for (;;) {
        while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
        size_t slash = rest.rfind('/');
        std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
        if (last == "." && slash != std::string_view::npos) {
            rest = rest.substr(0, slash);
            continue;
        }
        // Paths with no usable last component, such as "/", "." or "a/..", become the entry name
        // unchanged.
        if (last.empty() || last == "." || last == "..") return path;
        return std::string(last);
    }
}

// Fails with an errno number, which the caller turns into text; out is assigned only on success.
Status<int> read_source(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    auto bytes = read_descriptor(fd);
    if (!bytes) return fail(bytes.error());
    out = std::move(*bytes);
    return Unit{};
}

NativeOutcome zip_add_file(Args args) {
    // The count is tested first, so neither argument is indexed when it is absent. A wrong count,
    // a non-string path and a foreign handle all end as null and share one message.
    ZipArchiveHandle* handle = args.size() == 2 && args[1].is(ValueTag::Str) ? handle_of(args[0]) : nullptr;
    if (!handle) return native_failure("zip_add_file requires (ZipArchive, string_path) arguments");
    std::lock_guard lock(handle->mutex);
    // Tested under the lock, because zip_close takes the writer away under the same lock.
    if (!handle->writer) return native_failure("Zip archive has been closed");
    const std::string& path = args[1].text();
    std::string bytes;
    // The whole source is read before the entry is started: an unreadable file then adds nothing
    // to the archive, and start_file can be given the exact size.
    if (auto read = read_source(path, bytes); !read) {
        return operational_failure("Failed to read source file '" + path + "': " + os_error_text(read.error()));
    }
    std::string name = entry_name_for(path);
    if (auto started = handle->writer->start_file(name, bytes.size()); !started) {
        return operational_failure("Failed to start zip entry '" + name + "': " + started.error());
    }
    if (auto written = handle->writer->write_data(bytes); !written) {
        return operational_failure("Failed to write file to zip: " + written.error());
    }
    return Value::from_bool(true);
}

NativeOutcome zip_add_dir(Args args) {
    ZipArchiveHandle* handle = args.size() == 2 && args[1].is(ValueTag::Str) ? handle_of(args[0]) : nullptr;
    if (!handle) return native_failure("zip_add_dir requires (ZipArchive, string_path) arguments");
    // The lock spans the whole directory walk, so other calls on this handle wait until it ends.
    std::lock_guard lock(handle->mutex);
    if (!handle->writer) return native_failure("Zip archive has been closed");
    if (auto added = add_directory_to_zip(*handle->writer, args[1].text(), ""); !added) {
        return operational_failure(added.error());
    }
    return Value::from_bool(true);
}

NativeOutcome zip_close(Args args) {
    ZipArchiveHandle* handle = args.size() == 1 ? handle_of(args[0]) : nullptr;
    if (!handle) return native_failure("zip_close requires a ZipArchive argument");
    std::lock_guard lock(handle->mutex);
    // Closed from here on, whatever finishing answers.
    std::unique_ptr<ZipWriter> writer = std::move(handle->writer);
    // The move left the handle's writer null, so a second zip_close stops here and later additions
    // are refused. A failed finish is not tried again, neither by another call nor by the handle's
    // destructor.
    if (!writer) return native_failure("Zip archive has already been closed");
    if (auto finished = writer->finish(); !finished) {
        return operational_failure("Failed to finalize zip archive: " + finished.error());
    }
    return Value::from_bool(true);
}

NativeOutcome unzip(Args args) {
    if (args.size() != 2 || !args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Str)) {
        return native_failure("unzip requires (string_zip_path, string_output_dir) arguments");
    }
    const std::string& zip_path = args[0].text();
    int fd = ::open(zip_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return operational_failure("Failed to open file '" + zip_path + "': " + os_error_text(errno));
    auto archive = ZipReader::open_descriptor(fd);
    if (!archive) return operational_failure("Failed to open zip archive '" + zip_path + "': " + archive.error());
    // Extraction runs under the default-constructed limits; a script has no argument to change
    // them.
    auto extracted = extract_zip_archive(*archive, args[1].text(), ArchiveExtractionLimits{});
    if (!extracted) return operational_failure(std::move(extracted).error());
    std::vector<Value> paths;
    paths.reserve(extracted->size());
    for (std::string& path : *extracted) paths.push_back(value_string_from_owned(std::move(path)));
    return value_array(std::move(paths));
}

// Filled by position, so the order must match the fields of ArchivesLibrary. The five natives
// defined here share one signature, so swapping two of them would still compile and send calls to
// the wrong one.
const ArchivesLibrary kArchivesLibrary{zip_create, zip_add_file, zip_add_dir, zip_close, unzip, zip_single_file_read};

}  // namespace
}  // namespace zorv

// C linkage keeps the symbol name unmangled. The table has static storage, so the pointer outlives
// the call.
extern "C" const void* zorv_lazy_archives() { return &zorv::kArchivesLibrary; }
