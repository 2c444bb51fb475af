// The plain-path arm of the filesystem family: files read, written, listed,
// copied, renamed and removed at paths used as the script gave them, plus
// no-replace publication; the path and working-directory natives and the
// async variants live beside it.
#include "interpreter/native_functions/filesystem/plain.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "files/atomic_publish.hpp"
#include "interpreter/native_functions/filesystem/plain_steps.hpp"
#include "files/plain_io.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

using Args = std::span<const Value>;
using PlainNative = NativeOutcome (*)(NativeContext& context, std::string_view name, Args args);

std::string message(std::string_view label, std::string_view path, std::string_view rest) {
    return std::string(label) + " '" + std::string(path) + "': " + std::string(rest);
}

// Error texts pass through unchanged, because the steps that produce them have already put the
// label and path in.
NativeOutcome answer(Status<std::string> status) {
    if (!status) return native_failure(std::move(status).error());
    return Value::from_bool(true);
}

// The size is tested first, so args[0] is not read from an empty span.
bool one_str(Args args) { return args.size() == 1 && args[0].is(ValueTag::Str); }

// The span points into the value's own storage, so the value must outlive it. Whatever is not
// Bytes is read as text, which is why callers check the type beforehand.
std::span<const uint8_t> content_bytes(const Value& value) {
    if (value.is(ValueTag::Bytes)) return value.payload<BytesObject>().bytes;
    return text_bytes(value.text());
}

// The optional third argument of the writers; it is read before the types
// of the first two.
Result<bool, std::string> overwrite_flag(std::string_view name, Args args) {
    // Success here also proves that args[0] and args[1] exist, which the writers rely on when they
    // index them. A wrong argument count is therefore reported ahead of a wrong type.
    if (args.size() == 2) return false;
    if (args.size() != 3) {
        return fail(std::string(name) + " requires 2 or 3 arguments: path, content/bytes, [overwrite]");
    }
    if (!args[2].is(ValueTag::Bool)) return fail(std::string(name) + " optional overwrite flag must be a bool");
    return args[2].as_bool();
}

// The bytes one U+FFFD stands for at an invalid sequence: the lead byte and
// the continuation bytes that still fit a valid sequence after it.
size_t ill_formed_prefix_length(std::string_view bytes, size_t i) {
    // Call this only where no valid sequence starts at i, with i inside the text. The lead byte
    // decides how many continuation bytes could follow: C2 to DF one, E0 to EF two, F0 to F4
    // three. Stray continuation bytes, C0, C1 and F5 upwards get 0 and are consumed alone.
    unsigned char lead = static_cast<unsigned char>(bytes[i]);
    size_t needed = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xF0 && lead <= 0xF4 ? 3 : 0;
    // Starting at 1 means the result is never 0, so the loop in lossy_text moves forward on each
    // pass.
    size_t length = 1;
    for (size_t k = 0; k < needed && i + length < bytes.size(); ++k) {
        unsigned char c = static_cast<unsigned char>(bytes[i + length]);
        unsigned char low = 0x80, high = 0xBF;
        // Only the first continuation byte has narrower bounds: after E0 and F0 they shut out
        // overlong forms, after ED the surrogates, after F4 code points above U+10FFFF. E2 82 41
        // takes 82, stops at 41 and returns 2; ED A0 80 stops at once and returns 1, and its two
        // remaining bytes are then replaced one by one.
        if (k == 0 && lead == 0xE0) low = 0xA0;
        if (k == 0 && lead == 0xED) high = 0x9F;
        if (k == 0 && lead == 0xF0) low = 0x90;
        if (k == 0 && lead == 0xF4) high = 0x8F;
        if (c < low || c > high) break;
        ++length;
    }
    return length;
}

// Every invalid UTF-8 sequence (its longest ill-formed prefix) becomes one
// U+FFFD.
std::string lossy_text(std::string_view bytes) {
    std::string out;
    // A starting size only: one bad byte turns into three, so the text can outgrow it.
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // ASCII is settled without a call; for other bytes a length of 0 marks an invalid
        // sequence. The bytes 61 E2 82 41 become "a", one U+FFFD and "A": 61 is copied, E2 82 is
        // replaced as a pair, and 41 is copied.
        size_t length = c < 0x80 ? 1 : utf8_sequence_length(bytes, i);
        if (length > 0) {
            out.append(bytes.substr(i, length));
            i += length;
            continue;
        }
        out += "\xEF\xBF\xBD";
        i += ill_formed_prefix_length(bytes, i);
    }
    return out;
}

