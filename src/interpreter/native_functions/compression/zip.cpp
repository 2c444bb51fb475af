// The one zip native of the compression family: a single-file archive
// held in memory, read under the caller's output cap.
#include "interpreter/native_functions/compression/zip.hpp"

#include <string>
#include <vector>

#include "archives/bounded_read.hpp"
#include "archives/zip_read.hpp"
#include "files/confined_path.hpp"
#include "interpreter/native_functions/compression/compression.hpp"

namespace zorv {

namespace {

// One regular file with a name that stays beneath any root.
bool is_safe_regular_entry(const ZipEntryInfo& info) {
    // Only the verdict of normalize_safe_relative_path is used; the normalized text is dropped,
    // and zip_single_result reports the name as the archive spells it.
    return !info.is_directory() && !info.is_symlink && normalize_safe_relative_path(info.name, "zip entry").ok();
}

// The size is the count of bytes actually read, not the declared one. It has to be taken before
// `data` is moved into the "bytes" entry.
Value zip_single_result(const ZipEntryInfo& info, std::vector<uint8_t> data) {
    DictMap map;
    dict_insert(map, "schema_version", value_string_from_str("zorv.compression.zip-single.v1"));
    dict_insert(map, "name", value_string_from_str(info.name));
    dict_insert(map, "compressed_bytes", Value::from_int(static_cast<int64_t>(info.compressed_size)));
    dict_insert(map, "uncompressed_bytes", Value::from_int(static_cast<int64_t>(data.size())));
    dict_insert(map, "bytes", value_bytes(std::move(data)));
    return Value::new_dict(std::move(map));
}

}  // namespace

NativeOutcome zip_single_file_read(std::span<const Value> args) {
    constexpr std::string_view kNative = "zip_single_file_read";
    // reader_cap has to accept the arguments before args[0] is read as Bytes below.
    auto cap = reader_cap(kNative, args);
    if (!cap) return native_failure(cap.error());
    const std::vector<uint8_t>& data = args[0].payload<BytesObject>().bytes;
    // The view borrows the bytes held by args[0]; no copy is made here.
    auto archive = ZipReader::open_memory(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!archive) return native_failure("zip_single_file_read invalid archive: " + archive.error());
    // An empty archive and one with two entries get the same refusal. Past this point index 0 is
    // the sole entry.
    if (archive->entry_count() != 1) {
        return native_failure("zip_single_file_read requires exactly one regular file entry");
    }
    auto info = archive->entry(0);
    if (!info) return native_failure("zip_single_file_read failed: " + info.error());
    auto stream = ZipEntryStream::open(*archive, 0, *info);
    if (!stream) return native_failure("zip_single_file_read failed: " + stream.error());
    if (!is_safe_regular_entry(*info)) {
        return native_failure("zip_single_file_read requires one safe regular file entry");
    }
    // A cheap refusal before any content is read: with a cap of 1000, a declared size of 5000
    // stops here, while exactly 1000 goes on.
    if (info->declared_size > *cap) return native_failure(over_cap(kNative, *cap));
    // The declared size is only the archive's claim, so the cap is applied again to the bytes that
    // really come out. Passing the limit gives the same message as the check above, so a script
    // sees one kind of refusal for both.
    auto read = bounded_read(**stream, *cap);
    if (!read) {
        if (read.error().over_limit) return native_failure(over_cap(kNative, *cap));
        return native_failure("zip_single_file_read failed: " + read.error().error);
    }
    return zip_single_result(*info, std::move(*read));
}

}  // namespace zorv
