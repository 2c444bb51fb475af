// AES-256-GCM over text: nonce, ciphertext and tag in one Base64 text, the
// key the SHA-256 of the key text.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>
#include <vector>

#include "builtins/base64_codec.hpp"
#include "interpreter/native_functions/crypto/members.hpp"

namespace zorv {

namespace {

// The sealed layout is the nonce at offset 0, the ciphertext from offset 12 and the tag in the
// last 16 bytes. A 5-byte text becomes 33 bytes, or 44 Base64 characters. Changing either size
// makes existing ciphertexts unreadable.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

using AesKey = std::array<uint8_t, 32>;
using CipherState = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Any key text, the empty one included, names one AES-256 key.
AesKey derive_aes_key(std::string_view key_text) {
    // SHA-256 yields 32 bytes, which fills the key exactly. The same text gives the same key each
    // time, so decryption derives it again and nothing has to be stored with the ciphertext.
    AesKey key;
    unsigned int length = 0;
    EVP_Digest(key_text.data(), key_text.size(), key.data(), &length, EVP_sha256(), nullptr);
    return key;
}

// A GCM state under the key, for encryption or decryption; null when
// OpenSSL cannot set one up.
CipherState gcm_state(const AesKey& key, const uint8_t* nonce, bool encrypt) {
    CipherState state(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // The order matters to OpenSSL: the cipher is chosen first, then the nonce length is set, and
    // only then are key and nonce loaded. `nonce` must point to at least kNonceSize readable
    // bytes.
    if (!state || EVP_CipherInit_ex(state.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) != 1 ||
        EVP_CIPHER_CTX_ctrl(state.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_CipherInit_ex(state.get(), nullptr, nullptr, key.data(), nonce, encrypt) != 1) {
        return CipherState(nullptr, EVP_CIPHER_CTX_free);
    }
    return state;
}

// Nonce, ciphertext and tag; OpenSSL's per-thread generator, seeded from
// the operating system, supplies the nonce.
Result<std::vector<uint8_t>, Value> aes_gcm_seal(const AesKey& key, std::span<const uint8_t> plaintext) {
    // GCM ciphertext is as long as its plaintext, so the final size is known at once and each
    // piece is written in place.
    std::vector<uint8_t> out(kNonceSize + plaintext.size() + kTagSize);
    // A fresh nonce for each call: GCM loses its protection if a nonce repeats under one key. It
    // also makes sealing the same text twice give different results.
    if (RAND_bytes(out.data(), kNonceSize) != 1) {
        return fail(crypto_error_object("AES encryption failed: nonce generation failed"));
    }
    // Reads the nonce from the start of `out`, so it has to follow RAND_bytes.
    CipherState state = gcm_state(key, out.data(), true);
    if (!state) return fail(crypto_error_object("Failed to create AES cipher: cipher setup failed"));
    int written = 0, tail = 0;
    uint8_t* body = out.data() + kNonceSize;
    // The tag exists only once the final step has run, so it is fetched last and placed right
    // behind the ciphertext.
    if (EVP_EncryptUpdate(state.get(), body, &written, plaintext.data(), static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(state.get(), body + written, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(state.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, body + plaintext.size()) != 1) {
        return fail(crypto_error_object("AES encryption failed: encryption failed"));
    }
    return out;
}

// The plaintext of nonce, ciphertext and tag, when the tag authenticates.
Result<std::vector<uint8_t>, Value> aes_gcm_open(const AesKey& key, std::span<const uint8_t> sealed) {
    // The nonce is read here, before the length test below, so callers must pass at least
    // kNonceSize bytes; decrypt_text checks that.
    CipherState state = gcm_state(key, sealed.data(), false);
    if (!state) return fail(crypto_error_object("Failed to create AES cipher: cipher setup failed"));
    // One message serves data without room for a tag, a wrong key and altered data alike.
    auto refused = [] { return fail(crypto_error_object("AES decryption failed: authentication failed")); };
    // Sizes from 12 to 27 stop here; otherwise the subtraction below would wrap around to a huge
    // length. Exactly 28 bytes is valid and stands for an empty plaintext.
    if (sealed.size() < kNonceSize + kTagSize) return refused();
    size_t length = sealed.size() - kNonceSize - kTagSize;
    std::vector<uint8_t> plaintext(length);
    std::array<uint8_t, kTagSize> tag;
    std::copy_n(sealed.data() + kNonceSize + length, kTagSize, tag.data());
    int written = 0, tail = 0;
    // The expected tag must be set before the final step, which is where it is compared. Until
    // that succeeds the decrypted bytes are unverified, so they are returned only afterwards.
    if (EVP_DecryptUpdate(state.get(), plaintext.data(), &written, sealed.data() + kNonceSize,
                          static_cast<int>(length)) != 1 ||
        EVP_CIPHER_CTX_ctrl(state.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(state.get(), plaintext.data() + written, &tail) != 1) {
        return refused();
    }
    return plaintext;
}

// aes_encrypt and aes_encrypt_bytes are one algorithm.
NativeOutcome encrypt_text(CryptoArgs args, std::string_view usage) {
    // Wrong arguments are a native failure worded by the caller, so the message names the native
    // that was called. Cipher trouble instead comes back as an error object in the place of the
    // result.
    if (args.size() != 2 || !all_text(args)) return native_failure(std::string(usage));
    auto sealed = aes_gcm_seal(derive_aes_key(args[1].text()), text_span(args[0].text()));
    if (!sealed) return std::move(sealed.error());
    return value_string_from_owned(base64_encode(sealed.value()));
}

// The authenticated plaintext bytes of a ciphertext text.
Result<std::vector<uint8_t>, Value> decrypt_text(CryptoArgs args) {
    // Both callers have checked for two text arguments before this point.
    AesKey key = derive_aes_key(args[1].text());
    auto sealed = base64_decode(args[0].text());
    if (!sealed) return fail(crypto_error_object("Invalid base64 ciphertext: " + sealed.error()));
    // Guards the nonce read in aes_gcm_open. Data of 12 bytes or more that still lacks a full tag
    // passes here and is refused there.
    if (sealed->size() < kNonceSize) return fail(value_error("Invalid ciphertext: too short"));
    return aes_gcm_open(key, sealed.value());
}

}  // namespace

NativeOutcome aes_encrypt_native(CryptoArgs args) {
    return encrypt_text(args, "aes_encrypt requires (plaintext_string, key_string) arguments");
}

NativeOutcome aes_encrypt_bytes_native(CryptoArgs args) {
    return encrypt_text(args, "aes_encrypt_bytes requires (data_string, key_string) arguments");
}

NativeOutcome aes_decrypt_native(CryptoArgs args) {
    if (args.size() != 2 || !all_text(args)) {
        return native_failure("aes_decrypt requires (ciphertext_string, key_string) arguments");
    }
    auto plaintext = decrypt_text(args);
    if (!plaintext) return std::move(plaintext.error());
    // The tag has already matched, so a wrong key does not get this far; what fails here is
    // authentic data that is not text.
    if (auto fault = utf8_fault_detail(plaintext.value())) {
        return crypto_error_object("Decrypted data is not valid UTF-8: " + *fault);
    }
    return value_string_from_owned(std::string(span_text(plaintext.value())));
}

// Text when the plaintext is UTF-8, its Base64 otherwise: never fails on
// the content.
NativeOutcome aes_decrypt_bytes_native(CryptoArgs args) {
    if (args.size() != 2 || !all_text(args)) {
        return native_failure("aes_decrypt_bytes requires (ciphertext_string, key_string) arguments");
    }
    auto plaintext = decrypt_text(args);
    if (!plaintext) return std::move(plaintext.error());
    // Only the presence of a fault matters here; its detail is dropped and the bytes are encoded
    // instead.
    if (utf8_fault_detail(plaintext.value())) {
        return value_string_from_owned(base64_encode(plaintext.value()));
    }
    return value_string_from_owned(std::string(span_text(plaintext.value())));
}

}  // namespace zorv