// ---- reads -------------------------------------------------------------------------

NativeOutcome read_file(NativeContext&, std::string_view, Args args) {
    if (!one_str(args)) return native_failure("read_file_sync requires a string path argument");
    // Text that is not valid UTF-8 fails the whole read here; read_file_lossy is the variant that
    // replaces the bad bytes.
    auto text = read_plain_text(args[0].text());
    if (!text) return native_failure(std::move(text).error());
    return value_string_from_owned(std::move(text).value());
}

// Starts from the raw bytes, under the same size limit as the strict read, so ill-formed text is
// repaired where read_file would refuse it. The result can be longer than the file, since a
// replacement takes three bytes.
NativeOutcome read_file_lossy(NativeContext&, std::string_view, Args args) {
    if (!one_str(args)) return native_failure("read_file_lossy requires a string path argument");
    auto bytes = read_plain_bytes(args[0].text(), "Cannot read file");
    if (!bytes) return native_failure(std::move(bytes).error());
    return value_string_from_owned(lossy_text(bytes.value()));
}

NativeOutcome read_binary_file(NativeContext&, std::string_view, Args args) {
    if (!one_str(args)) return native_failure("read_binary_file requires a string path argument");
    // The label covers open and read errors only; a failed status or an oversized file is still
    // reported as "Cannot read file".
    auto bytes = read_plain_bytes(args[0].text(), "Cannot read binary file");
    if (!bytes) return native_failure(std::move(bytes).error());
    // The read step returns its bytes in a std::string, so they are copied once more into the byte
    // vector that a Bytes value holds.
    return value_bytes(std::vector<uint8_t>(bytes->begin(), bytes->end()));
}

// Lines end at each line feed, without it and one carriage return before
// it; a final line feed opens no empty line.
std::vector<Value> split_lines(std::string_view text) {
    // "a\r\nb\n" gives "a" and "b", "\n\n" gives two empty lines, and an empty text gives no lines
    // at all.
    std::vector<Value> lines;
    while (!text.empty()) {
        size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        // The carriage return goes only when a line feed follows it, so a last line "a\r" without
        // a feed keeps both characters.
        if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(value_string_from_str(line));
        // Without this exit the loop would not end: npos + 1 wraps to 0, and remove_prefix(0)
        // would leave the same text for the next pass.
        if (feed == std::string_view::npos) break;
        text.remove_prefix(feed + 1);
    }
    return lines;
}

// The whole file is loaded and checked as UTF-8 before it is split, so one bad byte anywhere fails
// the call and no partial list is returned.
NativeOutcome read_lines(NativeContext&, std::string_view, Args args) {
    if (!one_str(args)) return native_failure("read_lines requires a string path argument");
    auto text = read_plain_text(args[0].text());
    if (!text) return native_failure(std::move(text).error());
    return value_array(split_lines(text.value()));
}

// ---- writes ------------------------------------------------------------------------

// write_file and write_file_sync: Str path and Str content.
NativeOutcome write_text_file(NativeContext&, std::string_view name, Args args) {
    // Has to run before args is indexed, since it is the only test of the argument count.
    auto overwrite = overwrite_flag(name, args);
    if (!overwrite) return native_failure(std::move(overwrite).error());
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Str)) {
        return native_failure(std::string(name) + " requires string arguments");
    }
    return answer(write_plain_checked("Cannot write file", args[0].text(), text_bytes(args[1].text()),
                                      overwrite.value()));
}

// Accepts Bytes only; text content belongs to write_text_file or write_file_atomic.
NativeOutcome write_binary_file(NativeContext&, std::string_view name, Args args) {
    auto overwrite = overwrite_flag(name, args);
    if (!overwrite) return native_failure(std::move(overwrite).error());
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Bytes)) {
        return native_failure("write_binary_file requires path (string) and bytes arguments");
    }
    return answer(write_plain_checked("Cannot write binary file", args[0].text(), content_bytes(args[1]),
                                      overwrite.value()));
}

