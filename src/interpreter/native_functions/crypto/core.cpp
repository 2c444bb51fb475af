#include <algorithm>
#include <iterator>

#include "interpreter/native_functions/crypto/internal.hpp"
#include "interpreter/native_functions/crypto/members.hpp"

namespace zorv {

namespace {

struct CryptoMember {
    std::string_view name;
    NativeOutcome (*call)(CryptoArgs args);
};

constexpr CryptoMember kMembers[] = {
    {"md5", md5_native},
    {"sha256", sha256_native},
    {"md5_file", md5_file_native},
    {"sha256_file", sha256_file_native},
    {"sha256_file_range", sha256_file_range_native},
    {"hmac_sha256", hmac_sha256_native},
    {"hmac_sha256_verify", hmac_sha256_verify_native},
    {"aes_encrypt", aes_encrypt_native},
    {"aes_decrypt", aes_decrypt_native},
    {"aes_encrypt_bytes", aes_encrypt_bytes_native},
    {"aes_decrypt_bytes", aes_decrypt_bytes_native},
    {"rsa_generate_keypair", rsa_generate_keypair_native},
    {"rsa_encrypt", rsa_encrypt_native},
    {"rsa_decrypt", rsa_decrypt_native},
    {"rsa_sign", rsa_sign_native},
    {"rsa_verify", rsa_verify_native},
    {"rsa_public_key_info", rsa_public_key_info_native},
    {"hash_password", hash_password_native},
    {"verify_password", verify_password_native},
    {"secure_random_token", secure_random_token_native},
    {"sha256_canonical_text_file_range", sha256_canonical_text_file_range_native},
};

}  // namespace

// Digests, ciphers, keys, passwords and tokens; the stream files and range
// decoders are the other half's.
NativeOutcome call_crypto_core_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    auto member = std::find_if(std::begin(kMembers), std::end(kMembers),
                               [name](const CryptoMember& m) { return m.name == name; });
    if (member == std::end(kMembers)) return native_not_handled();
    return member->call(args);
}

}  // namespace zorv
