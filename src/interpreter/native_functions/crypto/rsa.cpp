// RSA key pairs, OAEP encryption and PKCS#1 v1.5 signatures over SHA-256,
// with keys as PEM text.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

#include "builtins/base64_codec.hpp"
#include "interpreter/native_functions/crypto/members.hpp"

namespace zorv {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using KeyState = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Bytes = std::vector<uint8_t>;

// The BIO reads the caller's bytes in place without copying them, so the text must outlive it.
Bio memory_bio(std::string_view text) {
    return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
}

// The PEM text in a memory BIO.
std::string bio_text(BIO* bio) {
    // The pointer belongs to the BIO, so the text is copied out before the BIO is freed. An empty
    // BIO gives an empty string.
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    return std::string(data, size > 0 ? static_cast<size_t>(size) : 0);
}

// The first "PUBLIC KEY" block of the text as a SubjectPublicKeyInfo; the
// PKCS#1 "RSA PUBLIC KEY" form is not read.
Key pem_public_key(std::string_view pem) {
    Bio bio = memory_bio(pem);
    Key key(nullptr, EVP_PKEY_free);
    char *name = nullptr, *header = nullptr;
    unsigned char* der = nullptr;
    long size = 0;
    // Walks the PEM blocks in order and skips those with other names, so a key that follows a
    // certificate is still found. Each successful read allocates all three buffers, which is why
    // they are freed on every round, match or not.
    while (!key && PEM_read_bio(bio.get(), &name, &header, &der, &size) == 1) {
        if (std::string_view(name) == PEM_STRING_PUBLIC) {
            // d2i_PUBKEY moves the pointer it is given, so it gets a copy and `der` still points
            // at the start of the block when it is freed.
            const unsigned char* cursor = der;
            key.reset(d2i_PUBKEY(nullptr, &cursor, size));
        }
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(der);
        // A block that was skipped leaves the error queue empty and the search goes on. A matching
        // block that failed to parse leaves its reason there, and stopping now keeps that reason
        // from being joined by a later "no start line" error.
        if (!key && ERR_peek_error() != 0) break;
    }
    return key;
}

Result<Key, Value> read_public_key(std::string_view pem, std::string_view what) {
    // Needed for more than a clean message: pem_public_key stops on any queued error, so a stale
    // one would end the search at the first skipped block.
    ERR_clear_error();
    Key key = pem_public_key(pem);
    if (!key) return fail(crypto_error_object(std::string(what) + openssl_error_text()));
    return key;
}

// Read without a passphrase: an encrypted PEM key fails to read.
Result<Key, Value> read_private_key(std::string_view pem) {
    ERR_clear_error();
    Bio bio = memory_bio(pem);
    static char kNoPassphrase[] = "";
    // With a null callback OpenSSL takes the last argument as the passphrase itself. Were that
    // null as well, it would prompt on the terminal and block the interpreter.
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, kNoPassphrase), EVP_PKEY_free);
    if (!key) return fail(crypto_error_object("Invalid RSA private key: " + openssl_error_text()));
    return key;
}

