// The crypto library's table: everything here runs with OpenSSL and
// libxcrypt loaded, and is reached only through lazy_libraries/crypto_library.hpp.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "interpreter/native_functions/crypto/members.hpp"
#include "interpreter/native_functions/tls/internal.hpp"
#include "lazy_libraries/crypto_library.hpp"

namespace zorv {
namespace {

// Hands out the context as an opaque pointer, or null when allocation or setup fails.
// EVP_MD_CTX_free accepts null, so one path serves both failures. The caller owns the result and
// ends it with either sha256_finish or sha256_free.
void* sha256_begin() {
    EVP_MD_CTX* state = EVP_MD_CTX_new();
    if (state && EVP_DigestInit_ex(state, EVP_sha256(), nullptr) == 1) return state;
    EVP_MD_CTX_free(state);
    return nullptr;
}

void sha256_update(void* state, const void* data, size_t size) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state), data, size);
}

// Frees the context as well as reading the digest, so the pointer is dead afterwards and must not
// go to sha256_free.
std::array<uint8_t, 32> sha256_finish(void* state) {
    std::array<uint8_t, 32> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(state), digest.data(), &length);
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state));
    return digest;
}

// For a computation given up before sha256_finish.
void sha256_free(void* state) { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state)); }

std::optional<std::array<uint8_t, 32>> hmac_sha256_bytes(std::string_view key, std::string_view message) {
    std::array<uint8_t, 32> digest{};
    unsigned int length = 0;
    // A null key pointer would make OpenSSL reuse a previous key.
    static const unsigned char kEmptyKey = 0;
    const void* key_bytes = key.empty() ? static_cast<const void*>(&kEmptyKey) : key.data();
    if (HMAC(EVP_sha256(), key_bytes, static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(),
             &length) == nullptr ||
        length != digest.size()) {
        // An OpenSSL failure gives no value, so it cannot be mistaken for a tag of zeros.
        return std::nullopt;
    }
    return digest;
}

bool equal_in_constant_time(const void* a, const void* b, size_t size) { return CRYPTO_memcmp(a, b, size) == 0; }

// The entries are matched to the fields of CryptoLibrary by position alone. Many share one
// signature, so swapping two, such as md5_native and sha256_native, would still compile and run
// the wrong native.
const CryptoLibrary kCryptoLibrary{
    md5_native,
    sha256_native,
    md5_file_native,
    sha256_file_native,
    sha256_file_range_native,
    hmac_sha256_native,
    hmac_sha256_verify_native,
    aes_encrypt_native,
    aes_decrypt_native,
    aes_encrypt_bytes_native,
    aes_decrypt_bytes_native,
    rsa_generate_keypair_native,
    rsa_encrypt_native,
    rsa_decrypt_native,
    rsa_sign_native,
    rsa_verify_native,
    rsa_public_key_info_native,
    hash_password_native,
    verify_password_native,
    secure_random_token_native,
    sha256_canonical_text_file_range_native,
    tls_info_native,
    tls_send_native,
    tls_close_native,
    tls_connect_native,
    tls_receive_native,
    tls_acceptor_native,
    tls_upgrade_client_native,
    tls_upgrade_server_native,
    tls_send_file_range_native,
    encrypt_stream_aead_file,
    decrypt_stream_aead_file,
    sha256_begin,
    sha256_update,
    sha256_finish,
    sha256_free,
    hmac_sha256_bytes,
    read_pem_certificates,
    equal_in_constant_time,
};

}  // namespace
}  // namespace zorv

// C linkage keeps the symbol name unmangled, so it can be looked up as plain text. The void
// pointer carries no type, so the caller must read it with the same CryptoLibrary layout this was
// built with.
extern "C" const void* zorv_lazy_crypto() { return &zorv::kCryptoLibrary; }
