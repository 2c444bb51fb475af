// Bounded reads, digests, lossy decoding, JSON files, temporary and
// published directories.
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>


#include <cstdlib>
#include <memory>

#include "support/ascii_case.hpp"
#include "beneath/beneath_digest.hpp"
#include "builtins/json.hpp"
#include "builtins/charset.hpp"
#include "builtins/charset_table.hpp"
#include "interpreter/native_functions/web_data/web_data.hpp"
#include "interpreter/native_functions/web_data/bounded.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

// Interpreter functions for bounded whole-file reads as text or JSON, a SHA-256 digest, lossy text
// decoding, JSON output, and creating and publishing directories. The file readers validate their
// arguments, open the file under the limit, then pull pieces through a ByteLimitedReader until it
// hands back an empty one. Each failure goes back to the caller as text, and no state is kept
// between calls.
constexpr size_t kDigestReadBytes = 65536;
// Input bytes per decoder step. The output limit is tested after each step, so this also bounds
// how far the text can overshoot before the call fails.
constexpr size_t kDecodePieceBytes = 4096;
// Counted in bytes; a prefix of exactly 100 is still accepted.
constexpr size_t kTempPrefixMax = 100;

// The whole file under `limit`, bytes as they are.
Result<std::string, std::string> read_bounded_bytes(std::string_view path, uint64_t limit) {
    // The limit is applied here and again by the reader, since the file can grow in between.
    auto file = open_bounded_regular_file(path, limit);
    if (!file) return fail(std::move(file).error());
    DescriptorSource source(file->get());
    ByteLimitedReader reader(source, limit);
    std::string text;
    while (true) {
        auto got = reader.fill();
        if (!got) return fail(std::move(got).error());
        // An empty piece is the end of the file. Only then is the text returned; an error drops
        // what was gathered.
        if (got->empty()) return text;
        text.append(reinterpret_cast<const char*>(got->data()), got->size());
        reader.consume(got->size());
    }
}

// Limit first, then the path: the order the two readers check them.
Result<std::string, std::string> read_limited_argument_file(WebDataArgs args) {
    // With both arguments bad, the caller sees the error about the limit.
    auto limit = read_limit_argument(args[1], kWebDataByteLimitMax);
    if (!limit) return fail(std::move(limit).error());
    auto path = expect_string_value(args[0]);
    if (!path) return fail(std::move(path).error());
    return read_bounded_bytes(*path, static_cast<uint64_t>(*limit));
}

// Returns a view into the caller's text, so it must not outlive that text. Inner spaces stay.
std::string_view trim_ascii_space(std::string_view text) {
    constexpr std::string_view kSpace = "\t\n\f\r ";
    size_t start = text.find_first_not_of(kSpace);
    if (start == std::string_view::npos) return {};
    // A non-space character exists here, so find_last_not_of cannot return npos. For " a b " start
    // is 1 and the last hit is 3, which gives 3 characters.
    return text.substr(start, text.find_last_not_of(kSpace) - start + 1);
}

// These spellings are taken out before the WHATWG lookup, which maps latin1 to windows-1252: byte
// 0x80 is U+0080 here but the euro sign there. Case is ignored, padding is not.
bool is_latin1_label(std::string_view label) {
    std::string lower = ascii_lower_text(label);
    return lower == "latin1" || lower == "latin-1" || lower == "iso8859-1" || lower == "iso-8859-1";
}

const std::string kDecodedTooLong = "decoded text exceeds limit";

// Every byte its own code point, U+0000 to U+00FF.
Result<std::string, std::string> decode_latin1(std::span<const uint8_t> input, uint64_t limit) {
    std::string text;
    for (uint8_t byte : input) {
        // Code points from 0x80 take two bytes in UTF-8. The test comes before the append, so the
        // text never passes the limit: with a limit of 3, E9 E9 fails at the second byte, since 2
        // + 2 > 3.
        if (text.size() + (byte < 0x80 ? 1 : 2) > limit) return fail(kDecodedTooLong);
        utf8_append(text, byte);
    }
    return text;
}

