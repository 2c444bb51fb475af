#pragma once
// OpenSSL's and libxcrypt's table: the digest, cipher, key, password and
// TLS natives, the stream AEAD files, and the SHA-256, HMAC and random
// bytes the rest of the program asks for. A run that hashes nothing never
// loads either library.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/native_functions/crypto/stream_aead.hpp"
#include "interpreter/native_functions/mod.hpp"
#include "support/result.hpp"

struct x509_st;  // OpenSSL's X509, declared only

namespace zorv {

// The TLS natives' certificate list (tls/internal.hpp), declared only.
struct X509Free;
enum class PemCertificatesError;
using PemCertificates = Result<std::vector<std::unique_ptr<x509_st, X509Free>>, PemCertificatesError>;

struct CryptoLibrary {
    using Native = NativeOutcome (*)(std::span<const Value> args);
    Native md5;
    Native sha256;
    Native md5_file;
    Native sha256_file;
    Native sha256_file_range;
    Native hmac_sha256;
    Native hmac_sha256_verify;
    Native aes_encrypt;
    Native aes_decrypt;
    Native aes_encrypt_bytes;
    Native aes_decrypt_bytes;
    Native rsa_generate_keypair;
    Native rsa_encrypt;
    Native rsa_decrypt;
    Native rsa_sign;
    Native rsa_verify;
    Native rsa_public_key_info;
    Native hash_password;
    Native verify_password;
    Native secure_random_token;
    Native sha256_canonical_text_file_range;

    Native tls_info;
    Native tls_send;
    Native tls_close;
    Native tls_connect;
    Native tls_receive;
    Native tls_acceptor;
    Native tls_upgrade_client;
    Native tls_upgrade_server;
    Native tls_send_file_range;

    Result<StreamAeadSummary, std::string> (*encrypt_stream_aead_file)(const std::string& input_path,
                                                                       const std::string& output_path,
                                                                       std::string_view key, int64_t chunk_size);
    Result<StreamAeadSummary, std::string> (*decrypt_stream_aead_file)(const std::string& input_path,
                                                                       const std::string& output_path,
                                                                       std::string_view key);

    // An incremental SHA-256 state: null when OpenSSL cannot make one.
    void* (*sha256_begin)();
    void (*sha256_update)(void* state, const void* data, size_t size);
    // The 32 digest bytes; the state is spent and freed.
    std::array<uint8_t, 32> (*sha256_finish)(void* state);
    void (*sha256_free)(void* state);
    // HMAC-SHA-256 of the message under the key; nothing when OpenSSL fails.
    std::optional<std::array<uint8_t, 32>> (*hmac_sha256_bytes)(std::string_view key, std::string_view message);
    // Every certificate of a PEM text, in order: the PostgreSQL TLS checks'.
    PemCertificates (*read_pem_certificates)(std::string_view pem);
    // Whether the two equal-length runs match, in time that tells nothing of where they differ.
    bool (*equal_in_constant_time)(const void* a, const void* b, size_t size);
};

// The table, opened on first use, or the loader's failure.
Result<const CryptoLibrary*, std::string> crypto_library();
// For the digests the program takes of its own files, which have no failure
// of their own to report: a missing library ends the process with the
// loader's message rather than answer wrongly.
const CryptoLibrary& required_crypto_library();

}  // namespace zorv

extern "C" const void* zorv_lazy_crypto() __attribute__((weak));
