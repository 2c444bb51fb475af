/*
 * Turns bytes into the lowercase hex text of their SHA-256 digest through OpenSSL; the text
 * overload hashes the characters' bytes as they are.
 */
#include "private_publish.hpp"

#include <openssl/evp.h>

namespace zorv {

std::string sha256_hex(std::span<const uint8_t> bytes) {
    // Sized for OpenSSL's largest digest; SHA-256 fills 32 bytes, which become 64 characters.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: 0xAF gives a, then f.
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 15]);
    }
    return text;
}

std::string sha256_hex(std::string_view text) {
    return sha256_hex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Status<std::string> publish_private_pdf(std::string_view, std::span<const uint8_t>) {
    return fail(std::string("could not create private pdf output"));
}

}  // namespace zorv