// The standard's decoder for the label, malformed input as U+FFFD and no
// byte-order mark handling; unknown labels decode as UTF-8.
Result<std::string, std::string> decode_whatwg(std::span<const uint8_t> input, std::string_view label,
                                               uint64_t limit) {
    const WhatwgEncoding* encoding = whatwg_encoding_for_label(ascii_lower_text(trim_ascii_space(label)));
    std::string_view name = encoding ? encoding->name : "utf-8";
    std::string text;
    // The whole input becomes a single U+FFFD, however long it is; empty input stays empty.
    if (name == "replacement") {
        if (!input.empty()) text = "\xEF\xBF\xBD";
    } else if (name == "utf-8") {
        text = lossy_utf8_text(std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
    } else {
        std::unique_ptr<WhatwgDecoder> decoder = WhatwgDecoder::open(name, true);
        if (!decoder) return fail("unsupported encoding " + std::string(name));
        // The at == 0 case runs the loop once for empty input, so the decoder still gets a closing
        // call. An input of 5000 bytes goes in as 4096 and then 904, with last set on the second
        // piece.
        for (size_t at = 0; at < input.size() || at == 0; at += kDecodePieceBytes) {
            size_t count = std::min(kDecodePieceBytes, input.size() - at);
            bool last = at + count >= input.size();
            // A character may be split between two pieces; last is true only when no further bytes
            // can complete it.
            decoder->decode(input.subspan(at, count), last, text);
            if (text.size() > limit) return fail(kDecodedTooLong);
            if (last) break;
        }
    }
    // The two branches without a decoder are measured only here, once their full text exists.
    if (text.size() > limit) return fail(kDecodedTooLong);
    return text;
}

// The directory's absolute path; the joined path if it cannot be resolved.
std::string absolute_path(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, hence std::free as the
    // deleter.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (resolved) return resolved.get();
    // Without a resolved path, an absolute one is returned as it is and a relative one gets the
    // working directory in front, with any ".." left in. If getcwd fails too, the path comes back
    // relative.
    if (!path.empty() && path.front() == '/') return path;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
    return std::string(cwd) + "/" + path;
}

// The caller passes the count of bytes it hashed, not the size the file system reported, so count
// and digest describe the same data.
Value digest_value(uint64_t bytes, std::string hex) {
    DictMap map;
    dict_insert(map, "bytes", Value::from_int(static_cast<int64_t>(bytes)));
    dict_insert(map, "sha256", value_string_from_owned(std::move(hex)));
    return Value::new_dict(std::move(map));
}

}  // namespace

// Strict, unlike web_data_decode_text_lossy: one malformed sequence fails the whole read.
WebDataResult web_data_text_file_read(WebDataArgs args) {
    auto bytes = read_limited_argument_file(args);
    if (!bytes) return fail(std::move(bytes).error());
    if (!is_valid_utf8(*bytes)) return fail(io_error_text(kInvalidUtf8));
    return value_string_from_owned(std::move(bytes).value());
}

WebDataResult web_data_json_file_read(WebDataArgs args) {
    auto bytes = read_limited_argument_file(args);
    if (!bytes) return fail(std::move(bytes).error());
    return parse_json_document(*bytes);
}

// Hashes piece by piece, so the file is never held whole. An error midway returns no partial
// digest.
WebDataResult web_data_regular_file_digest(WebDataArgs args) {
    if (!args[0].is(ValueTag::Str)) return fail(std::string("expected string"));
    auto limit = read_limit_argument(args[1], kWebDataByteLimitMax);
    if (!limit) return fail(std::move(limit).error());
    auto file = open_bounded_regular_file(args[0].text(), static_cast<uint64_t>(*limit));
    if (!file) return fail(std::move(file).error());
    // The budget read fails a file that grew past the limit after opening.
    DescriptorSource source(file->get());
    ByteLimitedReader reader(source, static_cast<uint64_t>(*limit), kDigestReadBytes);
    Sha256Stream digest;
    uint64_t total = 0;
    while (true) {
        auto bytes = reader.fill();
        if (!bytes) return fail(std::move(bytes).error());
        if (bytes->empty()) break;
        digest.update(bytes->data(), bytes->size());
        total += bytes->size();
        reader.consume(bytes->size());
    }
    return digest_value(total, digest.hex_digest());
}

