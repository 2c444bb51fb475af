// bcrypt password hashes through libxcrypt, and random tokens.
#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "builtins/base64_codec.hpp"
#include "interpreter/native_functions/crypto/members.hpp"

namespace zorv {

namespace {

constexpr unsigned kHashCost = 12;
constexpr unsigned kMinCost = 4;
constexpr unsigned kMaxCost = 31;
constexpr size_t kSaltBytes = 16;
constexpr size_t kSaltChars = 22;
constexpr size_t kHashChars = 31;
constexpr size_t kKeyBytes = 72;

constexpr std::string_view kStandardSymbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kBcryptSymbols = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kUrlSafeSymbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Base64 in another alphabet, without padding: the standard encoding with
// each symbol swapped for the one at the same place.
std::string encode_in_alphabet(std::span<const uint8_t> bytes, std::string_view symbols) {
    std::string text = base64_encode(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) c = symbols[kStandardSymbols.find(c)];
    return text;
}

// bcrypt's unpadded Base64 through the one codec: symbols are checked and
// swapped here, the padding the codec wants is added, and a fault in the
// last symbol is reported with the symbol as written.
Result<std::vector<uint8_t>, std::string> decode_bcrypt_base64(std::string_view text) {
    std::string standard;
    standard.reserve(text.size() + 3);
    for (size_t i = 0; i < text.size(); ++i) {
        size_t value = kBcryptSymbols.find(text[i]);
        if (value == std::string_view::npos) {
            return fail("Invalid symbol " + std::to_string(static_cast<uint8_t>(text[i])) + ", offset " +
                        std::to_string(i) + ".");
        }
        standard.push_back(kStandardSymbols[value]);
    }
    standard.append((4 - text.size() % 4) % 4, '=');
    auto bytes = base64_decode(standard);
    if (!bytes && bytes.error().starts_with("Invalid last symbol")) {
        return fail("Invalid last symbol " + std::to_string(static_cast<uint8_t>(text.back())) + ", offset " +
                    std::to_string(text.size() - 1) + ".");
    }
    return bytes;
}

// What bcrypt reads of a password: its bytes and a terminating zero, cut to
// 72 bytes. A zero byte among those would end libxcrypt's key early, so
// such a password is refused rather than hashed as a shorter one.
Result<std::string, std::string> bcrypt_key(std::string_view password) {
    std::string_view key = password.substr(0, kKeyBytes);
    if (key.find('\0') != std::string_view::npos) return fail(std::string("Password contains a NUL byte"));
    return std::string(key);
}

// The 31 hash characters of bcrypt over the key with this cost and salt.
// The setting always says "$2b$": libxcrypt's other prefixes would change
// the computation, which must not depend on the stored prefix.
Result<std::string, std::string> bcrypt_hash(const std::string& key, unsigned cost, std::string_view salt) {
    std::string setting = "$2b$" + std::string(cost < 10 ? "0" : "") + std::to_string(cost) + "$" + std::string(salt);
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* hashed = crypt_rn(key.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
    size_t expected = setting.size() + kHashChars;
    if (!hashed || std::strlen(hashed) != expected) {
        return fail("Hash error: " + std::string(std::strerror(errno ? errno : EINVAL)));
    }
    return std::string(hashed + setting.size(), kHashChars);
}

// Salt straight from the kernel's random source.
Result<std::vector<uint8_t>, std::string> os_random(size_t size) {
    std::vector<uint8_t> bytes(size);
    size_t filled = 0;
    while (filled < size) {
        ssize_t got = ::getrandom(bytes.data() + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail("Rand error: " + std::string(std::strerror(errno)));
        }
        filled += static_cast<size_t>(got);
    }
    return bytes;
}

// "$2b$12$", the salt and the hash: 60 characters.
Result<std::string, std::string> hash_password_text(std::string_view password) {
    auto key = bcrypt_key(password);
    if (!key) return key;
    auto salt_bytes = os_random(kSaltBytes);
    if (!salt_bytes) return fail(std::move(salt_bytes.error()));
    std::string salt = encode_in_alphabet(salt_bytes.value(), kBcryptSymbols);
    auto hash = bcrypt_hash(key.value(), kHashCost, salt);
    if (!hash) return hash;
    return "$2b$" + std::to_string(kHashCost) + "$" + salt + hash.value();
}

// The prefix, cost and 53-character salt-and-hash of a stored hash text.
struct StoredHash {
    unsigned cost = 0;
    std::string_view salt;
    std::string_view hash;
};

// The texts between "$" signs; empty ones are dropped, so "$$2b$$" reads
// like "$2b$".
std::vector<std::string_view> dollar_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('$', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// An unsigned decimal that fits 32 bits.
std::optional<unsigned> decimal_cost(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t cost = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        cost = cost * 10 + static_cast<uint64_t>(c - '0');
        if (cost > UINT32_MAX) return std::nullopt;
    }
    return static_cast<unsigned>(cost);
}

// Reads the stored hash's form; its symbols are checked later.
Result<StoredHash, std::string> split_stored_hash(std::string_view text) {
    auto pieces = dollar_pieces(text);
    if (pieces.size() != 3) return fail("Invalid hash: " + std::string(text));
    std::string_view prefix = pieces[0];
    if (prefix != "2a" && prefix != "2b" && prefix != "2x" && prefix != "2y") {
        return fail("Invalid Prefix: " + std::string(prefix));
    }
    auto cost = decimal_cost(pieces[1]);
    if (!cost) return fail("Invalid Cost: " + std::string(pieces[1]));
    if (pieces[2].size() != kSaltChars + kHashChars) return fail("Invalid hash: " + std::string(text));
    return StoredHash{*cost, pieces[2].substr(0, kSaltChars), pieces[2].substr(kSaltChars)};
}

// A malformed stored hash is a failure; a wrong password is false. The
// hashes are compared as bytes, in constant time.
Result<bool, std::string> verify_password_text(std::string_view password, std::string_view text) {
    auto stored = split_stored_hash(text);
    if (!stored) return fail(std::move(stored.error()));
    auto salt = decode_bcrypt_base64(stored->salt);
    if (!salt) return fail("Base64 error: " + salt.error());
    if (salt->size() != kSaltBytes) {
        return fail("Invalid salt len: expected 16, received " + std::to_string(salt->size()));
    }
    if (stored->cost < kMinCost || stored->cost > kMaxCost) {
        return fail("Cost needs to be between " + std::to_string(kMinCost) + " and " + std::to_string(kMaxCost) +
                    ", got " + std::to_string(stored->cost));
    }
    auto key = bcrypt_key(password);
    if (!key) return fail(std::move(key.error()));
    auto computed = bcrypt_hash(key.value(), stored->cost, stored->salt);
    if (!computed) return fail(std::move(computed.error()));
    auto wanted = decode_bcrypt_base64(stored->hash);
    if (!wanted) return fail("Base64 error: " + wanted.error());
    auto got = decode_bcrypt_base64(computed.value());
    if (!got) return fail("Base64 error: " + got.error());
    return wanted->size() == got->size() && CRYPTO_memcmp(wanted->data(), got->data(), got->size()) == 0;
}

}  // namespace

NativeOutcome hash_password_native(CryptoArgs args) {
    if (args.size() != 1 || !all_text(args)) return native_failure("hash_password requires a string password argument");
    auto hashed = hash_password_text(args[0].text());
    if (!hashed) return crypto_error_object("Failed to hash password: " + hashed.error());
    return value_string_from_owned(std::move(hashed.value()));
}

NativeOutcome verify_password_native(CryptoArgs args) {
    if (args.size() != 2 || !all_text(args)) {
        return native_failure("verify_password requires (string_password, string_hash) arguments");
    }
    auto verdict = verify_password_text(args[0].text(), args[1].text());
    if (!verdict) return crypto_error_object("Failed to verify password: " + verdict.error());
    return Value::from_bool(verdict.value());
}

NativeOutcome secure_random_token_native(CryptoArgs args) {
    constexpr int64_t kMin = 16, kMax = 128;
    if (args.size() != 1 || !args[0].is(ValueTag::Int)) {
        return native_failure("secure_random_token requires one integer byte_length argument");
    }
    int64_t length = args[0].as_int();
    if (length < kMin || length > kMax) {
        return native_failure("secure_random_token byte_length must be between " + std::to_string(kMin) + " and " +
                              std::to_string(kMax));
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        return native_failure("secure_random_token could not obtain operating-system randomness");
    }
    std::string token = encode_in_alphabet(bytes, kUrlSafeSymbols);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return value_secret(std::move(token));
}

}  // namespace zorv
