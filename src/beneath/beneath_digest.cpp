#include "beneath/beneath_digest.hpp"

#include <new>

#include "lazy_libraries/crypto_library.hpp"

namespace zorv {

// OpenSSL runs in the crypto library, opened by the first digest taken.
Sha256Stream::Sha256Stream() : library_(&required_crypto_library()), context_(library_->sha256_begin()) {
    if (!context_) throw std::bad_alloc();
}

Sha256Stream::~Sha256Stream() {
    if (context_) library_->sha256_free(context_);
}

void Sha256Stream::update(const void* data, size_t size) { library_->sha256_update(context_, data, size); }

std::string Sha256Stream::hex_digest() {
    if (!context_) return {};
    std::array<uint8_t, 32> digest = library_->sha256_finish(context_);
    context_ = nullptr;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (uint8_t byte : digest) {
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    return out;
}

}  // namespace zorv