// The limit argument bounds the UTF-8 output, while the input is held to the fixed maximum.
// Decoding changes the length both ways: a Latin-1 byte above 0x7F becomes two bytes, and two
// bytes of UTF-16 can become one.
WebDataResult web_data_decode_text_lossy(WebDataArgs args) {
    if (!args[0].is(ValueTag::Bytes)) return fail(std::string("expected bytes"));
    auto limit = read_limit_argument(args[2], kWebDataByteLimitMax);
    if (!limit) return fail(std::move(limit).error());
    const std::vector<uint8_t>& input = args[0].payload<BytesObject>().bytes;
    if (input.size() > static_cast<uint64_t>(kWebDataByteLimitMax)) {
        return fail(std::string("encoded input exceeds limit"));
    }
    auto label = expect_string_value(args[1]);
    if (!label) return fail(std::move(label).error());
    auto text = is_latin1_label(*label) ? decode_latin1(input, static_cast<uint64_t>(*limit))
                                        : decode_whatwg(input, *label, static_cast<uint64_t>(*limit));
    if (!text) return fail(std::move(text).error());
    return value_string_from_owned(std::move(text).value());
}

WebDataResult web_data_json_file_write(WebDataArgs args) {
    auto path = expect_string_value(args[0]);
    if (!path) return fail(std::move(path).error());
    auto limit = read_limit_argument(args[2], kWebDataByteLimitMax);
    if (!limit) return fail(std::move(limit).error());
    // Serialized before publishing starts, so a value that cannot be written as JSON fails first.
    // The line feed added below counts towards the limit.
    auto text = value_to_json_pretty_string(args[1]);
    if (!text) return fail(std::move(text).error());
    text->push_back('\n');
    auto published = publish_temp_file_noreplace(
        *path, [&](CappedWriter& writer) { return write_capped(writer, *text); }, static_cast<uint64_t>(*limit));
    if (!published) return fail(std::move(published).error());
    return Value::from_bool(true);
}

WebDataResult web_data_create_temp_dir(WebDataArgs args) {
    if (!args[1].is(ValueTag::Str)) return fail(std::string("expected string"));
    std::string_view prefix = args[1].text();
    // A separator would turn the prefix into a path below or outside the parent instead of the
    // start of one name.
    if (prefix.find_first_of("/\\") != std::string_view::npos || prefix.size() > kTempPrefixMax) {
        return fail(std::string("invalid temporary directory prefix"));
    }
    auto parent = expect_string_value(args[0]);
    if (!parent) return fail(std::move(parent).error());
    // An empty parent means the current directory. Mode 0700 gives access to the owner alone.
    auto created = create_temp_directory(parent->empty() ? std::string_view(".") : *parent, prefix, 0700);
    if (!created) return fail(std::move(created).error());
    return value_string_from_owned(absolute_path(*created));
}

// Gives a finished directory its final name in one step, so others never see it half filled. Both
// paths must be on the same file system, as a rename does not copy.
WebDataResult web_data_publish_directory_noreplace(WebDataArgs args) {
    if (!args[0].is(ValueTag::Str)) return fail(std::string("expected string"));
    auto destination = expect_string_value(args[1]);
    if (!destination) return fail(std::move(destination).error());
    std::string_view source = args[0].text();
    auto info = status_of(source, false);
    if (!info) return fail(io_error_text(info.error()));
    if (!S_ISDIR(info->st_mode)) return fail(std::string("source must be a non-symlink directory"));
    // c_str() would end the name at the NUL and the rename would go to a shorter path. The
    // reported position counts bytes from 0.
    if (size_t nul = destination->find('\0'); nul != std::string_view::npos) {
        return fail("nul byte found in provided data at position: " + std::to_string(nul));
    }
    std::string from(source);
    std::string to(*destination);
    // RENAME_NOREPLACE makes the existence test and the rename one operation in the kernel. A
    // plain rename would replace an empty directory at the destination.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        return fail(io_error_text(errno));
    }
    return Value::from_bool(true);
}

}  // namespace zorv
