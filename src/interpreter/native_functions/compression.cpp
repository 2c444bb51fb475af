// Compression natives. Every failure, argument mistakes included, is the
// handler's message.
#include "interpreter/native_functions/compression.hpp"

#include <string>
#include <vector>

#include "archives/bounded_read.hpp"
#include "confined_path.hpp"
#include "archives/gzip_codec.hpp"
#include "archives/zip_read.hpp"

namespace zorv {

namespace {

using Args = std::span<const Value>;

// Bounds the input of gzip_compress and the output of both readers.
constexpr int64_t kSizeCap = 67108864;

// Handlers check argument kinds first, then borrow the byte buffer from the Value without copying
// it and hand it to a gzip or zip codec. Both readers take a caller-chosen output cap through
// reader_cap and decode through bounded_read, whose error tells an exceeded cap from a decoding
// failure. The zip path adds checks on the archive's single entry before any of its data is
// decoded into a result dict. call_compression_native picks the handler by name.
const std::vector<uint8_t>& bytes_of(const Value& value) { return value.payload<BytesObject>().bytes; }

NativeOutcome gzip_compress(Args args) {
    if (args.size() != 1 || !args[0].is(ValueTag::Bytes)) {
        return native_failure("gzip_compress requires one bytes argument");
    }
    const std::vector<uint8_t>& input = bytes_of(args[0]);
    // An input of exactly 67108864 bytes is accepted; one more is refused.
    if (input.size() > static_cast<size_t>(kSizeCap)) {
        return native_failure("gzip_compress input exceeds maximum " + std::to_string(kSizeCap));
    }
    auto encoded = gzip_encode(input);
    if (!encoded) return native_failure("gzip_compress failed: " + encoded.error());
    return value_bytes(std::move(*encoded));
}

// The cap a reader was given, or the message refusing the arguments.
Result<size_t, std::string> reader_cap(std::string_view native, Args args) {
    // The kind of args[0] is settled here, so callers may use bytes_of on it once a cap comes
    // back.
    if (args.size() != 2 || !args[0].is(ValueTag::Bytes)) {
        return fail(std::string(native) + " requires (bytes_data, int_max_output_bytes) arguments");
    }
    // The tag test must come first, since as_int is meant for an Int. A Float is refused instead
    // of truncated; 1 and 67108864 pass, 0 and 67108865 do not.
    if (!args[1].is(ValueTag::Int) || args[1].as_int() < 1 || args[1].as_int() > kSizeCap) {
        return fail(std::string(native) + " max_output_bytes must be between 1 and " + std::to_string(kSizeCap));
    }
    return static_cast<size_t>(args[1].as_int());
}

std::string over_cap(std::string_view native, size_t cap) {
    return std::string(native) + " output exceeds max_output_bytes " + std::to_string(cap);
}

NativeOutcome gzip_decompress(Args args) {
    constexpr std::string_view kNative = "gzip_decompress";
    auto cap = reader_cap(kNative, args);
    if (!cap) return native_failure(cap.error());
    const std::vector<uint8_t>& input = bytes_of(args[0]);
    // The length test guards the two index reads. Input without the gzip magic bytes gets this
    // message and never reaches the decoder.
    if (input.size() < 2 || input[0] != 0x1F || input[1] != 0x8B) {
        return native_failure("gzip_decompress requires a valid gzip stream");
    }
    GzipMemberReader reader(input);
    auto decoded = bounded_read(reader, *cap);
    if (!decoded) {
        // Exceeding the cap is reported with the cap itself; other errors carry the decoder's
        // text.
        if (decoded.error().over_limit) return native_failure(over_cap(kNative, *cap));
        return native_failure("gzip_decompress failed: " + decoded.error().error);
    }
    return value_bytes(std::move(*decoded));
}

// One regular file with a name that stays beneath any root.
bool is_safe_regular_entry(const ZipEntryInfo& info) {
    // The name must also pass normalize_safe_relative_path; its normalized form is dropped, and
    // the result dict shows the name as stored.
    return !info.is_directory() && !info.is_symlink && normalize_safe_relative_path(info.name, "zip entry").ok();
}

Value zip_single_result(const ZipEntryInfo& info, std::vector<uint8_t> data) {
    DictMap map;
    dict_insert(map, "schema_version", value_string_from_str("zorv.compression.zip-single.v1"));
    dict_insert(map, "name", value_string_from_str(info.name));
    dict_insert(map, "compressed_bytes", Value::from_int(static_cast<int64_t>(info.compressed_size)));
    // Counts the bytes really decoded, not the declared size, and must stay before the next
    // insert, which moves `data` away.
    dict_insert(map, "uncompressed_bytes", Value::from_int(static_cast<int64_t>(data.size())));
    dict_insert(map, "bytes", value_bytes(std::move(data)));
    return Value::new_dict(std::move(map));
}

NativeOutcome zip_single_file_read(Args args) {
    constexpr std::string_view kNative = "zip_single_file_read";
    auto cap = reader_cap(kNative, args);
    if (!cap) return native_failure(cap.error());
    const std::vector<uint8_t>& data = bytes_of(args[0]);
    // A view over the argument's own buffer, which `args` keeps alive for the whole call.
    auto archive = ZipReader::open_memory(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!archive) return native_failure("zip_single_file_read invalid archive: " + archive.error());
    // Directories count as entries too, so a folder plus one file is refused here.
    if (archive->entry_count() != 1) {
        return native_failure("zip_single_file_read requires exactly one regular file entry");
    }
    auto info = archive->entry(0);
    if (!info) return native_failure("zip_single_file_read failed: " + info.error());
    // Opened before the entry is judged, so an entry that cannot be opened reports that failure
    // even if its name would be refused.
    auto stream = ZipEntryStream::open(*archive, 0, *info);
    if (!stream) return native_failure("zip_single_file_read failed: " + stream.error());
    if (!is_safe_regular_entry(*info)) {
        return native_failure("zip_single_file_read requires one safe regular file entry");
    }
    // Refuses early on the declared size, before decoding: 500 declared against a cap of 100 stops
    // here.
    if (info->declared_size > *cap) return native_failure(over_cap(kNative, *cap));
    // The cap is applied again to the real output, because the declared size is only the archive's
    // claim.
    auto read = bounded_read(**stream, *cap);
    if (!read) {
        if (read.error().over_limit) return native_failure(over_cap(kNative, *cap));
        return native_failure("zip_single_file_read failed: " + read.error().error);
    }
    return zip_single_result(*info, std::move(*read));
}

}  // namespace

NativeOutcome call_compression_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    // The length selects at most one candidate, so a name costs no more than one string
    // comparison.
    switch (name.size()) {
        case 13:
            if (name == "gzip_compress") return gzip_compress(args);
            break;
        case 15:
            if (name == "gzip_decompress") return gzip_decompress(args);
            break;
        case 20:
            if (name == "zip_single_file_read") return zip_single_file_read(args);
            break;
        default: break;
    }
    // Reached for unknown names, including those that match only in length; it tells the caller
    // this family does not claim the call.
    return native_not_handled();
}

}  // namespace zorv
