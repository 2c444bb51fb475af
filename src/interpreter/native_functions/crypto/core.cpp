#include <algorithm>
#include <iterator>

#include "interpreter/native_functions/crypto/internal.hpp"
#include "lazy_libraries/crypto_library.hpp"

namespace zorv {

namespace {

// The natives run in the crypto library; only these names open it.
struct CryptoMember {
    std::string_view name;
    CryptoLibrary::Native CryptoLibrary::*call;
};

constexpr CryptoMember kMembers[] = {
    {"md5", &CryptoLibrary::md5},
    {"sha256", &CryptoLibrary::sha256},
    {"md5_file", &CryptoLibrary::md5_file},
    {"sha256_file", &CryptoLibrary::sha256_file},
    {"sha256_file_range", &CryptoLibrary::sha256_file_range},
    {"hmac_sha256", &CryptoLibrary::hmac_sha256},
    {"hmac_sha256_verify", &CryptoLibrary::hmac_sha256_verify},
    {"aes_encrypt", &CryptoLibrary::aes_encrypt},
    {"aes_decrypt", &CryptoLibrary::aes_decrypt},
    {"aes_encrypt_bytes", &CryptoLibrary::aes_encrypt_bytes},
    {"aes_decrypt_bytes", &CryptoLibrary::aes_decrypt_bytes},
    {"rsa_generate_keypair", &CryptoLibrary::rsa_generate_keypair},
    {"rsa_encrypt", &CryptoLibrary::rsa_encrypt},
    {"rsa_decrypt", &CryptoLibrary::rsa_decrypt},
    {"rsa_sign", &CryptoLibrary::rsa_sign},
    {"rsa_verify", &CryptoLibrary::rsa_verify},
    {"rsa_public_key_info", &CryptoLibrary::rsa_public_key_info},
    {"hash_password", &CryptoLibrary::hash_password},
    {"verify_password", &CryptoLibrary::verify_password},
    {"secure_random_token", &CryptoLibrary::secure_random_token},
    {"sha256_canonical_text_file_range", &CryptoLibrary::sha256_canonical_text_file_range},
};

}  // namespace

// Digests, ciphers, keys, passwords and tokens; the stream files and range
// decoders are the other half's. A library that cannot be loaded fails the
// call as the natives' own failures do.
NativeOutcome call_crypto_core_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    auto member = std::find_if(std::begin(kMembers), std::end(kMembers),
                               [name](const CryptoMember& m) { return m.name == name; });
    if (member == std::end(kMembers)) return native_not_handled();
    auto library = crypto_library();
    if (!library) return value_error_object(std::move(library).error(), {}, std::nullopt, std::nullopt);
    return ((*library)->*(member->call))(args);
}

}  // namespace zorv
