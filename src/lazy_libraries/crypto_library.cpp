/*
 * Opens the crypto table through the lazy loader, either passing a failure to the caller or
 * exiting on it.
 */
#include "lazy_libraries/crypto_library.hpp"

#include "lazy_libraries/loader.hpp"

namespace zorv {

Result<const CryptoLibrary*, std::string> crypto_library() {
    return lazy_library<CryptoLibrary>("crypto", zorv_lazy_crypto);
}

const CryptoLibrary& required_crypto_library() {
    auto library = crypto_library();
    if (!library) exit_without_library(library.error());
    return **library;
}

}  // namespace zorv
