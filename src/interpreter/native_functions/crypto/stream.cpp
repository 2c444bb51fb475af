// The crypto family's stream half: stream AEAD files and text-range
// decoding. Argument faults are plain errors; everything after the checks
// fails as an error object, as the rest of the file natives do.
#include <fcntl.h>

#include <cerrno>

#include "interpreter/native_functions/crypto/internal.hpp"
#include "interpreter/native_functions/crypto/stream_aead.hpp"
#include "interpreter/native_functions/crypto/range_decode.hpp"
#include "files/plain_io.hpp"
#include "lazy_libraries/crypto_library.hpp"

namespace zorv {
namespace {

using Args = std::span<const Value>;

Value stream_error(std::string message) { return value_error_object(std::move(message), {}, std::nullopt, std::nullopt); }

// An empty span passes, so callers check the argument count first.
bool all_text(Args args) {
    for (const Value& arg : args) {
        if (!arg.is(ValueTag::Str)) return false;
    }
    return true;
}

// Two keys depend on the outcome: "temporary_path" appears only when the temporary file was left
// behind, and "bytes_in" only for encryption, since decryption does not count its input in the
// summary.
Value stream_record(const StreamAeadSummary& summary, bool encrypting) {
    DictMap record;
    dict_insert(record, "ok", Value::from_bool(true));
    dict_insert(record, "format", value_string_from_str("ZORVAEAD1"));
    dict_insert(record, "published", Value::from_bool(true));
    dict_insert(record, "temporary_removed", Value::from_bool(summary.temporary_removed));
    if (!summary.temporary_removed) dict_insert(record, "temporary_path", value_string_from_str(summary.temporary_path));
    dict_insert(record, "chunk_size", Value::from_int(summary.chunk_size));
    dict_insert(record, "chunks", Value::from_int(summary.chunks));
    if (encrypting) dict_insert(record, "bytes_in", Value::from_int(summary.bytes_in));
    dict_insert(record, "bytes_out", Value::from_int(summary.bytes_out));
    dict_insert(record, "plaintext_sha256", value_string_from_str(summary.plaintext_sha256));
    return Value::new_dict(std::move(record));
}

// A worker's failure becomes a returned error object, not a native_failure, which is kept for
// malformed calls.
NativeOutcome stream_outcome(Result<StreamAeadSummary, std::string> result, bool encrypting) {
    if (!result) return stream_error(std::move(result).error());
    return stream_record(*result, encrypting);
}

NativeOutcome aes_encrypt_file_stream(Args args) {
    if (args.size() != 4) {
        return native_failure("aes_encrypt_file_stream requires (input_path, output_path, key, chunk_size) arguments");
    }
    // The first three arguments are text and the fourth is tested apart. Only its sign is checked
    // here; the chunk size bounds belong to encrypt_stream_aead_file, whose refusal comes back as
    // an error object.
    if (!all_text(args.first(3)) || !args[3].is(ValueTag::Int) || args[3].as_int() < 0) {
        return native_failure("aes_encrypt_file_stream requires string paths/key and integer chunk_size");
    }
    // The library is asked for only after the arguments pass, so a malformed call gets its
    // argument message even where the library cannot be loaded.
    auto library = crypto_library();
    if (!library) return stream_error(std::move(library).error());
    return stream_outcome(
        (*library)->encrypt_stream_aead_file(args[0].text(), args[1].text(), args[2].text(), args[3].as_int()), true);
}

NativeOutcome aes_decrypt_file_stream(Args args) {
    if (args.size() != 3) return native_failure("aes_decrypt_file_stream requires (input_path, output_path, key) arguments");
    if (!all_text(args)) return native_failure("aes_decrypt_file_stream requires string input_path, output_path, and key");
    auto library = crypto_library();
    if (!library) return stream_error(std::move(library).error());
    return stream_outcome((*library)->decrypt_stream_aead_file(args[0].text(), args[1].text(), args[2].text()), false);
}

// The two range builtins differ in one charset argument and their words.
struct RangeForm {
    // Matched against the called name by the dispatcher, and put in front of the non-negative
    // message.
    const char* name;
    // The exact argument count. It also tells the forms apart: decode_range_info takes 7 to mean
    // that a charset is present.
    size_t count;
    const char* count_message;
    const char* kind_message;
    const char* wrap;  // "Failed to decode" or "Failed to decode text from"
};

constexpr RangeForm kBytesForm = {
    "decode_file_range_info", 6,
    "decode_file_range_info requires path, offset, count, encoding, max_output_bytes, and prefix_bytes arguments",
    "decode_file_range_info requires string, int, int, string, int, int arguments", "Failed to decode"};
constexpr RangeForm kTextForm = {
    "decode_text_file_range_info", 7,
    "decode_text_file_range_info requires path, offset, count, transfer encoding, charset, max_output_bytes, and "
    "prefix_bytes arguments",
    "decode_text_file_range_info requires string, int, int, string, string, int, int arguments",
    "Failed to decode text from"};

// Serves both range builtins. The count is checked before any argument is indexed, kinds before
// as_int or text is called, and signs before the casts to unsigned; keep that order when adding an
// argument.
NativeOutcome decode_range_info(const RangeForm& form, Args args) {
    if (args.size() != form.count) return native_failure(form.count_message);
    bool text = form.count == 7;
    // The charset at index 4 pushes the last two integers along: max_output_bytes and prefix_bytes
    // sit at 5 and 6 with it, at 4 and 5 without.
    size_t tail = text ? 5 : 4;  // where max_output_bytes sits
    // In the shorter form args[4] is an integer, so the charset test is skipped through `!text`.
    bool kinds = args[0].is(ValueTag::Str) && args[1].is(ValueTag::Int) && args[2].is(ValueTag::Int) &&
                 args[3].is(ValueTag::Str) && (!text || args[4].is(ValueTag::Str)) &&
                 args[tail].is(ValueTag::Int) && args[tail + 1].is(ValueTag::Int);
    if (!kinds) return native_failure(form.kind_message);
    int64_t offset = args[1].as_int(), count = args[2].as_int();
    int64_t max_output = args[tail].as_int(), prefix = args[tail + 1].as_int();
    // A negative value must stop here: cast to uint64_t below, -1 would turn into
    // 18446744073709551615.
    if (offset < 0 || count < 0 || max_output < 0 || prefix < 0) {
        return native_failure(std::string(form.name) + " integer arguments must be non-negative");
    }
    const std::string& path = args[0].text();
    // Built once so that a failed open and a failed decode start with the same words, for example
    // "Failed to decode 16 bytes at offset 32 in 'a.txt': ".
    std::string wrap = std::string(form.wrap) + " " + std::to_string(count) + " bytes at offset " +
                       std::to_string(offset) + " in '" + path + "': ";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return stream_error(wrap + io_error_text(errno));
    RangeDecodeRequest request;
    request.offset = static_cast<uint64_t>(offset);
    request.count = static_cast<uint64_t>(count);
    request.encoding = args[3].text();
    request.max_output_bytes = static_cast<uint64_t>(max_output);
    request.prefix_bytes = static_cast<uint64_t>(prefix);
    // The bytes form leaves the request's charset at its default.
    if (text) request.charset = args[4].text();
    auto record = decode_file_range(fd, request);
    if (!record) return stream_error(wrap + record.error());
    return std::move(record).value();
}

}  // namespace

// Tries each name in turn and answers native_not_handled for others, which lets the caller tell an
// unknown name from a call that failed. The comparisons are by content, as `name` is a
// string_view.
NativeOutcome call_crypto_stream_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    if (name == "aes_encrypt_file_stream") return aes_encrypt_file_stream(args);
    if (name == "aes_decrypt_file_stream") return aes_decrypt_file_stream(args);
    if (name == kBytesForm.name) return decode_range_info(kBytesForm, args);
    if (name == kTextForm.name) return decode_range_info(kTextForm, args);
    return native_not_handled();
}

}  // namespace zorv
