// md5, sha256, their file forms and HMAC-SHA256.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>

#include "interpreter/native_functions/crypto/file_reads.hpp"
#include "interpreter/native_functions/crypto/members.hpp"

namespace zorv {

namespace {

// EVP_Digest does the whole hash in one call and reports the length it wrote, 16 for MD5, which
// fills the array exactly.
std::string md5_hex(std::span<const uint8_t> bytes) {
    std::array<uint8_t, 16> digest;
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
    return digest_text(std::span(digest.data(), length));
}

// Streams a file range through one digest state; the digest text or the
// error text.
Result<std::string, std::string> digest_file(const EVP_MD* md, std::string_view path, std::optional<uint64_t> offset,
                                             std::optional<uint64_t> count, std::string_view short_text) {
    auto file = open_for_digest(path);
    if (!file) return fail(std::move(file.error()));
    // The context is a raw pointer freed by hand below, so nothing between here and
    // EVP_MD_CTX_free may return early.
    EVP_MD_CTX* state = EVP_MD_CTX_new();
    EVP_DigestInit_ex(state, md, nullptr);
    // The sink always returns an empty optional, so only a seek failure, a read failure or a file
    // that ends too soon can stop this read.
    auto failed = read_file_range(file->get(), offset, count, short_text, [state](std::span<const uint8_t> bytes) {
        EVP_DigestUpdate(state, bytes.data(), bytes.size());
        return std::optional<std::string>();
    });
    // EVP_MAX_MD_SIZE has room for whichever digest `md` names; `length` then cuts the text to the
    // real size, 16 bytes for MD5 or 32 for SHA-256.
    std::array<uint8_t, EVP_MAX_MD_SIZE> digest;
    unsigned int length = 0;
    EVP_DigestFinal_ex(state, digest.data(), &length);
    EVP_MD_CTX_free(state);
    // Checked only after the context is freed, so the failure path does not leak it; the digest of
    // the partial data is dropped.
    if (failed) return fail(std::move(*failed));
    return digest_text(std::span(digest.data(), length));
}

// md5_file reads from where the file opens, sha256_file positions at 0 first.
NativeOutcome whole_file_digest(const EVP_MD* md, std::optional<uint64_t> offset, CryptoArgs args,
                                std::string_view usage) {
    if (args.size() != 1 || !args[0].is(ValueTag::Str)) return native_failure(std::string(usage));
    const std::string& path = args[0].text();
    // With no count the read runs to the end of the file, so the short-file text is never used and
    // can be empty.
    auto digest = digest_file(md, path, offset, std::nullopt, "");
    if (!digest) return crypto_error_object("Failed to read file '" + path + "': " + digest.error());
    return value_string_from_owned(std::move(digest.value()));
}

// OpenSSL reads a null key as no key at all, so an empty secret gets a
// valid pointer.
std::array<uint8_t, 32> hmac_sha256_tag(std::span<const uint8_t> key, std::span<const uint8_t> message) {
    static const uint8_t kNoKey = 0;
    std::array<uint8_t, 32> tag{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.empty() ? &kNoKey : key.data(), static_cast<int>(key.size()), message.data(),
         message.size(), tag.data(), &length);
    return tag;
}

// Gives 0 to 15 for a digit of either case, so 'a' and 'A' are both 10, and -1 for any other byte,
// which the caller tests as a negative.
int hex_digit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Any expected text that is not 64 hexadecimal digits is simply false; the
// tags are compared without an early exit.
bool hmac_sha256_verify_hex(std::span<const uint8_t> key, std::span<const uint8_t> message,
                            std::span<const uint8_t> expected) {
    if (expected.size() != 64) return false;
    std::array<uint8_t, 32> wanted;
    // Each pair of characters makes one byte, high digit first: "3f" gives 3 and 15, and 3 << 4 |
    // 15 is 63. The size check above keeps index 2 * i + 1 at 63 or below.
    for (size_t i = 0; i < 32; ++i) {
        int high = hex_digit(expected[2 * i]), low = hex_digit(expected[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        wanted[i] = static_cast<uint8_t>(high << 4 | low);
    }
    auto tag = hmac_sha256_tag(key, message);
    return CRYPTO_memcmp(wanted.data(), tag.data(), tag.size()) == 0;
}

}  // namespace

NativeOutcome md5_native(CryptoArgs args) {
    // The count is tested before args[0] is touched, and a wrong count ends in the same failure as
    // a wrong type.
    auto bytes = args.size() == 1 ? str_or_bytes_view(args[0]) : std::nullopt;
    if (!bytes) return native_failure("md5 requires a string or bytes argument");
    return value_string_from_owned(md5_hex(*bytes));
}

NativeOutcome sha256_native(CryptoArgs args) {
    auto bytes = args.size() == 1 ? value_byte_view(args[0]) : std::nullopt;
    if (!bytes) return native_failure("sha256 requires a string or bytes argument");
    return value_string_from_owned(sha256_hex(*bytes));
}

NativeOutcome md5_file_native(CryptoArgs args) {
    // An absent offset means read_file_range makes no lseek call, so a path that cannot seek, such
    // as a FIFO, is not refused for that reason.
    return whole_file_digest(EVP_md5(), std::nullopt, args, "md5_file requires a string path argument");
}

NativeOutcome sha256_file_native(CryptoArgs args) {
    // The 0 is a present offset, not a missing one: read_file_range seeks to it, and a failed seek
    // becomes the call's error.
    return whole_file_digest(EVP_sha256(), 0, args, "sha256_file requires a string path argument");
}

NativeOutcome sha256_file_range_native(CryptoArgs args) {
    if (args.size() != 3) return native_failure("sha256_file_range requires path, offset, and count arguments");
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Int) || !args[2].is(ValueTag::Int)) {
        return native_failure("sha256_file_range requires path (string), offset (int), and count (int)");
    }
    int64_t offset = args[1].as_int(), count = args[2].as_int();
    // Signs are checked before the casts below, where -1 would turn into 18446744073709551615. A
    // count of 0 passes and gives the digest of no bytes, even at an offset past the end of the
    // file.
    if (offset < 0 || count < 0) return native_failure("sha256_file_range offset and count must be non-negative");
    const std::string& path = args[0].text();
    auto digest = digest_file(EVP_sha256(), path, static_cast<uint64_t>(offset), static_cast<uint64_t>(count),
                              "requested hash range exceeds file length");
    if (!digest) {
        return crypto_error_object("Failed to hash " + std::to_string(count) + " bytes at offset " +
                                   std::to_string(offset) + " in '" + path + "': " + digest.error());
    }
    return value_string_from_owned(std::move(digest.value()));
}

NativeOutcome hmac_sha256_native(CryptoArgs args) {
    // Each view is taken only when the argument count is right, so a short argument list is never
    // indexed.
    auto key = args.size() == 2 ? value_byte_view(args[0]) : std::nullopt;
    auto message = args.size() == 2 ? value_byte_view(args[1]) : std::nullopt;
    if (!key || !message) return native_failure("hmac_sha256 requires (secret, message) string or bytes arguments");
    return value_string_from_owned(digest_text(hmac_sha256_tag(*key, *message)));
}

NativeOutcome hmac_sha256_verify_native(CryptoArgs args) {
    auto key = args.size() == 3 ? value_byte_view(args[0]) : std::nullopt;
    auto message = args.size() == 3 ? value_byte_view(args[1]) : std::nullopt;
    auto expected = args.size() == 3 ? value_byte_view(args[2]) : std::nullopt;
    if (!key || !message || !expected) {
        return native_failure("hmac_sha256_verify requires (secret, message, expected_hex) string or bytes arguments");
    }
    // Malformed expected text gives false just as a mismatch does; only a wrong argument count or
    // type is a failure.
    return Value::from_bool(hmac_sha256_verify_hex(*key, *message, *expected));
}

}  // namespace zorv