// Runs the same size and absence checks as write_plain_checked, but hands the bytes to
// write_file_atomically. Content may be Str or Bytes, and content_bytes gives both the same form.
NativeOutcome write_file_atomic(NativeContext&, std::string_view name, Args args) {
    auto overwrite = overwrite_flag(name, args);
    if (!overwrite) return native_failure(std::move(overwrite).error());
    if (!args[0].is(ValueTag::Str) || !(args[1].is(ValueTag::Str) || args[1].is(ValueTag::Bytes))) {
        return native_failure("write_file_atomic requires path (string) and content/bytes arguments");
    }
    std::string_view path = args[0].text();
    std::span<const uint8_t> bytes = content_bytes(args[1]);
    // Tested before the file system is touched. `answer` gets only a failed status here and below,
    // so these returns carry the error text and not true.
    if (auto sized = check_payload_size("Cannot write file", path, bytes.size()); !sized) return answer(sized);
    // This check supplies the message that tells the script about overwrite=true. The flag is
    // still passed to the write step afterwards.
    if (!overwrite.value()) {
        if (auto absent = check_absent_for_write(path); !absent) return answer(absent);
    }
    return answer(write_file_atomically(path, bytes, overwrite.value()));
}

NativeOutcome append_file(NativeContext&, std::string_view, Args args) {
    if (args.size() != 2) return native_failure("append_file requires two arguments: path and content");
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Str)) {
        return native_failure("append_file requires string arguments");
    }
    std::string_view path = args[0].text();
    std::string_view content = args[1].text();
    // The limit applies to the content of this one call, not to the size the file grows to.
    if (auto sized = check_payload_size("Cannot append to file", path, content.size()); !sized) return answer(sized);
    // O_CREAT lets an append start a new file. O_APPEND moves each write to the current end, even
    // when another process has extended the file in the meantime.
    auto opened = open_plain(path, O_WRONLY | O_APPEND | O_CREAT);
    if (!opened) return native_failure(message("Cannot open file", path, io_error_text(opened.error())));
    FileDescriptor file(opened.value());
    if (auto written = write_all(file.get(), text_bytes(content)); !written) {
        return native_failure(message("Cannot append to file", path, io_error_text(written.error())));
    }
    return Value::from_bool(true);
}

// ---- questions and directory changes ----------------------------------------------

NativeOutcome file_exists(NativeContext&, std::string_view, Args args) {
    if (!one_str(args)) return native_failure("file_exists requires a string path argument");
    // Any status error answers false, whether the path is missing or cannot be inspected. Links
    // are followed, so a dangling link counts as not existing, while a directory counts as
    // existing.
    return Value::from_bool(static_cast<bool>(status_of(args[0].text(), true)));
}

NativeOutcome file_size(NativeContext&, std::string_view, Args args) {
    if (!one_str(args)) return native_failure("file_size requires a string path argument");
    // Follows links, so the size is that of the target. Unlike file_exists, a failed status is a
    // failure here, because there is no number to answer with.
    auto status = status_of(args[0].text(), true);
    if (!status) {
        return native_failure("Cannot get file size for '" + args[0].text() + "': " + io_error_text(status.error()));
    }
    return Value::from_int(static_cast<int64_t>(status->st_size));
}

NativeOutcome create_dir(NativeContext&, std::string_view, Args args) {
    if (!one_str(args)) return native_failure("create_dir requires a string path argument");
    const std::string& path = args[0].text();
    // The cases are tried in order: a NUL, then an empty path, which gets ENOENT without a call,
    // and only then the directory work. Its result is already an error code, with 0 for success.
    int error = path.find('\0') != std::string::npos ? kPathHasNul : path.empty() ? ENOENT : make_directories(path);
    if (error != 0) return native_failure(message("Cannot create directory", path, io_error_text(error)));
    return Value::from_bool(true);
}

// Shared by both listing natives. Names keep the order in which the directory yields them; nothing
// here sorts, so scripts cannot count on alphabetical order.
NativeOutcome listing(std::string_view path) {
    auto names = list_plain_directory(path);
    if (!names) return native_failure(std::move(names).error());
    std::vector<Value> items;
    items.reserve(names->size());
    for (std::string& name : names.value()) items.push_back(value_string_from_owned(std::move(name)));
    return value_array(std::move(items));
}

// Exactly one argument is accepted, where list_dir_sync takes extra ones.
NativeOutcome list_dir(NativeContext&, std::string_view, Args args) {
    if (!one_str(args)) return native_failure("list_dir requires a string path argument");
    return listing(args[0].text());
}

