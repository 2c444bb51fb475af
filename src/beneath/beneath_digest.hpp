#pragma once
// Streaming SHA-256 for the rooted digests and copies, and the loops that
// feed it from a descriptor.
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

// An incremental SHA-256 state (OpenSSL EVP underneath).
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void update(const void* data, size_t size);
    // 64 lowercase hexadecimal digits; the state is spent afterwards.
    std::string hex_digest();

private:
    void* context_;
};

// What a streaming digest or copy hands back.
struct DigestReceipt {
    std::string sha256;
    uint64_t bytes = 0;
};

}  // namespace zorv
