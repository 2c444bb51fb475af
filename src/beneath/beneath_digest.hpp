#pragma once
// Streaming SHA-256 for the rooted digests and copies, and the loops that
// feed it from a descriptor.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

struct CryptoLibrary;

// An incremental SHA-256 state (OpenSSL EVP underneath, in the crypto
// library; a process that cannot load it ends with the loader's message).
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void update(const void* data, size_t size);
    void update(std::span<const uint8_t> bytes) { update(bytes.data(), bytes.size()); }
    // 64 lowercase hexadecimal digits; the state is spent afterwards.
    std::string hex_digest();

private:
    const CryptoLibrary* library_;
    void* context_;
};

// What a streaming digest or copy hands back.
struct DigestReceipt {
    std::string sha256;
    uint64_t bytes = 0;
};

}  // namespace zorv
