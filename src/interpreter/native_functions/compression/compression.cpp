// Compression natives. Every failure, argument mistakes included, is the
// handler's message.
#include "interpreter/native_functions/compression/compression.hpp"

#include <string>
#include <vector>

#include "archives/bounded_read.hpp"
#include "archives/gzip_codec.hpp"
#include "lazy_libraries/archives_library.hpp"
#include "lazy_libraries/loader.hpp"

namespace zorv {

namespace {

using Args = std::span<const Value>;

// Bounds the input of gzip_compress and the output of both readers.
constexpr int64_t kSizeCap = 67108864;

// Gzip work is done in place on the argument's bytes, while zip reading is forwarded to a library
// obtained through lazy_library when the native is called. The gzip handlers follow one order:
// check arguments, borrow the buffer, run the codec, wrap the bytes or the error text. reader_cap
// and over_cap sit outside the unnamed namespaces and so have external linkage, unlike the
// handlers around them.
const std::vector<uint8_t>& bytes_of(const Value& value) { return value.payload<BytesObject>().bytes; }

NativeOutcome gzip_compress(Args args) {
    if (args.size() != 1 || !args[0].is(ValueTag::Bytes)) {
        return native_failure("gzip_compress requires one bytes argument");
    }
    const std::vector<uint8_t>& input = bytes_of(args[0]);
    // Checked before encoding, so an oversized input costs no compression work.
    if (input.size() > static_cast<size_t>(kSizeCap)) {
        return native_failure("gzip_compress input exceeds maximum " + std::to_string(kSizeCap));
    }
    auto encoded = gzip_encode(input);
    if (!encoded) return native_failure("gzip_compress failed: " + encoded.error());
    return value_bytes(std::move(*encoded));
}

}  // namespace

// Yields a cap from 1 to 67108864 and guarantees that args[0] is Bytes; the cast to size_t is
// sound because negatives were refused.
Result<size_t, std::string> reader_cap(std::string_view native, Args args) {
    if (args.size() != 2 || !args[0].is(ValueTag::Bytes)) {
        return fail(std::string(native) + " requires (bytes_data, int_max_output_bytes) arguments");
    }
    if (!args[1].is(ValueTag::Int) || args[1].as_int() < 1 || args[1].as_int() > kSizeCap) {
        return fail(std::string(native) + " max_output_bytes must be between 1 and " + std::to_string(kSizeCap));
    }
    return static_cast<size_t>(args[1].as_int());
}

// For a cap of 100, gzip_decompress reports "gzip_decompress output exceeds max_output_bytes 100".
std::string over_cap(std::string_view native, size_t cap) {
    return std::string(native) + " output exceeds max_output_bytes " + std::to_string(cap);
}

namespace {

NativeOutcome gzip_decompress(Args args) {
    constexpr std::string_view kNative = "gzip_decompress";
    auto cap = reader_cap(kNative, args);
    if (!cap) return native_failure(cap.error());
    const std::vector<uint8_t>& input = bytes_of(args[0]);
    // Empty and one-byte inputs stop at the length test, before either index is read.
    if (input.size() < 2 || input[0] != 0x1F || input[1] != 0x8B) {
        return native_failure("gzip_decompress requires a valid gzip stream");
    }
    GzipMemberReader reader(input);
    auto decoded = bounded_read(reader, *cap);
    if (!decoded) {
        // over_limit separates output larger than the caller's cap from a stream that failed to
        // decode.
        if (decoded.error().over_limit) return native_failure(over_cap(kNative, *cap));
        return native_failure("gzip_decompress failed: " + decoded.error().error);
    }
    return value_bytes(std::move(*decoded));
}

// The zip reader lives in the archives library.
NativeOutcome zip_single_file_read_lazy(Args args) {
    // Runs before any look at `args`, so a load failure is reported even when the arguments are
    // wrong too.
    auto library = lazy_library<ArchivesLibrary>("archives", zorv_lazy_archives);
    if (!library) return native_failure(std::move(library).error());
    // The arguments go through unchecked; this wrapper applies neither reader_cap nor a kind test.
    return (*library)->zip_single_file_read(args);
}

}  // namespace

NativeOutcome call_compression_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    switch (name.size()) {
        case 13:
            if (name == "gzip_compress") return gzip_compress(args);
            break;
        case 15:
            if (name == "gzip_decompress") return gzip_decompress(args);
            break;
        case 20:
            // Only this branch asks for the archives library; both gzip natives work without
            // requesting it.
            if (name == "zip_single_file_read") return zip_single_file_read_lazy(args);
            break;
        default: break;
    }
    return native_not_handled();
}

}  // namespace zorv