// An encryption or decryption state with OAEP, SHA-256 and MGF1-SHA-256.
KeyState oaep_state(EVP_PKEY* key, bool encrypt) {
    KeyState state(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
    // The order matters: the operation must be initialised before its padding is set, and OAEP
    // padding chosen before its digests. Both directions share these settings because decryption
    // fails if either digest differs from the one used to encrypt. The first failure stops the
    // chain and leaves its reason in the error queue for rsa_oaep.
    if (!state || (encrypt ? EVP_PKEY_encrypt_init(state.get()) : EVP_PKEY_decrypt_init(state.get())) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(state.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(state.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(state.get(), EVP_sha256()) != 1) {
        return KeyState(nullptr, EVP_PKEY_CTX_free);
    }
    return state;
}

// Runs the encrypt or decrypt step of a ready state: size first, then the
// bytes.
std::optional<Bytes> oaep_run(EVP_PKEY_CTX* state, bool encrypt, std::span<const uint8_t> input) {
    auto step = encrypt ? EVP_PKEY_encrypt : EVP_PKEY_decrypt;
    size_t size = 0;
    if (step(state, nullptr, &size, input.data(), input.size()) != 1) return std::nullopt;
    Bytes out(size);
    if (step(state, out.data(), &size, input.data(), input.size()) != 1) return std::nullopt;
    // The size call gives an upper bound, 256 bytes for a 2048-bit key, and the second call sets
    // the true length. A decrypted message is shorter, so without this it would carry trailing
    // zero bytes.
    out.resize(size);
    return out;
}

Result<Bytes, Value> rsa_oaep(EVP_PKEY* key, bool encrypt, std::span<const uint8_t> input) {
    KeyState state = oaep_state(key, encrypt);
    // A state that could not be built skips the run and joins the same error path, so set-up and
    // run failures are worded alike.
    std::optional<Bytes> out = state ? oaep_run(state.get(), encrypt, input) : std::nullopt;
    if (!out) {
        std::string what = encrypt ? "RSA encryption failed: " : "RSA decryption failed: ";
        return fail(crypto_error_object(what + openssl_error_text()));
    }
    return std::move(*out);
}

using DigestState = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// The key's default padding, PKCS#1 v1.5 for RSA keys.
Result<Bytes, Value> rsa_sign_sha256(EVP_PKEY* key, std::span<const uint8_t> message) {
    DigestState state(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t size = 0;
    Bytes signature;
    // The call with a null buffer only asks for the signature size; the message is signed by the
    // second call, once the buffer exists.
    bool signed_ok = state && EVP_DigestSignInit(state.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
                     EVP_DigestSign(state.get(), nullptr, &size, message.data(), message.size()) == 1;
    if (signed_ok) {
        signature.resize(size);
        signed_ok = EVP_DigestSign(state.get(), signature.data(), &size, message.data(), message.size()) == 1;
        signature.resize(size);
    }
    if (!signed_ok) return fail(crypto_error_object("RSA signing failed: " + openssl_error_text()));
    return signature;
}

// True on a match, false on a mismatch; only a failure of the machinery
// itself is an error.
Result<bool, Value> rsa_verify_sha256(EVP_PKEY* key, std::span<const uint8_t> message,
                                      std::span<const uint8_t> signature) {
    DigestState state(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!state || EVP_DigestVerifyInit(state.get(), nullptr, EVP_sha256(), nullptr, key) != 1) {
        return fail(crypto_error_object("RSA verification failed: " + openssl_error_text()));
    }
    // Any verdict but 1, negative values included, becomes false. Only a failed set-up above is
    // returned as an error.
    int verdict = EVP_DigestVerify(state.get(), signature.data(), signature.size(), message.data(), message.size());
    // A mismatch can leave entries in the error queue; they are dropped so that a later failure
    // does not report them as its own.
    ERR_clear_error();
    return verdict == 1;
}

// Private key as unencrypted PKCS#8 PEM, public key as SubjectPublicKeyInfo.
Result<std::pair<std::string, std::string>, Value> rsa_keypair_pem(int bits) {
    ERR_clear_error();
    Key key(EVP_RSA_gen(static_cast<unsigned int>(bits)), EVP_PKEY_free);
    Bio private_bio(BIO_new(BIO_s_mem()), BIO_free), public_bio(BIO_new(BIO_s_mem()), BIO_free);
    // The null checks come first so that the writers never get a missing key or BIO. The null
    // cipher and passphrase arguments are what make the private key come out unencrypted.
    if (!key || !private_bio || !public_bio ||
        PEM_write_bio_PrivateKey(private_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_PUBKEY(public_bio.get(), key.get()) != 1) {
        return fail(crypto_error_object("Failed to generate RSA keypair: " + openssl_error_text()));
    }
    // Both texts are copied into strings here, before the BIOs are freed on return.
    return std::pair(bio_text(private_bio.get()), bio_text(public_bio.get()));
}

NativeOutcome base64_text(std::span<const uint8_t> bytes) {
    return value_string_from_owned(base64_encode(bytes));
}

// A key read from PEM text or DER bytes, refused unless it is RSA.
Result<Key, Value> read_info_key(const Value& arg) {
    ERR_clear_error();
    Key key(nullptr, EVP_PKEY_free);
    if (arg.is(ValueTag::Str)) {
        auto read = read_public_key(arg.text(), "Invalid RSA public key PEM: ");
        if (!read) return read;
        key = std::move(read.value());
    } else {
        const Bytes& der = arg.payload<BytesObject>().bytes;
        const unsigned char* cursor = der.data();
        key.reset(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
        if (!key) return fail(crypto_error_object("Invalid RSA public key DER: " + openssl_error_text()));
    }
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        // The key parsed without trouble, so the queue holds no reason yet. Raising one gives
        // openssl_error_text something to report.
        ERR_raise(ERR_LIB_EVP, EVP_R_EXPECTING_AN_RSA_KEY);
        return fail(crypto_error_object("Public key is not RSA: " + openssl_error_text()));
    }
    return key;
}

}  // namespace

NativeOutcome rsa_generate_keypair_native(CryptoArgs args) {
    if (args.size() != 1 || !args[0].is(ValueTag::Int)) {
        return native_failure("rsa_generate_keypair requires an integer (2048 or 4096)");
    }
    int64_t bits = args[0].as_int();
    // Checked as a 64-bit value before the narrowing cast, so a huge integer cannot wrap into an
    // accepted size.
    if (bits != 2048 && bits != 4096) return native_failure("RSA key size must be 2048 or 4096 bits");
    auto pair = rsa_keypair_pem(static_cast<int>(bits));
    if (!pair) return std::move(pair.error());
    DictMap map;
    dict_insert(map, "private", value_string_from_owned(std::move(pair->first)));
    dict_insert(map, "public", value_string_from_owned(std::move(pair->second)));
    return Value::new_dict(std::move(map));
}

// OAEP with SHA-256 takes 2 * 32 + 2 = 66 bytes of the modulus, so a 2048-bit key encrypts at most
// 256 - 66 = 190 bytes and a 4096-bit key 446. Longer text is not split but fails in rsa_oaep. The
// padding is random, so encrypting the same text twice gives different results.
NativeOutcome rsa_encrypt_native(CryptoArgs args) {
    if (args.size() != 2 || !all_text(args)) {
        return native_failure("rsa_encrypt requires (plaintext_string, public_key_pem) arguments");
    }
    auto key = read_public_key(args[1].text(), "Invalid RSA public key: ");
    if (!key) return std::move(key.error());
    auto ciphertext = rsa_oaep(key->get(), true, text_span(args[0].text()));
    if (!ciphertext) return std::move(ciphertext.error());
    return base64_text(ciphertext.value());
}

// Undoes rsa_encrypt_native step by step: the key is read first, then the base64 is decoded, then
// OAEP removed. A bad key is therefore reported ahead of bad ciphertext.
NativeOutcome rsa_decrypt_native(CryptoArgs args) {
    if (args.size() != 2 || !all_text(args)) {
        return native_failure("rsa_decrypt requires (ciphertext_string, private_key_pem) arguments");
    }
    auto key = read_private_key(args[1].text());
    if (!key) return std::move(key.error());
    auto ciphertext = base64_decode(args[0].text());
    if (!ciphertext) return crypto_error_object("Invalid base64 ciphertext: " + ciphertext.error());
    auto plaintext = rsa_oaep(key->get(), false, ciphertext.value());
    if (!plaintext) return std::move(plaintext.error());
    // The result becomes a string value, so plaintext that is not UTF-8 is turned into an error
    // instead of being returned as raw bytes.
    if (auto fault = utf8_fault_detail(plaintext.value())) {
        return crypto_error_object("Decrypted data is not valid UTF-8: " + *fault);
    }
    return value_string_from_owned(std::string(span_text(plaintext.value())));
}

// Signs the bytes of the string as they are; rsa_verify_native needs exactly the same text, as a
// changed line ending or space gives another digest.
NativeOutcome rsa_sign_native(CryptoArgs args) {
    if (args.size() != 2 || !all_text(args)) {
        return native_failure("rsa_sign requires (message_string, private_key_pem) arguments");
    }
    auto key = read_private_key(args[1].text());
    if (!key) return std::move(key.error());
    auto signature = rsa_sign_sha256(key->get(), text_span(args[0].text()));
    if (!signature) return std::move(signature.error());
    return base64_text(signature.value());
}

// Three outcomes: true, false for a signature of the right length that does not match, and an
// error object when the key, the base64 or the length is wrong.
NativeOutcome rsa_verify_native(CryptoArgs args) {
    if (args.size() != 3 || !all_text(args)) {
        return native_failure("rsa_verify requires (message, signature, public_key_pem) arguments");
    }
    auto key = read_public_key(args[2].text(), "Invalid RSA public key: ");
    if (!key) return std::move(key.error());
    auto signature = base64_decode(args[1].text());
    if (!signature) return crypto_error_object("Invalid base64 signature: " + signature.error());
    // An RSA signature is as long as the modulus, rounded up to whole bytes: 2048 bits give 2055 /
    // 8 = 256, and 2049 would give 257.
    size_t expected = (static_cast<size_t>(EVP_PKEY_get_bits(key->get())) + 7) / 8;
    if (signature->size() != expected) {
        return crypto_error_object("Invalid signature format: expected " + std::to_string(expected) + " bytes, got " +
                                   std::to_string(signature->size()));
    }
    auto verdict = rsa_verify_sha256(key->get(), text_span(args[0].text()), signature.value());
    if (!verdict) return std::move(verdict.error());
    return Value::from_bool(verdict.value());
}

// A wrong argument count is a native failure, while a wrong argument type comes back as an error
// object, unlike in the other functions here.
NativeOutcome rsa_public_key_info_native(CryptoArgs args) {
    if (args.size() != 1) return native_failure("rsa_public_key_info requires a PEM string or DER bytes argument");
    if (!args[0].is(ValueTag::Str) && !args[0].is(ValueTag::Bytes)) {
        return crypto_error_object("rsa_public_key_info requires a PEM string or DER bytes");
    }
    auto key = read_info_key(args[0]);
    if (!key) return std::move(key.error());
    Bio pem(BIO_new(BIO_s_mem()), BIO_free);
    unsigned char* der = nullptr;
    // With `der` null, i2d_PUBKEY allocates the buffer itself and this function must free it. A
    // failed PEM write gives -1 without encoding, so one check covers both steps.
    int der_size = pem && PEM_write_bio_PUBKEY(pem.get(), key->get()) == 1 ? i2d_PUBKEY(key->get(), &der) : -1;
    if (der_size < 0) return crypto_error_object(openssl_error_text());
    // Hashes the key as encoded again from its parsed form, not the argument's own bytes, so the
    // same key given as PEM or as DER yields the same fingerprint. The buffer is freed only after
    // this.
    std::string digest = sha256_hex(std::span(der, static_cast<size_t>(der_size)));
    OPENSSL_free(der);
    DictMap map;
    dict_insert(map, "algorithm", value_string_from_str("rsa"));
    dict_insert(map, "bits", Value::from_int(EVP_PKEY_get_bits(key->get())));
    // Tells which form the argument had; the `pem` entry is written in either case.
    dict_insert(map, "format", value_string_from_str(args[0].is(ValueTag::Str) ? "pem" : "der"));
    dict_insert(map, "pem", value_string_from_owned(bio_text(pem.get())));
    dict_insert(map, "sha256", value_string_from_owned(std::move(digest)));
    return Value::new_dict(std::move(map));
}

}  // namespace zorv