// Arguments after the path are ignored.
NativeOutcome list_dir_sync(NativeContext&, std::string_view, Args args) {
    if (args.empty() || !args[0].is(ValueTag::Str)) return native_failure("list_dir_sync requires a string path argument");
    return listing(args[0].text());
}

NativeOutcome delete_file(NativeContext&, std::string_view, Args args) {
    if (!one_str(args)) return native_failure("delete_file requires a string path argument");
    const std::string& path = args[0].text();
    // Links are not followed, so a link to a directory is not taken for a directory and unlink
    // removes the link itself. A failed status is not reported here, because the unlink below
    // gives the error.
    auto status = status_of(path, false);
    // Settled before the call because systems disagree on the errno for unlinking a directory:
    // EISDIR on some, EPERM on others.
    if (status && S_ISDIR(status->st_mode)) return native_failure(message("Cannot delete file", path, "path is a directory"));
    // A C string ends at its first NUL, so without this test unlink would act on a shorter path
    // than the script gave. errno is read only after a failed call.
    int error = path.find('\0') != std::string::npos ? kPathHasNul : ::unlink(path.c_str()) == 0 ? 0 : errno;
    if (error != 0) return native_failure(message("Cannot delete file", path, io_error_text(error)));
    return Value::from_bool(true);
}


// Indexes both arguments without a size test, so callers must first make sure there are two.
bool two_strs(Args args) { return args[0].is(ValueTag::Str) && args[1].is(ValueTag::Str); }

// Both arguments must already be known to be Str.
bool either_has_nul(Args args) {
    return args[0].text().find('\0') != std::string::npos || args[1].text().find('\0') != std::string::npos;
}

NativeOutcome rename_file(NativeContext&, std::string_view, Args args) {
    if (args.size() != 2) return native_failure("rename_file requires two arguments: old_path and new_path");
    if (!two_strs(args)) return native_failure("rename_file requires string arguments");
    // rename replaces an existing destination file without asking, and it fails across file
    // systems; there is no fallback to copying. The NUL test comes first because both paths are
    // passed as C strings.
    int error = either_has_nul(args) ? kPathHasNul
                : ::rename(args[0].text().c_str(), args[1].text().c_str()) == 0 ? 0
                                                                                : errno;
    if (error != 0) {
        return native_failure("Cannot rename file '" + args[0].text() + "' to '" + args[1].text() +
                              "': " + io_error_text(error));
    }
    return Value::from_bool(true);
}

// Content and permission bits of a regular file (through links); the
// destination is created or truncated. The error text, or nothing.
std::optional<std::string> copy_regular_file(const std::string& source, const std::string& dest) {
    auto opened = open_plain(source, O_RDONLY);
    if (!opened) return io_error_text(opened.error());
    FileDescriptor from(opened.value());
    struct stat from_status {};
    // The status is taken from the open descriptor and not from the path, so the checks below hold
    // for the very file whose content is copied.
    if (::fstat(from.get(), &from_status) != 0) return io_error_text(errno);
    // A directory can be opened read-only without error, so it has to be turned away here.
    if (S_ISDIR(from_status.st_mode)) return io_error_text(EISDIR);
    if (!S_ISREG(from_status.st_mode)) return std::string("source is not a regular file");
    // O_TRUNC would empty the file during the open, before the same-file check had a chance to
    // run.
    auto created = open_plain(dest, O_WRONLY | O_CREAT);
    if (!created) return io_error_text(created.error());
    FileDescriptor to(created.value());
    // Truncating the source itself would lose it; the check comes before
    // the destination is cut.
    struct stat to_status {};
    if (::fstat(to.get(), &to_status) != 0) return io_error_text(errno);
    // Device and inode together identify a file, so a second spelling of the path, a hard link or
    // a symbolic link to the source is caught, which comparing the two texts would miss.
    if (to_status.st_dev == from_status.st_dev && to_status.st_ino == from_status.st_ino) {
        return std::string("source and destination are the same file");
    }
    // Without the cut, copying 10 bytes over a file of 100 would leave 90 old bytes at the end.
    if (::ftruncate(to.get(), 0) != 0) return io_error_text(errno);
    if (auto copied = copy_descriptor_content(from.get(), to.get()); !copied) return io_error_text(copied.error());
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits:
    // 0100644 becomes 0644. fchmod is not subject to the umask, and setting the mode after the
    // copy means a read-only mode cannot hinder the writing.
    if (::fchmod(to.get(), from_status.st_mode & 07777) != 0) return io_error_text(errno);
    return std::nullopt;
}

