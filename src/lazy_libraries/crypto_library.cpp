#include "lazy_libraries/crypto_library.hpp"

#include <cstdio>
#include <cstdlib>

#include "lazy_libraries/loader.hpp"

namespace zorv {

Result<const CryptoLibrary*, std::string> crypto_library() {
    return lazy_library<CryptoLibrary>("crypto", zorv_lazy_crypto);
}

const CryptoLibrary& required_crypto_library() {
    auto library = crypto_library();
    if (!library) {
        std::fprintf(stderr, "zorv: %s\n", library.error().c_str());
        std::fflush(nullptr);
        std::_Exit(70);
    }
    return **library;
}

}  // namespace zorv