NativeOutcome copy_file(NativeContext&, std::string_view, Args args) {
    if (args.size() != 2) return native_failure("copy_file requires two arguments: source and dest");
    if (!two_strs(args)) return native_failure("copy_file requires string arguments");
    // An empty optional means success; a text is the reason, to which both paths are added below.
    std::optional<std::string> error =
        either_has_nul(args) ? io_error_text(kPathHasNul) : copy_regular_file(args[0].text(), args[1].text());
    if (error) {
        return native_failure("Cannot copy file '" + args[0].text() + "' to '" + args[1].text() + "': " + *error);
    }
    return Value::from_bool(true);
}

// ---- publication -------------------------------------------------------------------

Value publication_value(const PublicationRecord& record) {
    // "published" is a constant because a value is built only from a successful record. The other
    // flags tell the script which of the accompanying steps took place.
    DictMap map;
    dict_insert(map, "published", Value::from_bool(true));
    dict_insert(map, "source_removed", Value::from_bool(record.source_removed));
    dict_insert(map, "destination_directory_synced", Value::from_bool(record.destination_directory_synced));
    dict_insert(map, "source_directory_synced", Value::from_bool(record.source_directory_synced));
    dict_insert(map, "identity_verified", Value::from_bool(record.identity_verified));
    dict_insert(map, "verified", Value::from_bool(record.verified()));
    dict_insert(map, "bytes", Value::from_int(record.bytes));
    return Value::new_dict(std::move(map));
}

NativeOutcome publish_file_noreplace(NativeContext& context, std::string_view, Args args) {
    if (args.size() != 2) {
        return native_failure("publish_file_noreplace requires two arguments: source_path and destination_path");
    }
    // Asked after the argument count but before the types and before any file work. A denied
    // script gets the denial value itself as its answer, even when its arguments have the wrong
    // type.
    if (std::optional<Value> denied = context.capabilities.require(Capability::FilesystemDelete, "publish_file_noreplace")) {
        return std::move(*denied);
    }
    if (!two_strs(args)) return native_failure("publish_file_noreplace requires string arguments");
    auto record = publish_without_replacement(args[0].text(), args[1].text());
    if (!record) {
        return native_failure("Cannot publish file '" + args[0].text() + "' without replacement: " + record.error());
    }
    return publication_value(record.value());
}

// One row of the dispatch table; the body receives the called name again, so one function can
// serve several names and still report the right one.
struct NamedNative {
    std::string_view name;
    PlainNative body;
};

// Scanned from the top, so a repeated name would never reach its second row. write_text_file
// stands under two names and uses the name it is passed in its messages.
constexpr NamedNative kPlainNatives[] = {
    {"read_file", read_file},
    {"read_file_sync", read_file},
    {"read_file_lossy", read_file_lossy},
    {"read_lines", read_lines},
    {"read_binary_file", read_binary_file},
    {"write_file", write_text_file},
    {"write_file_sync", write_text_file},
    {"write_binary_file", write_binary_file},
    {"write_file_atomic", write_file_atomic},
    {"append_file", append_file},
    {"file_exists", file_exists},
    {"file_size", file_size},
    {"create_dir", create_dir},
    {"list_dir", list_dir},
    {"list_dir_sync", list_dir_sync},
    {"delete_file", delete_file},
    {"rename_file", rename_file},
    {"copy_file", copy_file},
    {"publish_file_noreplace", publish_file_noreplace},
};

}  // namespace

NativeOutcome call_filesystem_plain_native(NativeContext& context, std::string_view name, std::span<const Value> args) {
    // The length is compared first, so most names cost no text compare.
    for (const NamedNative& native : kPlainNatives) {
        if (native.name.size() == name.size() && native.name == name) return native.body(context, name, args);
    }
    // Reached only when no table row matches. The async part is asked last, and only if the path
    // part's outcome tests false, so its "not handled" is also the answer for a name nobody here
    // owns.
    if (NativeOutcome outcome = call_plain_path_native(name, args)) return outcome;
    return call_plain_async_native(name, args);
}

}  // namespace zorv
